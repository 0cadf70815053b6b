/*
 * Turns a provider's answer into a JSON tree and reads typed values out of it. An AnswerField
 * pairs a pointer to one value with the path that led there; each step to a member or item makes a
 * new field with a longer path, such as results[0].lat, so that an error can name the spot. Fields
 * point into the tree that the parse functions return, so that tree has to outlive them. Strict
 * readers throw, mostly EAnswerError, while the lenient ones give an empty optional.
 */
#include "geocode/AnswerField.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "geocode/Errors.h"
#include "geocode/Place.h"
#include "rtl/Exceptions.h"
#include "rtl/FloatText.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode {

std::unique_ptr<TvxJSONbase> ParseAnswer(const rtl::UString& text) {
  if (text.empty()) throw EAnswerError("the answer is empty");
  std::unique_ptr<TvxJSONbase> tree = TvxJSON::ParseText(text);
  if (!tree) throw EAnswerError("the answer is not JSON");
  return tree;
}

std::unique_ptr<TvxJSONbase> ParseAnswerBytes(std::string_view bytes) {
  // Only what stands before the first NUL is read, so a NUL at the very front is reported as an
  // empty answer.
  if (const void* nul = std::memchr(bytes.data(), 0, bytes.size())) {
    bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
  }
  if (bytes.empty()) throw EAnswerError("the answer is empty");
  // The lines' text has every break as CR LF. Between tokens that changes nothing, but the
  // reader keeps a break inside a string as it is: an answer with breaks is read as the lines
  // give it (one copy of its bytes).
  const bool breaks = std::memchr(bytes.data(), '\n', bytes.size()) != nullptr ||
                      std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
  std::unique_ptr<TvxJSONbase> tree;
  if (breaks) {
    // The room serves the thread's next answer too, unless it grew beyond what answers usually
    // take.
    constexpr std::size_t kKeptRoom = std::size_t{1} << 20;
    thread_local std::string room;
    tree = TvxJSON::ParseUtf8(rtl::LineBytes(bytes, room));
    // Swapping with a temporary gives the memory back, which clear() would not. It comes after the
    // parse, which may still be reading from the room.
    if (room.size() > kKeptRoom) std::string().swap(room);
  } else {
    tree = TvxJSON::ParseUtf8(bytes);
  }
  if (!tree) throw EAnswerError("the answer is not JSON");
  return tree;
}

// The root has an empty path, so its members are named "lat" and not ".lat".
std::string AnswerField::Child(const std::string& name) const {
  return fPath.empty() ? name : fPath + "." + name;
}

const TvxJSONobject& AnswerField::Object() const {
  const auto* obj = JsonAs<TvxJSONobject>(fValue);
  if (obj == nullptr) {
    throw EAnswerError(fPath.empty() ? "the answer is not a JSON object"
                                     : Describe() + " is not an object");
  }
  return *obj;
}

AnswerField AnswerField::operator[](const char* name) const {
  const TvxJSONobject& obj = Object();
  std::string path = Child(name);
  const TvxJSONbase* v = obj.OldGetField(rtl::DecodeUtf8(name));
  if (v == nullptr) throw EAnswerError("member \"" + path + "\" is missing");
  return AnswerField(v, std::move(path));
}

// Never tells why nothing was found: a value that is not an object gives the same empty result as
// a missing member.
std::optional<AnswerField> AnswerField::Find(const char* name) const {
  const auto* obj = JsonAs<TvxJSONobject>(fValue);
  const TvxJSONbase* v = obj != nullptr ? obj->OldGetField(rtl::DecodeUtf8(name)) : nullptr;
  if (v == nullptr) return std::nullopt;
  return AnswerField(v, Child(name));
}

// The name comes from the answer itself, so it passes through SafeMessageText before joining a
// path that ends up in messages.
AnswerField AnswerField::Member(const TvxJSONobjectmethod& pair) const {
  return AnswerField(pair.ObjValue(), Child(rtl::EncodeUtf8(rtl::SafeMessageText(pair.Name()))));
}

const TvxJSONlist& AnswerField::List() const {
  const auto* list = JsonAs<TvxJSONlist>(fValue);
  if (list == nullptr) throw EAnswerError(Describe() + " is not a list");
  return *list;
}

// The caller passes the list it got from List(), so the type is checked once and not for each
// item.
AnswerField AnswerField::Item(const TvxJSONlist& list, int idx) const {
  return AnswerField(list.Item(idx), fPath + "[" + std::to_string(idx) + "]");
}

namespace {

// Puts the field's description before the error's text. A cast error keeps its type, so callers
// can tell it from EAnswerError. The description is built before the read, so it costs time on
// success too.
template <typename F>
auto Convert(const std::string& describe, F read) -> decltype(read()) {
  try {
    return read();
  } catch (const rtl::EVariantTypeCastError& e) {
    throw rtl::EVariantTypeCastError(describe + " cannot be read: " + e.what());
  } catch (const rtl::Exception& e) {
    throw EAnswerError(describe + " cannot be read: " + e.what());
  }
}

}  // namespace

rtl::UString AnswerField::Text() const {
  // A string of the parser's own is its text: the variant's copy and conversion are for the
  // other values (a quarter of reading a place).
  if (fValue != nullptr && typeid(*fValue) == typeid(TvxJSONstring)) {
    return static_cast<const TvxJSONstring*>(fValue)->Text();
  }
  return Convert(Describe(), [this] { return fValue->Value().ToString(); });
}

double AnswerField::Number() const {
  return Convert(Describe(), [this] { return fValue->Value().ToDouble(); });
}

// The same reading as Coordinate, but every failure gives an empty optional and no message is
// built.
std::optional<double> AnswerField::CoordinateIn(const TvxJSONbase* value, double limit) {
  double v = 0;
  if (const auto* n = JsonAs<TvxJSONnumber>(value)) {
    v = static_cast<double>(n->AsExtended());
  } else if (const auto* s = JsonAs<TvxJSONstring>(value)) {
    const std::u16string_view text = s->Text();
    char bytes[64];
    if (text.empty() || text.size() > sizeof bytes) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Without this test the cast would keep only the low byte: U+0131 would become 0x31, the
      // digit 1.
      if (text[i] >= 0x80) return std::nullopt;
      bytes[i] = static_cast<char>(text[i]);
    }
    const char* end = bytes + text.size();
    const auto [ptr, ec] = std::from_chars(bytes, end, v);
    // The number must fill the whole text: "38.7N" stops at the N and is refused.
    if (ec != std::errc() || ptr != end) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!IsWithin(v, limit)) return std::nullopt;
  return v;
}

double AnswerField::Coordinate(double limit) const {
  double v = 0;
  if (const auto* n = JsonAs<TvxJSONnumber>(fValue)) {
    v = static_cast<double>(n->AsExtended());
  } else if (const auto* s = JsonAs<TvxJSONstring>(fValue)) {
    // ASCII digits only, so a short buffer of bytes serves; anything longer is no coordinate.
    const std::u16string_view text = s->Text();
    char bytes[64];
    bool ascii = !text.empty() && text.size() <= sizeof bytes;
    for (std::size_t i = 0; ascii && i < text.size(); ++i) {
      ascii = text[i] < 0x80;
      bytes[i] = static_cast<char>(text[i]);
    }
    // Text that is too long or not ASCII leaves an empty range, so from_chars never sees unwritten
    // bytes, and the test below throws.
    const char* end = bytes + (ascii ? text.size() : 0);
    const auto [ptr, ec] = std::from_chars(bytes, end, v);
    if (!ascii || ec != std::errc() || ptr != end) {
      throw EAnswerError(Describe() + " is not a number: \"" +
                         rtl::EncodeUtf8(rtl::SafeMessageText(text)) + "\"");
    }
  } else {
    throw EAnswerError(Describe() + " is not a number");
  }
  return Within(v, limit);
}

double AnswerField::NumberWithin(double limit) const { return Within(Number(), limit); }

// Returns the value so that callers can check and return in one step. Rounding the limit prints 90
// where a double would print 90.000000.
double AnswerField::Within(double v, double limit) const {
  if (!IsWithin(v, limit)) {
    throw EAnswerError(Describe() + " is out of range (beyond ±" +
                       std::to_string(std::lround(limit)) + ")");
  }
  return v;
}

// When an item cannot be read, the texts added before it stay in the list.
void AnswerField::AppendTexts(rtl::TStrings& to) const {
  const TvxJSONlist& list = List();
  for (int i = 0; i < list.Count(); ++i) to.Add(Item(list, i).Text());
}

// Longitude comes first: [-9.1393, 38.7223] gives Lat 38.7223. Items after the second are ignored.
TGeoGeometry AnswerField::LonLat() const {
  const TvxJSONlist& pair = List();
  if (pair.Count() < 2) throw EAnswerError(Describe() + " is not [lon, lat]");
  TGeoGeometry g;
  g.Lon = Item(pair, 0).Coordinate(kMaxLongitude);
  g.Lat = Item(pair, 1).Coordinate(kMaxLatitude);
  return g;
}

// order names the side that each position fills: if order[0] is South, the first item goes there
// and is held to the latitude limit.
std::optional<TGeoBounds> AnswerField::Box(const BoxOrder& order) const {
  const auto* list = JsonAs<TvxJSONlist>(fValue);
  if (list == nullptr || list->Count() != 4) return std::nullopt;
  try {
    TGeoBounds b;
    for (int i = 0; i < 4; ++i) {
      double TGeoBounds::*side = order[static_cast<std::size_t>(i)];
      const bool latitude = side == &TGeoBounds::South || side == &TGeoBounds::North;
      // No path: a side that cannot be read drops the box, so no message names it.
      b.*side = AnswerField(list->Item(i)).Coordinate(latitude ? kMaxLatitude : kMaxLongitude);
    }
    return b;
  } catch (const EAnswerError&) {
    // Coordinate reports a bad side as EAnswerError, so one such side drops the whole box.
    return std::nullopt;
  }
}

// A missing member and a null one both give empty text, but a value that cannot be converted still
// throws.
rtl::UString AnswerField::TextOrEmpty(const char* name) const {
  const std::optional<AnswerField> v = Find(name);
  return v && !v->IsNull() ? v->Text() : rtl::UString();
}

rtl::UString AnswerField::DetailText() const {
  if (const auto* n = JsonAs<TvxJSONnumber>(fValue)) {
    char text[rtl::kGeneral15Max];
    const std::size_t len = rtl::FormatGeneral15(n->AsExtended(), text);
    return rtl::UString(text, text + len);
  }
  return Text();
}

}  // namespace geocode
