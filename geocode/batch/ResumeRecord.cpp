/*
 * Builds, writes, reads and compares a small fingerprint of a batch's input. RecordInput describes
 * the input at hand and RenderRecord turns that into one line of JSON; on a resume, ReadRecord
 * parses the stored line and RecordMismatch words the differences. The two records are compared as
 * plain text and numbers, so any change in how a field is built makes older records differ. Such a
 * change calls for a new kVersion, which ReadRecord checks before it reads the other fields.
 */
#include "geocode/batch/ResumeRecord.h"

#include <xxhash.h>

#include <charconv>
#include <memory>
#include <system_error>

#include "geocode/UserText.h"
#include "geocode/batch/PlaceJson.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode::batch {
namespace {

constexpr const char16_t* kVersionField = u"geodemo_resume";
constexpr const char16_t* kVersion = u"1";

struct StateDeleter {
  void operator()(XXH3_state_t* s) const noexcept { XXH3_freeState(s); }
};

void Feed(XXH3_state_t* s, std::string_view bytes) {
  if (XXH3_64bits_update(s, bytes.data(), bytes.size()) != XXH_OK) {
    throw EGeoCodeError("cannot hash the input's first rows");
  }
}

void FeedRecord(XXH3_state_t* s, const CsvRecord& cells) {
  // Each cell with its length, so that no two records hash the same by moving a boundary.
  for (const std::string& c : cells) {
    // The cells "ab", "c" feed "2:ab1:c" and the cells "a", "bc" feed "1:a2:bc", though their
    // joined text is the same.
    Feed(s, std::to_string(c.size()));
    Feed(s, ":");
    Feed(s, c);
  }
  Feed(s, "\n");
}

std::string Field(const TvxJSONobject& obj, const char16_t* name) {
  const TvxJSONbase* v = obj.OldGetField(name);
  if (v == nullptr || v->SelfType() != jsString) {
    // The messages raised while reading start with "it", leaving the caller to say which file is
    // meant.
    throw EGeoCodeError("it has no \"" + rtl::EncodeUtf8(name) + "\"");
  }
  return rtl::EncodeUtf8(v->Value().ToString());
}

// The same text after a pass through the record: a name that is not UTF-8 compares as stored.
std::string AsStored(const std::string& utf8) { return rtl::EncodeUtf8(rtl::DecodeUtf8(utf8)); }

std::string ShownName(const std::string& name) {
  return name == "-" ? std::string("standard input") : ShownArg(name);
}

}  // namespace

// The header counts towards kHashedRows, so an input with a header has at most 99 further rows
// hashed. An input without any rows still gets a valid hash, that of no bytes.
InputRecord RecordInput(const std::string& name, std::uint64_t size,
                        const std::optional<CsvRecord>& header, const std::vector<CsvRow>& rows,
                        std::string layout) {
  // The smart pointer frees the hash state when one of the steps below raises.
  const std::unique_ptr<XXH3_state_t, StateDeleter> s(XXH3_createState());
  if (!s || XXH3_64bits_reset(s.get()) != XXH_OK) {
    throw EGeoCodeError("cannot hash the input's first rows");
  }
  std::size_t hashed = 0;
  if (header) {
    FeedRecord(s.get(), *header);
    ++hashed;
  }
  for (std::size_t i = 0; i < rows.size() && hashed < kHashedRows; ++i, ++hashed) {
    FeedRecord(s.get(), rows[i].cells);
  }
  // A 64-bit value takes at most 16 hex digits. No terminator is written, so the string is built
  // from the end pointer; leading zeros are not written either.
  char hex[16];
  const auto r = std::to_chars(hex, hex + sizeof hex, XXH3_64bits_digest(s.get()), 16);
  if (r.ec != std::errc()) throw EGeoCodeError("cannot hash the input's first rows");
  InputRecord rec;
  // The name is put in its stored form here because ReadRecord returns it in that form; otherwise
  // a name that is not UTF-8 would differ from itself on resume.
  rec.name = AsStored(name);
  rec.size = size;
  rec.firstRows = std::string(hex, r.ptr);
  rec.layout = std::move(layout);
  return rec;
}

std::string RecordPath(const std::string& output) { return output + ".geodemo-resume"; }

std::string RenderRecord(const InputRecord& r) {
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(kVersionField, rtl::UString(kVersion));
  obj->Add(u"input", rtl::DecodeUtf8(r.name));
  // Texts, not numbers: a size reads back exactly whatever it is.
  obj->Add(u"size", rtl::DecodeUtf8(std::to_string(r.size)));
  obj->Add(u"first_rows", rtl::DecodeUtf8(r.firstRows));
  obj->Add(u"layout", rtl::DecodeUtf8(r.layout));
  return JsonToUtf8(*obj) + "\n";
}

InputRecord ReadRecord(std::string_view text) {
  const std::unique_ptr<TvxJSONbase> root = TvxJSON::ParseUtf8(text);
  const auto* obj = dynamic_cast<const TvxJSONobject*>(root.get());
  if (obj == nullptr) throw EGeoCodeError("it is not a record this command wrote");
  if (Field(*obj, kVersionField) != rtl::EncodeUtf8(kVersion)) {
    throw EGeoCodeError("it is from another version of this command");
  }
  InputRecord r;
  r.name = Field(*obj, u"input");
  const std::string size = Field(*obj, u"size");
  const auto conv = std::from_chars(size.data(), size.data() + size.size(), r.size);
  // The whole text must be digits: "12x" stops before the end and is refused, as is a number too
  // large for 64 bits.
  if (size.empty() || conv.ec != std::errc() || conv.ptr != size.data() + size.size()) {
    throw EGeoCodeError("its \"size\" is not a number");
  }
  r.firstRows = Field(*obj, u"first_rows");
  r.layout = Field(*obj, u"layout");
  return r;
}

// Every difference is listed, not just the first: "an input of another size (120 bytes then, 96
// now), other first rows". The size complements the hash, as rows added after the hashed ones
// change only the size.
std::string RecordMismatch(const InputRecord& then, const InputRecord& now) {
  std::string why;
  const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : ", ") + part; };
  if (then.name != now.name) add("another input (" + ShownName(then.name) + ")");
  if (then.size != now.size) {
    add("an input of another size (" + std::to_string(then.size) + " bytes then, " +
        std::to_string(now.size) + " now)");
  }
  if (then.firstRows != now.firstRows) add("other first rows");
  if (then.layout != now.layout) add("other options (" + ShownArg(then.layout) + ")");
  return why;
}

}  // namespace geocode::batch
