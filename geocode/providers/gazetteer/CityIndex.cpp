/*
 * Builds the city index and answers name and nearest-point look-ups from it. The public
 * constructors lead to the one taking a shared region table, which gives each city a number and
 * enters its names, regions and point under it. Finish and Build then complete the index, and
 * nothing is added later. Search splits a query at its commas and leaves the matching to Impl's
 * Find; results are pointers into fCities, valid as long as the index lives.
 */
#include "geocode/providers/gazetteer/CityIndex.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "geocode/Settings.h"
#include "geocode/providers/gazetteer/CityIndexImpl.h"
#include "geocode/providers/gazetteer/GeonamesCities.h"
#include "geocode/providers/gazetteer/Locales.h"
#include "rtl/Utf8.h"

namespace geocode {

namespace {

using cityindex::Words;

// False for an empty code as well as for one with a digit: "CA" passes, "29" does not.
bool IsAlphaCode(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
}

std::string AsciiLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Codes people type for countries beside the ISO ones.
constexpr std::pair<const char*, const char*> kCountryAliases[] = {{"uk", "gb"}, {"usa", "us"}};

}  // namespace

// The slash is written even when a language is empty, which lets the constructor tell "es/" from
// "/es".
std::string CityIndex::Languages(const std::string& locale, const std::string& alsoLocale) {
  const auto [language, also] = cityindex::ReadLanguages(locale, alsoLocale);
  return language + "/" + also;
}

std::vector<gazetteer::BuiltinCity> CityIndex::ReadLibrary(const std::string& locale,
                                                           const std::string& alsoLocale) {
  return cityindex::ReadGeonamesCities(locale, alsoLocale);
}

// Passes no regions in advance, so they all come from the cities themselves as these are read.
CityIndex::CityIndex(const std::string& locale, const std::string& alsoLocale)
    : CityIndex(std::vector<gazetteer::BuiltinCity>{}, ReadLibrary(locale, alsoLocale),
                Languages(locale, alsoLocale)) {}

CityIndex::CityIndex(const std::vector<gazetteer::BuiltinCity>& regions,
                     const std::vector<gazetteer::BuiltinCity>& cities,
                     const std::string& languages)
    : CityIndex(MakeRegions(regions), cities, languages) {}

namespace {

// The country's region, and the state's or kNoRegion; the first city of each names it.
std::pair<uint32_t, uint32_t> RegionsOf(cityindex::NameIndex& x, const gazetteer::BuiltinCity& c) {
  // Codes are compared in lower case, so "GB" gives {"gb", "uk"} and "US" gives {"us", "usa"},
  // while a country without an alias keeps just its own.
  std::vector<std::string> countryCodes{AsciiLower(c.code)};
  for (const auto& [alias, iso] : kCountryAliases) {
    if (countryCodes[0] == iso) countryCodes.emplace_back(alias);
  }
  const uint32_t country =
      x.RegionFor(c.code, {&c.country, &c.tCountry, &c.aCountry}, std::move(countryCodes), true);
  std::vector<std::string> stateCodes;
  // Only codes made of letters can name a state. A numeric one is left out, and that state is then
  // known by its names alone.
  if (IsAlphaCode(c.admin1)) stateCodes.push_back(AsciiLower(c.admin1));
  // The key takes in the country's code as well as the state's name, since a state's name need not
  // be unique across countries.
  const uint32_t state =
      c.state.empty() ? cityindex::NameIndex::kNoRegion
                      : x.RegionFor(cityindex::StateKey(c.code, c.state),
                                    {&c.state, &c.tState, &c.aState}, std::move(stateCodes), false);
  return {country, state};
}

}  // namespace

// The NameIndex here is only a tool for filling the table, which outlives it through the shared
// pointer. The order of `regions` matters, as the first entry of a region names it.
std::shared_ptr<const cityindex::RegionTable> CityIndex::MakeRegions(
    const std::vector<gazetteer::BuiltinCity>& regions) {
  cityindex::NameIndex x;
  for (const gazetteer::BuiltinCity& r : regions) RegionsOf(x, r);
  return x.Table;
}

CityIndex::CityIndex(std::shared_ptr<const cityindex::RegionTable> regions,
                     const std::vector<gazetteer::BuiltinCity>& cities,
                     const std::string& languages)
    : fImpl(std::make_unique<Impl>()) {
  Impl& x = *fImpl;
  // Set before the loop below, which looks up the regions of each city.
  x.Table = std::move(regions);
  // For "en/es" the slash is at 2, giving "en" and "es". Without a slash the whole text is the
  // language and the other stays empty.
  const std::size_t slash = std::min(languages.find('/'), languages.size());
  fLanguage = languages.substr(0, slash);
  fAlsoLanguage = slash < languages.size() ? languages.substr(slash + 1) : std::string();
  const auto regionsOf = [&x](const gazetteer::BuiltinCity& c) { return RegionsOf(x, c); };

  fCities.reserve(cities.size());
  for (const gazetteer::BuiltinCity& c : cities) {
    if (c.tName != c.name) ++fTranslatedNames;
    // The city's number is its position in fCities. CityCountry, CityState and Points each get
    // exactly one entry per city in the same order, so skipping a city in just one of them would
    // shift all later ones.
    const auto id = static_cast<uint32_t>(fCities.size());
    std::vector<Words> seen;
    x.AddNames(id, c.name, seen);
    x.AddNames(id, c.tName, seen);
    // This name is indexed but not copied into the City below, so it can be searched for and is
    // never shown.
    x.AddNames(id, c.aName, seen);
    const auto [country, state] = regionsOf(c);
    x.CityCountry.push_back(country);
    x.CityState.push_back(state);

    City city;
    city.EnglishName = rtl::DecodeUtf8(c.name);
    city.Name = rtl::DecodeUtf8(c.tName);
    city.State = rtl::DecodeUtf8(c.tState);
    city.Country = rtl::DecodeUtf8(c.tCountry);
    city.CountryCode = rtl::DecodeUtf8(c.code);
    city.TimeZone = c.timezone;
    city.Population = c.population;
    city.Lat = c.lat;
    city.Lon = c.lon;
    x.Points.Add(city.Lat, city.Lon);
    fCities.push_back(std::move(city));
  }

  // Both steps need the full set of cities, so they come after the loop and before any look-up.
  x.Finish();
  x.Points.Build();
}

// Defined here because Impl is incomplete in the header, and unique_ptr needs the complete type to
// delete it.
CityIndex::~CityIndex() = default;

const CityIndex& CityIndex::Shared() {
  // The locale is read at the first call only; a later change of the environment has no effect on
  // this index.
  static const CityIndex index(MessagesLocaleFromEnv(), kProgramLocale);
  return index;
}

std::vector<const City*> CityIndex::Search(std::string_view utf8Query, std::size_t max,
                                           SearchCost* cost) const {
  Words query;
  std::vector<Words> qualifiers;
  std::size_t start = 0;
  // "Madrid, ES" has 10 characters: the first pass takes 0 to 6, the second takes " ES" and sets
  // start to 11, which ends the loop. Using <= lets an empty text still make one pass.
  for (bool first = true; start <= utf8Query.size(); first = false) {
    const std::size_t comma = std::min(utf8Query.find(',', start), utf8Query.size());
    Words part = FoldWords(utf8Query.substr(start, comma - start));
    start = comma + 1;
    // The first part becomes the query even when empty, so ", Spain" does not promote the country
    // to a city name. Empty later parts, as after a trailing comma, are dropped.
    if (first) {
      query = std::move(part);
    } else if (!part.empty()) {
      qualifiers.push_back(std::move(part));
    }
  }
  return fImpl->Find(fCities, query, std::move(qualifiers), cityindex::NameIndex::Match::Prefix,
                     max, cost);
}

std::vector<const City*> CityIndex::SearchAddress(std::string_view utf8Query, std::size_t max,
                                                  SearchCost* cost) const {
  return MatchAddress(utf8Query, max, cost).Cities;
}

std::size_t CityIndex::NameCount() const { return fImpl->Names.size(); }

const City* CityIndex::Nearest(double lat, double lon) const {
  // Only finiteness is checked here, not the range of latitude and longitude; that is left to the
  // caller.
  if (fCities.empty() || !std::isfinite(lat) || !std::isfinite(lon)) return nullptr;
  const std::optional<uint32_t> index = fImpl->Points.Nearest(lat, lon);
  return index ? &fCities[*index] : nullptr;
}

}  // namespace geocode
