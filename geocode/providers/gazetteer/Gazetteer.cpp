#include "geocode/providers/gazetteer/Gazetteer.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geocode/AnswerField.h"
#include "geocode/Errors.h"
#include "geocode/Export.h"
#include "geocode/Settings.h"
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/OfflineData.h"
#include "geocode/providers/google/Google.h"
#include "json/uVxJSON.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode {

namespace {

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

std::unique_ptr<TvxJSONobject> Result(const City& city, bool partial) {
  auto components = TvxJSONlist::Generate();
  components->Add(Component(city.Name, city.Name, u"locality"));
  if (!city.State.empty()) {
    components->Add(Component(city.State, city.State, u"administrative_area_level_1"));
  }
  components->Add(Component(city.Country, city.CountryCode, u"country"));

  rtl::UString address = city.Name;
  if (!city.State.empty()) address += u", " + city.State;
  address += u", " + city.Country;

  auto location = TvxJSONobject::Generate(false);
  location->Add(u"lat", city.Lat);
  location->Add(u"lng", city.Lon);
  auto geometry = TvxJSONobject::Generate(false);
  geometry->Add(u"location", std::move(location));
  // The city's centre for an address within it: no more than roughly there.
  if (partial) geometry->Add(u"location_type", u"APPROXIMATE");

  auto r = TvxJSONobject::Generate(false);
  r->Add(u"address_components", std::move(components));
  r->Add(u"formatted_address", std::move(address));
  r->Add(u"geometry", std::move(geometry));
  if (partial) r->Add(u"partial_match", true);
  r->Add(u"types", TextList({u"locality", u"political"}));
  r->Add(u"population", static_cast<double>(city.Population));
  if (!city.TimeZone.empty()) r->Add(u"timezone", rtl::DecodeUtf8(city.TimeZone));
  r->Add(u"source", rtl::DecodeUtf8(kGazetteerSource));
  return r;
}

}  // namespace

std::string AnswerText(std::unique_ptr<TvxJSONlist> results, const std::string& sourceUtf8) {
  const bool none = results->Count() == 0;
  auto root = TvxJSONobject::Generate(false);
  root->Add(u"results", std::move(results));
  root->Add(u"status", none ? u"ZERO_RESULTS" : u"OK");
  root->Add(u"source", rtl::DecodeUtf8(sourceUtf8));
  // Pretty, one entry a line like a service's answer, since the answer is shown line by line.
  constexpr int kIndent = 2;
  return TvxJSON::GenerateUtf8(root.get(), kIndent);
}

std::string GazetteerAnswer(const std::vector<const City*>& cities, bool partial) {
  auto results = TvxJSONlist::Generate();
  for (const City* c : cities) results->Add(Result(*c, partial));
  return AnswerText(std::move(results), kGazetteerSource);
}

namespace {

// What the gazetteer tells beyond the service's members, for the places read from `tree`
// starting at `first`.
void AddDetails(const TvxJSONbase& tree, TObjectList& places, std::size_t first) {
  const AnswerField results = AnswerField(&tree)["results"];
  const TvxJSONlist& list = results.List();
  for (int i = 0; i < list.Count() && first + static_cast<std::size_t>(i) < places.size(); ++i) {
    const AnswerField r = results.Item(list, i);
    TPlaceDetails& details = places[first + static_cast<std::size_t>(i)]->Details();
    if (const auto p = r.Find("population")) {
      details.push_back(
          {u"population", rtl::DecodeUtf8(std::to_string(std::llround(p->Number())))});
    }
    if (const auto tz = r.Find("timezone")) details.push_back({u"timezone", tz->Text()});
    // Each place's own credit: imported data comes from more than one source.
    if (const auto source = r.Find("source")) {
      details.push_back({rtl::UString(kAttributionDetail), source->Text()});
    }
  }
}

}  // namespace

namespace {

// The languages of the shared city index's names.
const std::string& Languages() {
  static const std::string languages =
      CityIndex::Languages(MessagesLocaleFromEnv(), CityIndex::kProgramLocale);
  return languages;
}

}  // namespace

const CityIndex& GazetteerProvider::Index() const {
  return fIndex != nullptr ? *fIndex : CityIndex::Shared();
}

HttpRequest GazetteerProvider::SearchRequest(const rtl::UString&) const {
  throw EGeoCodeError("the offline provider answers without the network");
}

HttpRequest GazetteerProvider::ReverseRequest(double, double) const {
  throw EGeoCodeError("the offline provider answers without the network");
}

// A provider given its own city index (the tests') reads no user data unless given that too.
gazetteer::Searcher* GazetteerProvider::Offline() const {
  if (fOfflineGiven) return fOffline;
  return fIndex == nullptr ? SharedOfflineSearcher() : nullptr;
}

std::string GazetteerProvider::AnswerSearch(const rtl::UString& address) const {
  if (gazetteer::Searcher* offline = Offline()) {
    try {
      const std::vector<gazetteer::Hit> hits = offline->Search(rtl::EncodeUtf8(address));
      if (ImportedHitsAnswer(hits)) return OfflineAnswer(hits);
      // The index's copy of the cities answers as the city index would, without reading them.
      if (fIndex == nullptr) {
        if (auto answer = StoredCitiesSearch(*offline, rtl::EncodeUtf8(address), Languages())) {
          return *std::move(answer);
        }
      }
    } catch (const gazetteer::IndexError&) {
      // An index that cannot be read leaves the built-in cities; --offline-data tells why.
    }
  }
  const CityIndex::AddressMatch m = Index().MatchAddress(rtl::EncodeUtf8(address));
  return GazetteerAnswer(m.Cities, m.Partial);
}

std::string GazetteerProvider::AnswerReverse(double lat, double lon) const {
  if (!IsOnEarth(lat, lon)) {
    throw EGeoCodeError("the coordinates lie outside latitude -90..90 and longitude -180..180");
  }
  if (gazetteer::Searcher* offline = Offline()) {
    try {
      const std::vector<gazetteer::Hit> hits = offline->Reverse(lat, lon);
      if (!hits.empty()) return OfflineAnswer(hits);
      if (fIndex == nullptr) {
        if (auto answer = StoredCitiesReverse(*offline, lat, lon, Languages())) {
          return *std::move(answer);
        }
      }
    } catch (const gazetteer::IndexError&) {
      // As for a search: the nearest built-in city answers.
    }
  }
  std::vector<const City*> cities;
  if (const City* c = Index().Nearest(lat, lon)) cities.push_back(c);
  return GazetteerAnswer(cities);
}

void GazetteerProvider::ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                                       TObjectList& places) const {
  const std::size_t first = places.size();
  // The same reading as the service whose answer shape the gazetteer writes.
  GoogleProvider::ReadAnswer(tree, status, places);
  AddDetails(tree, places, first);
}

}  // namespace geocode
