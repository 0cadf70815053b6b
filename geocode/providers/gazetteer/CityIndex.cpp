#include "geocode/providers/gazetteer/CityIndex.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include "geocode/Settings.h"
#include "geocode/providers/gazetteer/CityIndexImpl.h"
#include "geocode/providers/gazetteer/GeonamesCities.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

using cityindex::Words;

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

CityIndex::CityIndex(const std::string& locale, const std::string& alsoLocale)
    : fImpl(std::make_unique<Impl>()) {
  Impl& x = *fImpl;
  fCities.reserve(cityindex::GeonamesCityCount());
  std::unordered_map<std::string, uint32_t> regions;
  const cityindex::RecordLanguages languages =
      cityindex::ReadGeonamesCities(locale, alsoLocale, [&](const cityindex::CityRecord& r) {
        const auto& [name, tName, aName] = r.Name;
        const auto& [state, tState, aState] = r.State;
        const auto& [country, tCountry, aCountry] = r.Country;
        const std::string& code = r.CountryCode;
        if (tName != name) ++fTranslatedNames;

        const auto id = static_cast<uint32_t>(fCities.size());
        std::vector<Words> seen;
        x.AddNames(id, name, seen);
        x.AddNames(id, tName, seen);
        x.AddNames(id, aName, seen);

        std::vector<std::string> countryCodes{AsciiLower(code)};
        for (const auto& [alias, iso] : kCountryAliases) {
          if (countryCodes[0] == iso) countryCodes.emplace_back(alias);
        }
        x.CityCountry.push_back(x.RegionFor(regions, code, {&country, &tCountry, &aCountry},
                                            std::move(countryCodes), true));
        std::vector<std::string> stateCodes;
        if (IsAlphaCode(r.Admin1)) stateCodes.push_back(AsciiLower(r.Admin1));
        x.CityState.push_back(state.empty()
                                  ? Impl::kNoRegion
                                  : x.RegionFor(regions, r.StateKey, {&state, &tState, &aState},
                                                std::move(stateCodes), false));

        City city = r.Place;
        city.EnglishName = rtl::DecodeUtf8(name);
        city.Name = rtl::DecodeUtf8(tName);
        city.State = rtl::DecodeUtf8(tState);
        city.Country = rtl::DecodeUtf8(tCountry);
        city.CountryCode = rtl::DecodeUtf8(code);
        x.Points.Add(city.Lat, city.Lon);
        fCities.push_back(std::move(city));
      });
  fLanguage = languages.Language;
  fAlsoLanguage = languages.AlsoLanguage;
  x.Finish();
  x.Points.Build();
}

CityIndex::~CityIndex() = default;

const CityIndex& CityIndex::Shared() {
  static const CityIndex index(MessagesLocaleFromEnv(), kProgramLocale);
  return index;
}

std::vector<const City*> CityIndex::Search(std::string_view utf8Query, std::size_t max,
                                           SearchCost* cost) const {
  Words query;
  std::vector<Words> qualifiers;
  std::size_t start = 0;
  for (bool first = true; start <= utf8Query.size(); first = false) {
    const std::size_t comma = std::min(utf8Query.find(',', start), utf8Query.size());
    Words part = FoldWords(utf8Query.substr(start, comma - start));
    start = comma + 1;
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
  if (fCities.empty() || !std::isfinite(lat) || !std::isfinite(lon)) return nullptr;
  const std::optional<uint32_t> index = fImpl->Points.Nearest(lat, lon);
  return index ? &fCities[*index] : nullptr;
}

}  // namespace geocode
