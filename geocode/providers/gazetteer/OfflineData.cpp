/*
 * Turns hits of the offline index into JSON answers, and answers from the built-in cities kept in
 * that index. SharedOfflineSearcher sets the index up once per process, seeding it through
 * SeedBuiltinCities when it lacks the cities. StoredCitiesSearch and StoredCitiesReverse load the
 * cities a question needs into a small CityIndex and pass the matches to GazetteerAnswer; they
 * give nothing when the stored languages differ from those asked for. For imported hits,
 * ImportedHitsAnswer judges by the first one and OfflineAnswer writes them all.
 */
#include "geocode/providers/gazetteer/OfflineData.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "geocode/Settings.h"
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/gazetteer/index/Store.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace geocode {

namespace {

// Both the name and the kind of the seeded source: seeding looks for it, and ImportedHitsAnswer
// tells imported hits from built-in ones by it.
constexpr const char* kBuiltinSource = "builtin";

std::unique_ptr<TvxJSONlist> TextList(std::initializer_list<const char16_t*> items) {
  auto list = TvxJSONlist::Generate();
  for (const char16_t* s : items) list->Add(s);
  return list;
}

// A part without a long name is left out whole, so callers can pass every field of a hit
// unchecked.
void AddComponent(TvxJSONlist& list, const std::string& longName, const std::string& shortName,
                  std::initializer_list<const char16_t*> types) {
  if (longName.empty()) return;
  auto c = TvxJSONobject::Generate(false);
  c->Add(u"long_name", rtl::DecodeUtf8(longName));
  c->Add(u"short_name", rtl::DecodeUtf8(shortName));
  c->Add(u"types", TextList(types));
  list.Add(std::move(c));
}

// Where the number goes before the street's name ("10 Downing Street").
bool NumberFirst(std::string_view country) {
  // Compared as written, in capitals; an empty or unlisted code puts the number last.
  constexpr std::string_view kNumberFirst[] = {"GB", "US", "IE", "CA", "AU", "NZ", "FR", "ZA"};
  return std::find(std::begin(kNumberFirst), std::end(kNumberFirst), country) !=
         std::end(kNumberFirst);
}

// Either half may be missing and then the other stands alone, with no stray space. With both, "DE"
// gives "Lindenweg 5" and "GB" gives "5 Lindenweg".
std::string StreetLine(const gazetteer::Hit& h) {
  if (h.housenumber.empty()) return h.street;
  if (h.street.empty()) return h.housenumber;
  return NumberFirst(h.country) ? h.housenumber + " " + h.street : h.street + " " + h.housenumber;
}

const char16_t* PrecisionName(gazetteer::Precision p) {
  switch (p) {
    case gazetteer::Precision::Rooftop:
      return u"ROOFTOP";
    case gazetteer::Precision::RangeInterpolated:
      return u"RANGE_INTERPOLATED";
    case gazetteer::Precision::GeometricCenter:
      return u"GEOMETRIC_CENTER";
    case gazetteer::Precision::Approximate:
      break;
  }
  return u"APPROXIMATE";
}

std::unique_ptr<TvxJSONlist> Types(gazetteer::Kind k) {
  switch (k) {
    case gazetteer::Kind::Address:
    case gazetteer::Kind::Interpolation:
      return TextList({u"street_address"});
    case gazetteer::Kind::Street:
      return TextList({u"route"});
    case gazetteer::Kind::Poi:
      return TextList({u"point_of_interest", u"establishment"});
    case gazetteer::Kind::Postcode:
      return TextList({u"postal_code"});
    case gazetteer::Kind::Settlement:
      break;
  }
  return TextList({u"locality", u"political"});
}

// Builds one result from a hit. Number "5", street "Lindenweg", postcode "12345", city "Neustadt",
// country "DE" named "Germany" and no region give "Lindenweg 5, 12345 Neustadt, Germany".
std::unique_ptr<TvxJSONobject> Result(const gazetteer::Hit& h) {
  using gazetteer::Kind;
  // A settlement is its own locality; the other kinds lie in one.
  const std::string locality = h.kind == Kind::Settlement ? h.name : h.city;
  const std::string postcode = h.postcode;
  auto components = TvxJSONlist::Generate();
  AddComponent(*components, h.housenumber, h.housenumber, {u"street_number"});
  AddComponent(*components, h.street, h.street, {u"route"});
  AddComponent(*components, locality, locality, {u"locality", u"political"});
  AddComponent(*components, h.region, h.region, {u"administrative_area_level_1", u"political"});
  // The code stands in for a missing country name here, while the formatted address below then
  // names no country.
  AddComponent(*components, h.countryName.empty() ? h.country : h.countryName, h.country,
               {u"country", u"political"});
  AddComponent(*components, postcode, postcode, {u"postal_code"});

  std::vector<std::string> parts;
  if (h.kind == Kind::Poi) parts.push_back(h.name);
  if (const std::string street = StreetLine(h); !street.empty()) parts.push_back(street);
  // A postcode hit shows its code even without a locality; for other kinds a postcode without one
  // appears only among the components.
  if (h.kind == Kind::Postcode) {
    parts.push_back(h.postcode + (locality.empty() ? "" : " " + locality));
  } else if (!locality.empty()) {
    parts.push_back(postcode.empty() ? locality : postcode + " " + locality);
  }
  // A region named like its city is not repeated: "Berlin, Germany", not "Berlin, Berlin,
  // Germany".
  if (!h.region.empty() && h.region != locality) parts.push_back(h.region);
  if (!h.countryName.empty()) parts.push_back(h.countryName);
  std::string address;
  for (const std::string& p : parts) address += (address.empty() ? "" : ", ") + p;

  auto location = TvxJSONobject::Generate(false);
  location->Add(u"lat", h.lat);
  location->Add(u"lng", h.lon);
  auto geometry = TvxJSONobject::Generate(false);
  geometry->Add(u"location", std::move(location));
  geometry->Add(u"location_type", PrecisionName(h.precision));

  auto r = TvxJSONobject::Generate(false);
  r->Add(u"address_components", std::move(components));
  r->Add(u"formatted_address", rtl::DecodeUtf8(address));
  r->Add(u"geometry", std::move(geometry));
  r->Add(u"types", Types(h.kind));
  if (h.partial) r->Add(u"partial_match", true);
  // Importance is read as a population for settlements only, which is where seeding stores it;
  // zero counts as unknown and is left out.
  if (h.kind == Kind::Settlement && h.importance > 0) r->Add(u"population", h.importance);
  if (!h.timezone.empty()) r->Add(u"timezone", rtl::DecodeUtf8(h.timezone));
  if (!h.licence.empty()) r->Add(u"source", rtl::DecodeUtf8(h.licence));
  return r;
}

}  // namespace

// Writes each city twice: as a settlement entry for the general search, and as the full record,
// with `languages`, that StoredCityIndex reads back. Commit comes after both.
void SeedBuiltinCities(const std::filesystem::path& indexPath,
                       const std::vector<gazetteer::BuiltinCity>& cities,
                       const std::string& languages) {
  // An index that has the source is left as it is, even if it was seeded in other languages; the
  // Stored functions compare the languages themselves.
  if (gazetteer::HasSourceKind(indexPath, kBuiltinSource)) return;
  gazetteer::SourceInfo info;
  info.name = kBuiltinSource;
  info.file = "libgeonames";
  info.kind = kBuiltinSource;
  info.licence = gazetteer::kGeoNamesLicence;
  gazetteer::SourceWriter w(indexPath, info);
  for (const gazetteer::BuiltinCity& c : cities) {
    gazetteer::Entry e;
    e.kind = gazetteer::Kind::Settlement;
    e.names = {c.name, c.tName};
    e.region = c.tState;
    e.country = c.code;
    e.countryName = c.tCountry;
    e.timezone = c.timezone;
    e.lat = c.lat;
    e.lon = c.lon;
    e.importance = c.population;
    w.Add(e);
  }
  w.AddBuiltinCities(cities, languages);
  w.Commit();
}

namespace {

// The states and countries of the index's built-in cities, read and folded once for the file
// now in place: a batch asks thousands of addresses, and doing it for each was most of the time.
std::shared_ptr<const cityindex::RegionTable> StoredRegions(gazetteer::Searcher& offline) {
  struct Cached {
    uint64_t generation = 0;
    std::shared_ptr<const cityindex::RegionTable> regions;
  };
  static std::mutex mutex;
  static Cached cached;
  const uint64_t generation = offline.Generation();
  // Held while the table is built, so threads that find it stale wait for one build instead of
  // each making their own. Callers share ownership, so a table in use outlives its replacement
  // here.
  const std::lock_guard lock(mutex);
  if (!cached.regions || cached.generation != generation) {
    cached = {generation, CityIndex::MakeRegions(offline.BuiltinRegions())};
  }
  return cached.regions;
}

}  // namespace

// Null means that the stored names are in other languages, not that nothing matched. Only the
// cities fetched for the query's parts are loaded, while the regions come from the shared table.
std::unique_ptr<CityIndex> StoredCityIndex(gazetteer::Searcher& offline, std::string_view utf8Query,
                                           const std::string& languages) {
  if (offline.BuiltinLanguages() != languages) return nullptr;
  return std::make_unique<CityIndex>(
      StoredRegions(offline), offline.BuiltinCities(CityIndex::QueryParts(utf8Query)), languages);
}

std::optional<std::string> StoredCitiesSearch(gazetteer::Searcher& offline,
                                              std::string_view utf8Query,
                                              const std::string& languages) {
  const std::unique_ptr<CityIndex> index = StoredCityIndex(offline, utf8Query, languages);
  if (!index) return std::nullopt;
  const CityIndex::AddressMatch m = index->MatchAddress(utf8Query);
  // The text is made while `index` is alive, because the matches point at its cities.
  return GazetteerAnswer(m.Cities, m.Partial);
}

std::optional<std::string> StoredCitiesReverse(gazetteer::Searcher& offline, double lat, double lon,
                                               const std::string& languages) {
  if (offline.BuiltinLanguages() != languages) return std::nullopt;
  const std::optional<gazetteer::BuiltinCity> nearest = offline.NearestBuiltin(lat, lon);
  // No city at all is still an answer, one without results; nullopt is kept for a language
  // mismatch.
  if (!nearest) return GazetteerAnswer({});
  // An index of this one city turns the stored record into the City that GazetteerAnswer takes.
  const CityIndex one(std::vector<gazetteer::BuiltinCity>{}, {*nearest}, languages);
  return GazetteerAnswer({&one.Cities().front()});
}

// The pointer stays owned by the static and lasts as long as the process. It is null when no data
// folder was found, and later calls do not look again.
gazetteer::Searcher* SharedOfflineSearcher() {
  static std::once_flag once;
  static std::unique_ptr<gazetteer::Searcher> searcher;
  std::call_once(once, [] {
    std::filesystem::path path;
    try {
      path = gazetteer::DefaultIndexPath();
    } catch (const gazetteer::IndexError&) {
      return;  // no folder for data: the built-in cities answer alone
    }
    try {
      // An index of an earlier layout with only the cities in it is made anew.
      gazetteer::RemoveOutdatedSeed(path);
      // Asked first, so that a process whose index has them never reads the cities.
      if (!gazetteer::HasSourceKind(path, kBuiltinSource)) {
        const std::string locale = MessagesLocaleFromEnv();
        SeedBuiltinCities(path, CityIndex::ReadLibrary(locale, CityIndex::kProgramLocale),
                          CityIndex::Languages(locale, CityIndex::kProgramLocale));
      }
    } catch (const gazetteer::IndexError&) {
      // A folder that cannot be written, or another process seeding at the same moment: the
      // index stays as it was and the built-in cities still answer through the city index.
    }
    // Outside the try block, so a failed seeding still leaves a searcher over whatever the index
    // holds.
    searcher = std::make_unique<gazetteer::Searcher>(path);
  });
  return searcher.get();
}

bool ImportedHitsAnswer(const std::vector<gazetteer::Hit>& hits) {
  if (hits.empty() || hits.front().sourceKind == kBuiltinSource) return false;
  // A partial match that got no further than a settlement is turned down, leaving the question to
  // the city index; a partial match on a street or an address still counts.
  return !hits.front().partial || hits.front().kind != gazetteer::Kind::Settlement;
}

// Keeps the order of the hits and credits each licence once, where it first appears: hits under A,
// B and A give "A; B".
std::string OfflineAnswer(const std::vector<gazetteer::Hit>& hits) {
  auto results = TvxJSONlist::Generate();
  std::vector<std::string> credits;
  for (const gazetteer::Hit& h : hits) {
    results->Add(Result(h));
    if (std::find(credits.begin(), credits.end(), h.licence) == credits.end()) {
      credits.push_back(h.licence);
    }
  }
  std::string source;
  for (const std::string& c : credits) source += (source.empty() ? "" : "; ") + c;
  return AnswerText(std::move(results), source);
}

}  // namespace geocode
