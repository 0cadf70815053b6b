/*
 * Turns a reviewed batch into text and back, and keeps each row's choice consistent. SetAnswer,
 * Choose and SetManualPoint change a row's place, point and flags together, and State, Partial and
 * Source are worked out from those fields on demand. WriteReviewed exports CSV, JSON Lines or
 * GeoJSON, leaving out the places that were not chosen. SaveReviewed writes a describing line and
 * then one object a row, with the fields that ReadReviewed asks for. ReadReviewed checks each line
 * through a SavedReader, so a malformed value raises an error with its line number.
 */
#include "geocode/batch/ReviewedRows.h"

#include <cmath>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/Export.h"
#include "geocode/JsonNumber.h"
#include "geocode/batch/BatchOutput.h"
#include "geocode/batch/PlaceJson.h"
#include "geocode/text/CoordinateText.h"
#include "geocode/text/CsvCell.h"
#include "json/uVxJSON.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode::batch {
namespace {

// The first line of a saved batch names what it is, so that no other JSON Lines file is taken
// for one.
constexpr const char16_t* kSavedKind = u"geodemo-batch";
// ReadReviewed accepts this number alone, so a change to the saved fields that older readers
// cannot take needs a new one.
constexpr int kSavedVersion = 1;

// The cells go in as JSON strings even when they look like numbers, so "007" keeps its zeros when
// SavedReader::Texts reads it back.
std::unique_ptr<TvxJSONlist> TextList(const CsvRecord& cells) {
  auto list = TvxJSONlist::Generate();
  for (const std::string& c : cells) list->Add(rtl::DecodeUtf8(c));
  return list;
}

// Needs a row with a point: it writes `where` without asking HasPoint. For a manual point
// `partial` comes out false, as Partial() disregards the place then.
std::unique_ptr<TvxJSONobject> ChosenToJson(const ReviewedRow& row) {
  auto place = TvxJSONobject::Generate(true);
  place->Add(u"formatted_address", rtl::DecodeUtf8(row.formattedAddress));
  place->Add(u"lat", JsonDouble(row.where.Lat));
  place->Add(u"lon", JsonDouble(row.where.Lon));
  place->Add(u"partial", row.Partial());
  return place;
}

// A row not asked yet gives an empty text, so this text alone cannot tell it from a status that is
// itself empty.
std::string StatusText(const ReviewedRow& row) { return row.status ? row.status->Text() : ""; }

std::string Line(const TvxJSONbase& value) { return JsonToUtf8(value) + '\n'; }

// Reading a saved batch: every failure names its line.
class SavedReader {
 public:
  explicit SavedReader(std::size_t line) : fLine(line) {}

  // Being noreturn, it lets the checks below use a pointer straight after testing it for null.
  [[noreturn]] void Fail(const std::string& why) const {
    throw EGeoCodeError("line " + std::to_string(fLine) + " of the saved batch: " + why);
  }
  // The cast also turns a null `v` into a null `obj`, so an absent value and one of another type
  // fail alike.
  const TvxJSONobject& Object(const TvxJSONbase* v, const char* what) const {
    const auto* obj = dynamic_cast<const TvxJSONobject*>(v);
    if (obj == nullptr) Fail(std::string(what) + " is not an object");
    return *obj;
  }
  const TvxJSONbase* Field(const TvxJSONobject& obj, const char16_t* name) const {
    const TvxJSONbase* v = obj.OldGetField(name);
    if (v == nullptr) Fail("\"" + rtl::EncodeUtf8(name) + "\" is missing");
    return v;
  }
  // The type is tested before the value is converted, so a number or true is refused rather than
  // turned into text.
  std::string Text(const TvxJSONobject& obj, const char16_t* name) const {
    const TvxJSONbase* v = Field(obj, name);
    if (v->SelfType() != jsString) Fail("\"" + rtl::EncodeUtf8(name) + "\" is not a text");
    return rtl::EncodeUtf8(v->Value().ToString());
  }
  bool Bool(const TvxJSONobject& obj, const char16_t* name) const {
    const auto* b = dynamic_cast<const TvxJSONboolean*>(Field(obj, name));
    if (b == nullptr) Fail("\"" + rtl::EncodeUtf8(name) + "\" is not true or false");
    return b->AsBoolean();
  }
  double Number(const TvxJSONobject& obj, const char16_t* name) const {
    return NumberOf(Field(obj, name), "\"" + rtl::EncodeUtf8(name) + "\"");
  }
  // A null value, another type and a failed conversion all leave NaN in `d`, so the one isfinite
  // test below refuses them together with an infinite result.
  double NumberOf(const TvxJSONbase* v, const std::string& what) const {
    double d = NAN;
    if (v != nullptr && v->SelfType() == jsNumber) {
      try {
        d = v->Value().ToDouble();
      } catch (const rtl::Exception&) {
        d = NAN;
      }
    }
    if (!std::isfinite(d)) Fail(what + " is not a number");
    return d;
  }
  // A whole number from `low` to `high`.
  long long Whole(const TvxJSONobject& obj, const char16_t* name, long long low,
                  long long high) const {
    return WholeOf(Field(obj, name), "\"" + rtl::EncodeUtf8(name) + "\"", low, high);
  }
  // For the range 1 to 1000, 1.5 fails because its floor is 1, and 1001 fails the upper bound. The
  // tests come before the cast because converting a double that long long cannot hold is
  // undefined.
  long long WholeOf(const TvxJSONbase* v, const std::string& what, long long low,
                    long long high) const {
    const double d = NumberOf(v, what);
    if (d != std::floor(d) || d < static_cast<double>(low) || d > static_cast<double>(high)) {
      Fail(what + " is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high));
    }
    return static_cast<long long>(d);
  }
  // One item that is not a string fails the whole list; an empty list is accepted and gives a
  // record without cells.
  CsvRecord Texts(const TvxJSONbase* v, const char* what) const {
    const auto* list = dynamic_cast<const TvxJSONlist*>(v);
    if (list == nullptr) Fail(std::string(what) + " is not a list");
    CsvRecord cells;
    for (int i = 0; i < list->Count(); ++i) {
      const TvxJSONbase* item = list->Item(i);
      if (item == nullptr || item->SelfType() != jsString) {
        Fail(std::string(what) + " holds something other than texts");
      }
      cells.push_back(rtl::EncodeUtf8(item->Value().ToString()));
    }
    return cells;
  }

 private:
  // Counted from 1, blank lines included, so that it agrees with what an editor shows.
  std::size_t fLine;
};

}  // namespace

// The fields are public and can be set without Choose, so the index is checked against the list
// again here. A row without an answer has a null list.
const TPlace* ReviewedRow::ChosenPlace() const {
  if (chosen < 0 || !places || static_cast<std::size_t>(chosen) >= places->size()) return nullptr;
  return (*places)[static_cast<std::size_t>(chosen)].get();
}

// A point set by hand does not come from the place, so the place's partial match no longer says
// anything about it.
bool ReviewedRow::Partial() const {
  const TPlace* p = ChosenPlace();
  return !manual && p != nullptr && p->PartialMatch();
}

// The order of the tests decides. With two places and no review the row is doubtful; after
// Choose(1) `reviewed` is true and it is found. An answer without places is failed until a point
// is set by hand.
RowState ReviewedRow::State() const {
  if (!status) return RowState::kPending;
  if (!HasPoint()) return RowState::kFailed;
  if (!reviewed && (PlaceCount() > 1 || Partial())) return RowState::kDoubtful;
  return RowState::kFound;
}

std::string_view ReviewedRow::Source() const {
  if (manual) return "manual";
  return HasPoint() ? "service" : "";
}

// Everything of the previous answer, a manual point included, is cleared before the first place is
// chosen, so an answer without places leaves no old point behind.
void ReviewedRow::SetAnswer(ServiceStatus newStatus, std::string newError,
                            std::shared_ptr<const TObjectList> newPlaces) {
  status = std::move(newStatus);
  error = std::move(newError);
  places = std::move(newPlaces);
  manual = false;
  reviewed = false;
  chosen = -1;
  where = {};
  formattedAddress.clear();
  if (PlaceCount() > 0) Choose(0);
  // Choose(0) has just marked the row as reviewed, but no person made that choice; without this
  // reset an answer with several places would never show as doubtful.
  reviewed = false;
}

// The index is checked before any field changes, so a refused call leaves the row as it was. The
// message counts from 1: index 2 is reported as place 3.
void ReviewedRow::Choose(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= PlaceCount()) {
    throw EGeoCodeError("the row has no place " + std::to_string(index + 1));
  }
  chosen = index;
  manual = false;
  reviewed = true;
  const TPlace& p = *(*places)[static_cast<std::size_t>(index)];
  where = p.GeoGeometry();
  // The address is copied along with the point, so the exports need not look at the place for
  // either.
  formattedAddress = rtl::EncodeUtf8(p.GeoFormatedAddr());
}

// `chosen` and `formattedAddress` stay as they were: the answer's place can still be looked up,
// while `manual` takes precedence in Partial() and Source().
void ReviewedRow::SetManualPoint(double lat, double lon) {
  if (!IsOnEarth(lat, lon)) throw EGeoCodeError("the point is off the earth");
  manual = true;
  reviewed = true;
  where = TGeoGeometry{lat, lon};
}

std::string WriteReviewed(const ReviewedBatch& batch, ReviewedFormat format) {
  std::string out;
  if (format == ReviewedFormat::kCsv) {
    if (batch.header) {
      // The batch is const, so the result columns are added to a copy. Their order has to match
      // the cells pushed for each row below.
      CsvRecord head = *batch.header;
      head.insert(head.end(), kResultColumns.begin(), kResultColumns.end());
      head.emplace_back("source");
      AppendCsvRecord(out, head, batch.delimiter);
    }
    for (const ReviewedRow& row : batch.rows) {
      CsvRecord cells = row.input;
      // Taken once, since four of the cells below depend on it. Without a point they are left
      // empty, so that a failed row does not show the coordinates 0, 0.
      const bool point = row.HasPoint();
      cells.push_back(point ? FormatCoordinate(row.where.Lat) : "");
      cells.push_back(point ? FormatCoordinate(row.where.Lon) : "");
      cells.push_back(point ? OutsideCell(row.formattedAddress) : "");
      cells.push_back(OutsideCell(StatusText(row)));
      cells.push_back(std::to_string(row.PlaceCount()));
      // Three values: empty without a point or for a manual one, else true or false for the chosen
      // place.
      cells.push_back(point && !row.manual ? (row.Partial() ? "true" : "false") : "");
      cells.push_back(OutsideCell(row.error));
      cells.emplace_back(row.Source());
      AppendCsvRecord(out, cells, batch.delimiter);
    }
    return out;
  }
  if (format == ReviewedFormat::kJsonl) {
    for (const ReviewedRow& row : batch.rows) {
      auto obj = TvxJSONobject::Generate(true);
      obj->Add(u"input", TextList(row.input));
      obj->Add(u"address", rtl::DecodeUtf8(row.address));
      obj->Add(u"status", rtl::DecodeUtf8(StatusText(row)));
      // Left out when empty, unlike in SaveReviewed, whose reader insists on the field.
      if (!row.error.empty()) obj->Add(u"error", rtl::DecodeUtf8(row.error));
      obj->Add(u"places", static_cast<int32_t>(row.PlaceCount()));
      if (row.HasPoint()) obj->Add(u"place", ChosenToJson(row));
      obj->Add(u"source", rtl::DecodeUtf8(std::string(row.Source())));
      out += Line(*obj);
    }
    return out;
  }
  auto collection = TvxJSONobject::Generate(true);
  collection->Add(u"type", u"FeatureCollection");
  collection->Add(u"attribution", rtl::DecodeUtf8(Attribution(batch.provider)));
  auto features = TvxJSONlist::Generate();
  for (const ReviewedRow& row : batch.rows) {
    // GeoJSON holds rows with a point and nothing else, so it can have fewer features than the
    // batch has rows.
    if (!row.HasPoint()) continue;
    auto feature = TvxJSONobject::Generate(true);
    feature->Add(u"type", u"Feature");
    auto geometry = TvxJSONobject::Generate(true);
    geometry->Add(u"type", u"Point");
    auto coordinates = TvxJSONlist::Generate();
    // GeoJSON puts the longitude first: latitude 40.4 and longitude -3.7 become [-3.7, 40.4].
    coordinates->Add(JsonDouble(row.where.Lon));
    coordinates->Add(JsonDouble(row.where.Lat));
    geometry->Add(u"coordinates", std::move(coordinates));
    feature->Add(u"geometry", std::move(geometry));
    auto props = TvxJSONobject::Generate(true);
    props->Add(u"input", TextList(row.input));
    props->Add(u"address", rtl::DecodeUtf8(row.address));
    props->Add(u"status", rtl::DecodeUtf8(StatusText(row)));
    props->Add(u"formatted_address", rtl::DecodeUtf8(row.formattedAddress));
    props->Add(u"partial", row.Partial());
    props->Add(u"source", rtl::DecodeUtf8(std::string(row.Source())));
    feature->Add(u"properties", std::move(props));
    features->Add(std::move(feature));
  }
  collection->Add(u"features", std::move(features));
  return JsonToUtf8(*collection) + '\n';
}

std::string SaveReviewed(const ReviewedBatch& batch) {
  auto head = TvxJSONobject::Generate(true);
  head->Add(u"kind", kSavedKind);
  head->Add(u"version", static_cast<int32_t>(kSavedVersion));
  head->Add(u"provider", rtl::DecodeUtf8(batch.provider));
  head->Add(u"delimiter", rtl::DecodeUtf8(std::string(1, batch.delimiter)));
  // A missing field means no header at all, while a header without cells is written as an empty
  // list, so the two stay apart on reading.
  if (batch.header) head->Add(u"header", TextList(*batch.header));
  auto columns = TvxJSONlist::Generate();
  // These are indexes from 0, as in memory; a double holds them exactly far beyond the 1048576
  // that the reader accepts.
  for (const std::size_t c : batch.addressColumns) columns->Add(JsonDouble(static_cast<double>(c)));
  head->Add(u"columns", std::move(columns));
  std::string out = Line(*head);
  for (const ReviewedRow& row : batch.rows) {
    auto obj = TvxJSONobject::Generate(true);
    obj->Add(u"input", TextList(row.input));
    obj->Add(u"address", rtl::DecodeUtf8(row.address));
    // Kept apart from the status text so that a row never asked comes back without a status
    // instead of with an empty one.
    obj->Add(u"asked", row.status.has_value());
    obj->Add(u"status", rtl::DecodeUtf8(StatusText(row)));
    obj->Add(u"error", rtl::DecodeUtf8(row.error));
    // Stands in for a null list so that the field is always a list. The row comes back with an
    // empty list instead of a null one; PlaceCount() is 0 for both.
    static const TObjectList kNone;
    obj->Add(u"places", PlacesToJson(row.places ? *row.places : kNone));
    obj->Add(u"chosen", static_cast<int32_t>(row.chosen));
    obj->Add(u"manual", row.manual);
    obj->Add(u"reviewed", row.reviewed);
    obj->Add(u"lat", JsonDouble(row.where.Lat));
    obj->Add(u"lon", JsonDouble(row.where.Lon));
    obj->Add(u"formatted_address", rtl::DecodeUtf8(row.formattedAddress));
    out += Line(*obj);
  }
  return out;
}

ReviewedBatch ReadReviewed(std::string_view text) {
  ReviewedBatch batch;
  std::size_t lineNo = 0;
  bool headSeen = false;
  while (!text.empty()) {
    // Counted before blank lines are skipped, so that an error names the line's true position in
    // the file.
    ++lineNo;
    const std::size_t nl = text.find('\n');
    // Without a further newline `nl` is npos and substr takes the rest, so a last line without its
    // newline is still read.
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const SavedReader r(lineNo);
    const std::unique_ptr<TvxJSONbase> root = TvxJSON::ParseUtf8(line);
    if (!root) r.Fail("not JSON");
    const TvxJSONobject& obj = r.Object(root.get(), "the line");
    if (!headSeen) {
      // Tested by hand rather than with Text(), so that a missing, mistyped or different kind
      // gives the same message: the file is not a saved batch.
      const TvxJSONbase* kind = obj.OldGetField(u"kind");
      if (kind == nullptr || kind->SelfType() != jsString ||
          kind->Value().ToString() != kSavedKind) {
        r.Fail("not a saved batch of this program");
      }
      if (r.Whole(obj, u"version", 1, 1000) != kSavedVersion)
        r.Fail("a version this program does not read");
      batch.provider = r.Text(obj, u"provider");
      const std::string delimiter = r.Text(obj, u"delimiter");
      // Counted in UTF-8 bytes, as the batch keeps the delimiter in one char: "é" takes two and is
      // refused.
      if (delimiter.size() != 1) r.Fail("the delimiter is not one character");
      batch.delimiter = delimiter[0];
      if (const TvxJSONbase* header = obj.OldGetField(u"header")) {
        batch.header = r.Texts(header, "the header");
      }
      const auto* columns = dynamic_cast<const TvxJSONlist*>(r.Field(obj, u"columns"));
      if (columns == nullptr) r.Fail("\"columns\" is not a list");
      for (int i = 0; i < columns->Count(); ++i) {
        batch.addressColumns.push_back(
            static_cast<std::size_t>(r.WholeOf(columns->Item(i), "a column", 0, 1 << 20)));
      }
      headSeen = true;
      continue;
    }
    ReviewedRow row;
    row.input = r.Texts(r.Field(obj, u"input"), "the input");
    row.address = r.Text(obj, u"address");
    if (r.Bool(obj, u"asked")) row.status = ServiceStatus(r.Text(obj, u"status"));
    row.error = r.Text(obj, u"error");
    // PlacesFromJson knows nothing of lines, so its error is raised again through Fail, which adds
    // the number.
    try {
      row.places = std::make_shared<const TObjectList>(PlacesFromJson(r.Field(obj, u"places")));
    } catch (const EGeoCodeError& e) {
      r.Fail(e.what());
    }
    // Has to follow the places, which set the upper bound: three places allow -1 to 2, and none
    // allow just -1.
    row.chosen =
        static_cast<int>(r.Whole(obj, u"chosen", -1, static_cast<long long>(row.PlaceCount()) - 1));
    row.manual = r.Bool(obj, u"manual");
    row.reviewed = r.Bool(obj, u"reviewed");
    row.where = TGeoGeometry{r.Number(obj, u"lat"), r.Number(obj, u"lon")};
    if (!IsOnEarth(row.where.Lat, row.where.Lon)) r.Fail("the point is off the earth");
    row.formattedAddress = r.Text(obj, u"formatted_address");
    if (row.HasPoint() && !row.status) r.Fail("a row with a point was never asked");
    batch.rows.push_back(std::move(row));
  }
  // Reached when the text is empty or holds nothing but blank lines; a batch with a first line and
  // no rows is accepted.
  if (!headSeen) throw EGeoCodeError("the saved batch is empty");
  return batch;
}

}  // namespace geocode::batch
