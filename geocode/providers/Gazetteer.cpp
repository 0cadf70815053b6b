/*
 * Answers place searches and nearest-city look-ups from a city index in memory, as JSON text in
 * the shape of the Google service's answer. On the way out, cities found through Index() pass
 * through Result into GazetteerAnswer, which wraps and encodes them. On the way back, ReadSearch
 * has ReadGoogleShape append one place per result, then AddDetails adds population and time zone
 * to those same places. The two passes are tied together by position alone, so both must walk the
 * results in the same order.
 */
#include "geocode/providers/Gazetteer.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geocode/CityIndex.h"
#include "geocode/Errors.h"
#include "json/uVxJSON.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode {

namespace {

// Turns each byte into one UTF-16 unit without decoding, so the text must be plain ASCII; a
// two-byte UTF-8 letter would come out as two wrong characters.
rtl::UString Widen(std::string_view ascii) { return rtl::UString(ascii.begin(), ascii.end()); }

std::unique_ptr<TvxJSONlist> TextList(std::initializer_list<const char16_t*> items) {
  auto list = TvxJSONlist::Generate();
  for (const char16_t* s : items) list->Add(s);
  return list;
}

std::unique_ptr<TvxJSONobject> Component(const rtl::UString& longName,
                                         const rtl::UString& shortName, const char16_t* type) {
  auto c = TvxJSONobject::Generate(false);
  c->Add(u"long_name", longName);
  c->Add(u"short_name", shortName);
  c->Add(u"types", TextList({type, u"political"}));
  return c;
}

std::unique_ptr<TvxJSONobject> Result(const City& city) {
  auto components = TvxJSONlist::Generate();
  components->Add(Component(city.Name, city.Name, u"locality"));
  // A city without a state gets two components instead of three, and its address reads "City,
  // Country" with no empty part between the commas.
  if (!city.State.empty()) {
    components->Add(Component(city.State, city.State, u"administrative_area_level_1"));
  }
  components->Add(Component(city.Country, city.CountryCode, u"country"));

  rtl::UString address = city.Name;
  if (!city.State.empty()) address += u", " + city.State;
  address += u", " + city.Country;

  // The nested objects are built from the inside out, because each is moved into its parent and
  // cannot be filled through this variable afterwards.
  auto location = TvxJSONobject::Generate(false);
  location->Add(u"lat", city.Lat);
  location->Add(u"lng", city.Lon);
  auto geometry = TvxJSONobject::Generate(false);
  geometry->Add(u"location", std::move(location));

  auto r = TvxJSONobject::Generate(false);
  r->Add(u"address_components", std::move(components));
  r->Add(u"formatted_address", std::move(address));
  r->Add(u"geometry", std::move(geometry));
  r->Add(u"types", TextList({u"locality", u"political"}));
  // A double holds every 32-bit population exactly, so nothing is lost here; AddDetails turns it
  // back into a whole number.
  r->Add(u"population", static_cast<double>(city.Population));
  // Left out when unknown rather than written empty; AddDetails reads it as an optional member.
  if (!city.TimeZone.empty()) r->Add(u"timezone", Widen(city.TimeZone));
  return r;
}

}  // namespace

// The pointers must not be null, as each is dereferenced. No cities is a regular answer with an
// empty list and ZERO_RESULTS, not an error.
std::string GazetteerAnswer(const std::vector<const City*>& cities) {
  auto results = TvxJSONlist::Generate();
  for (const City* c : cities) results->Add(Result(*c));
  auto root = TvxJSONobject::Generate(false);
  root->Add(u"results", std::move(results));
  root->Add(u"status", cities.empty() ? u"ZERO_RESULTS" : u"OK");
  root->Add(u"source", Widen(kGazetteerSource));
  // NOTE: compact; switch to the indented writer once the library has it.
  return rtl::EncodeUtf8(TvxJSON::GenerateText(root.get()));
}

namespace {

// One value of the answer and where it sits ("results[0].geometry"), so that a failure names
// the member.
class Field {
 public:
  // Keeps only a pointer into the parsed tree, so the tree must outlive the field and every field
  // reached from it.
  Field(const TvxJSONbase* value, std::string path) : fValue(value), fPath(std::move(path)) {}

  const TvxJSONbase* Get() const { return fValue; }

  // The member, or a null field when `optional` and it is absent.
  Field operator()(const char* name, bool optional = false) const {
    // A null value fails this cast too, so asking an absent optional field for a member throws
    // instead of dereferencing null.
    const auto* obj = dynamic_cast<const TvxJSONobject*>(fValue);
    if (obj == nullptr) {
      throw EAnswerError(fPath.empty() ? "the answer is not a JSON object"
                                       : Describe() + " is not an object");
    }
    // The root has an empty path, so its members start without a dot: "results", then "results[0]"
    // from Item, then "results[0].geometry".
    std::string path = fPath.empty() ? std::string(name) : fPath + "." + name;
    const TvxJSONbase* v = obj->OldGetField(Widen(name));
    if (v == nullptr && !optional) throw EAnswerError("member \"" + path + "\" is missing");
    return Field(v, std::move(path));
  }

  const TvxJSONlist& List() const {
    const auto* list = dynamic_cast<const TvxJSONlist*>(fValue);
    if (list == nullptr) throw EAnswerError(Describe() + " is not a list");
    return *list;
  }

  Field Item(const TvxJSONlist& list, int idx) const {
    return Field(list.Item(idx), fPath + "[" + std::to_string(idx) + "]");
  }

  // Needs a value that is present: after an optional look-up, check Get() before calling this or
  // Number(), since both dereference the pointer.
  rtl::UString Text() const {
    return Convert([this] { return fValue->Value().ToString(); });
  }

  double Number() const {
    return Convert([this] { return fValue->Value().ToDouble(); });
  }

  void AppendTexts(rtl::TStrings& to) const {
    const TvxJSONlist& list = List();
    for (int i = 0; i < list.Count(); ++i) to.Add(Item(list, i).Text());
  }

 private:
  std::string Describe() const { return "member \"" + fPath + "\""; }

  // Runs the read and puts the member's path in front of any library error. A failed cast keeps
  // its own exception type, so callers can still tell it from the other failures, which become
  // EAnswerError.
  template <typename F>
  auto Convert(F read) const -> decltype(read()) {
    try {
      return read();
    } catch (const rtl::EVariantTypeCastError& e) {
      throw rtl::EVariantTypeCastError(Describe() + " cannot be read: " + e.what());
    } catch (const rtl::Exception& e) {
      throw EAnswerError(Describe() + " cannot be read: " + e.what());
    }
  }

  const TvxJSONbase* fValue;
  std::string fPath;
};

std::unique_ptr<TvxJSONbase> Parse(const rtl::UString& text) {
  // Checked before parsing so that an empty answer gets its own message instead of being reported
  // as bad JSON.
  if (text.empty()) throw EAnswerError("the answer is empty");
  std::unique_ptr<TvxJSONbase> tree = TvxJSON::ParseText(text);
  if (!tree) throw EAnswerError("the answer is not JSON");
  return tree;
}

// MERGE: the reading of the Google service's answer, reduced to the members this provider
// writes. When the Google provider's reading is in the tree, call that here instead.
void ReadGoogleShape(const rtl::UString& text, AnswerStatus& status, TObjectList& places) {
  const std::unique_ptr<TvxJSONbase> tree = Parse(text);
  const Field root(tree.get(), "");
  // The status is read before the results, so it is already set for the caller if a later member
  // turns out to be missing or malformed.
  status.Status = root("status").Text();
  const Field results = root("results");
  const TvxJSONlist& list = results.List();
  for (int i = 0; i < list.Count(); ++i) {
    const Field r = results.Item(list, i);
    // The place is owned here until it is complete. If a member throws, this half-read place is
    // discarded, but those already appended stay in `places`.
    auto place = std::make_unique<TPlace>();
    place->SetGeoFormatedAddr(r("formatted_address").Text());
    r("types").AppendTexts(place->GeoType());
    const Field comps = r("address_components");
    const TvxJSONlist& compList = comps.List();
    TGeoAddrComp& out = place->GeoAddrComp();
    // Sized up front so that each component can be filled in place at the index it has in the
    // answer.
    out.resize(static_cast<std::size_t>(compList.Count()));
    for (int k = 0; k < compList.Count(); ++k) {
      const Field c = comps.Item(compList, k);
      TAddrComp& comp = out[static_cast<std::size_t>(k)];
      comp.LongName = c("long_name").Text();
      comp.ShortName = c("short_name").Text();
      c("types").AppendTexts(comp.AddrCompType);
    }
    // Both levels are required: a missing "geometry" or "location" throws with the full path, such
    // as "results[0].geometry.location".
    const Field location = r("geometry")("location");
    place->SetGeoGeometry({location("lat").Number(), location("lng").Number()});
    places.push_back(std::move(place));
  }
}

// What the gazetteer tells beyond the service's members, for the places read from `text`
// starting at `first`.
void AddDetails(const rtl::UString& text, TObjectList& places, std::size_t first) {
  // The text is parsed a second time, because ReadGoogleShape's tree is gone when it returns.
  const std::unique_ptr<TvxJSONbase> tree = Parse(text);
  const Field results = Field(tree.get(), "")("results");
  const TvxJSONlist& list = results.List();
  // Result i belongs to places[first + i]: with two places there before the reading, results[1]
  // describes places[3]. The second test keeps the index inside `places`.
  for (int i = 0; i < list.Count() && first + static_cast<std::size_t>(i) < places.size(); ++i) {
    const Field r = results.Item(list, i);
    TPlaceDetails& details = places[first + static_cast<std::size_t>(i)]->Details();
    if (const Field p = r("population", true); p.Get() != nullptr) {
      // Rounded to an integer first, since std::to_string on the double would give "1500.000000"
      // instead of "1500".
      details.push_back({u"population", Widen(std::to_string(std::llround(p.Number())))});
    }
    if (const Field tz = r("timezone", true); tz.Get() != nullptr) {
      details.push_back({u"timezone", tz.Text()});
    }
  }
}

}  // namespace

// An index handed to the provider wins; the shared one is touched only when there is none.
const CityIndex& GazetteerProvider::Index() const {
  return fIndex != nullptr ? *fIndex : CityIndex::Shared();
}

// There is no request to build, so this and ReverseRequest throw for any input; answers come from
// AnswerSearch and AnswerReverse.
HttpRequest GazetteerProvider::SearchRequest(const rtl::UString&) const {
  throw EGeoCodeError("the offline provider answers without the network");
}

HttpRequest GazetteerProvider::ReverseRequest(double, double) const {
  throw EGeoCodeError("the offline provider answers without the network");
}

std::string GazetteerProvider::AnswerSearch(const rtl::UString& address) const {
  return GazetteerAnswer(Index().Search(rtl::EncodeUtf8(address)));
}

std::string GazetteerProvider::AnswerReverse(double lat, double lon) const {
  // NaN has to be tested by itself, because every comparison with it is false and the range checks
  // would let it through. The limits themselves, 90 and 180, are accepted.
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) {
    throw EGeoCodeError("the coordinates lie outside latitude -90..90 and longitude -180..180");
  }
  std::vector<const City*> cities;
  // When no nearest city is found the list stays empty, and the answer is ZERO_RESULTS.
  if (const City* c = Index().Nearest(lat, lon)) cities.push_back(c);
  return GazetteerAnswer(cities);
}

void GazetteerProvider::ReadSearch(const rtl::UString& text, AnswerStatus& status,
                                   TObjectList& places) const {
  // Taken before reading, because ReadGoogleShape appends to whatever the caller already has;
  // taken afterwards, AddDetails would find no places to fill.
  const std::size_t first = places.size();
  ReadGoogleShape(text, status, places);
  AddDetails(text, places, first);
}

}  // namespace geocode
