#include "geocode/providers/gazetteer/CityIndex.h"

#include <geonames.h>
#include <libintl.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nanoflann.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "geocode/Settings.h"
#include "rtl/Utf8.h"

namespace geocode {

namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// ---------------------------------------------------------------------------------------------
// Reading the library.

// The thread's locale for the life of the object; the process's stays as it is.
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t l) : fPrevious(uselocale(l)) {}
  ~ThreadLocale() { uselocale(fPrevious); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t fPrevious;
};

class Locale {
 public:
  explicit Locale(locale_t l) : fLocale(l) {}
  ~Locale() {
    if (fLocale != nullptr) freelocale(fLocale);
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  locale_t Get() const { return fLocale; }

 private:
  locale_t fLocale;
};

struct CityFree {
  void operator()(GeonamesCity* c) const { geonames_city_free(c); }
};
using CityPtr = std::unique_ptr<GeonamesCity, CityFree>;

std::string Text(const gchar* s) { return s != nullptr ? std::string(s) : std::string(); }

// The library's record of a city is the tuple (id, name, admin1 code, state, country code,
// country, time zone, population, latitude, longitude). Its functions give all but the id and
// the admin1 code; the admin1 code ("CA", "NY" for the states of the United States) is read
// from the record when it has that layout, and left out when it does not.
constexpr const char* kRecordLayout = "(sssssssudd)";

std::string RecordText(GeonamesCity* c, gsize child) {
  GVariant* v = g_variant_get_child_value(c, child);
  std::string out = Text(g_variant_get_string(v, nullptr));
  g_variant_unref(v);
  return out;
}

bool IsAlphaCode(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
}

std::string AsciiLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using Words = std::vector<std::string>;

bool StartsWith(const std::string& word, const std::string& prefix) {
  return word.starts_with(prefix);
}

// Whether each query word can be given a different word of `name` that it is a prefix of
// (whole words only for query words of at most `wholeUpTo` characters).
bool MatchesAnyOrder(const Words& query, const std::string* name, std::size_t nameCount,
                     std::size_t wholeUpTo) {
  const std::size_t k = query.size();
  if (k > nameCount || nameCount > 64) return false;
  auto fits = [&](std::size_t q, std::size_t w) {
    return query[q].size() <= wholeUpTo ? name[w] == query[q] : StartsWith(name[w], query[q]);
  };
  // Augmenting paths (Kuhn): names have a handful of words, so this stays tiny.
  std::array<int, 64> owner{};
  owner.fill(-1);
  for (std::size_t q = 0; q < k; ++q) {
    uint64_t seen = 0;
    auto augment = [&](auto&& self, std::size_t qi) -> bool {
      for (std::size_t w = 0; w < nameCount; ++w) {
        const uint64_t bit = uint64_t{1} << w;
        if ((seen & bit) != 0 || !fits(qi, w)) continue;
        seen |= bit;
        if (owner[w] < 0 || self(self, static_cast<std::size_t>(owner[w]))) {
          owner[w] = static_cast<int>(qi);
          return true;
        }
      }
      return false;
    };
    if (!augment(augment, q)) return false;
  }
  return true;
}

std::string Joined(const Words& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool IsPostcode(const std::string& word) {
  return (word.size() == 4 || word.size() == 5) &&
         std::all_of(word.begin(), word.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The folded parts of a free-form address, each without the postcode at either end
// ("28013 Madrid" and "Madrid 28013" -> {"madrid"}), the empty ones left out. `droppedPostcode`
// tells whether a postcode was taken away.
std::vector<Words> AddressParts(std::string_view utf8, bool& droppedPostcode) {
  droppedPostcode = false;
  std::vector<Words> parts;
  std::size_t start = 0;
  while (start <= utf8.size()) {
    const std::size_t end = std::min(utf8.find_first_of(",;()", start), utf8.size());
    Words part = FoldWords(utf8.substr(start, end - start));
    start = end + 1;

    const std::size_t words = part.size();
    while (!part.empty() && IsPostcode(part.back())) part.pop_back();
    const auto lead =
        std::find_if(part.begin(), part.end(), [](const std::string& w) { return !IsPostcode(w); });
    part.erase(part.begin(), lead);
    droppedPostcode = droppedPostcode || part.size() != words;
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

// Codes people type for countries beside the ISO ones.
constexpr std::pair<const char*, const char*> kCountryAliases[] = {{"uk", "gb"}, {"usa", "us"}};

// States are told apart by their country: "Distrito Federal" is in several.
std::string StateKey(const std::string& code, const std::string& state) {
  return code + '\x1f' + state;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

double GreatCircleKm(double lat1, double lon1, double lat2, double lon2) {
  const double dLat = Radians(lat2 - lat1);
  const double dLon = Radians(lon2 - lon1);
  const double s1 = std::sin(dLat / 2);
  const double s2 = std::sin(dLon / 2);
  const double a = s1 * s1 + std::cos(Radians(lat1)) * std::cos(Radians(lat2)) * s2 * s2;
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

// ---------------------------------------------------------------------------------------------

struct CityIndex::Impl {
  // One way of naming a city: its English name, its translation, or one side of a pair.
  struct Name {
    uint32_t City;
    uint32_t FirstWord;
    uint32_t WordCount;
  };
  // A state or a country, as the part after a comma may name it.
  struct Region {
    std::vector<Words> Names;
    std::vector<std::string> Codes;  // folded
  };

  std::vector<Name> Names;
  std::vector<std::string> NameWords;  // the names' words, each name's together
  std::vector<uint32_t> WordOrder;     // positions in NameWords, sorted by word
  std::vector<uint32_t> WordName;      // the name each word of NameWords belongs to
  std::size_t MaxNameWords = 0;

  std::vector<Region> Regions;
  // Every region's codes and names, words joined; the countries' also on their own, and their
  // names alone.
  std::unordered_set<std::string> RegionKeys, CountryKeys, CountryNameKeys;
  std::vector<uint32_t> CityState;    // per city: its state's region, or kNoRegion
  std::vector<uint32_t> CityCountry;  // per city: its country's region
  static constexpr uint32_t kNoRegion = UINT32_MAX;

  // Points on the unit sphere: the nearest by straight-line distance is the nearest by
  // great-circle distance, at the poles and across the antimeridian alike.
  struct Cloud {
    std::vector<std::array<double, 3>> Points;
    std::size_t kdtree_get_point_count() const { return Points.size(); }
    double kdtree_get_pt(uint32_t idx, std::size_t dim) const { return Points[idx][dim]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
      return false;
    }
  };
  using Tree =
      nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3>;
  Cloud Points;
  std::unique_ptr<Tree> Spatial;

  void AddName(uint32_t city, const Words& words, std::vector<Words>& seen) {
    if (words.empty() || std::find(seen.begin(), seen.end(), words) != seen.end()) return;
    seen.push_back(words);
    const auto id = static_cast<uint32_t>(Names.size());
    Names.push_back(
        {city, static_cast<uint32_t>(NameWords.size()), static_cast<uint32_t>(words.size())});
    for (const std::string& w : words) {
      NameWords.push_back(w);
      WordName.push_back(id);
    }
    MaxNameWords = std::max(MaxNameWords, words.size());
  }

  // The name, and each side of "Donostia / San Sebastian" on its own.
  void AddNames(uint32_t city, const std::string& utf8, std::vector<Words>& seen) {
    AddName(city, FoldWords(utf8), seen);
    if (utf8.find('/') == std::string::npos) return;
    std::size_t start = 0;
    while (start <= utf8.size()) {
      const std::size_t end = std::min(utf8.find('/', start), utf8.size());
      AddName(city, FoldWords(std::string_view(utf8).substr(start, end - start)), seen);
      start = end + 1;
    }
  }

  // `names`: the English one first, then the translations.
  uint32_t RegionFor(std::unordered_map<std::string, uint32_t>& known, const std::string& key,
                     std::initializer_list<const std::string*> names,
                     std::vector<std::string> codes, bool country) {
    auto [it, added] = known.try_emplace(key, static_cast<uint32_t>(Regions.size()));
    if (!added) return it->second;
    Region r;
    for (const std::string* name : names) {
      Words folded = FoldWords(*name);
      if (std::find(r.Names.begin(), r.Names.end(), folded) != r.Names.end()) continue;
      RegionKeys.insert(Joined(folded));
      if (country) {
        CountryKeys.insert(Joined(folded));
        CountryNameKeys.insert(Joined(folded));
      }
      r.Names.push_back(std::move(folded));
    }
    RegionKeys.insert(codes.begin(), codes.end());
    if (country) CountryKeys.insert(codes.begin(), codes.end());
    r.Codes = std::move(codes);
    Regions.push_back(std::move(r));
    return it->second;
  }

  // Whether the part names a state or country whole, by a code or a name.
  bool NamesRegion(const Words& part) const { return RegionKeys.contains(Joined(part)); }
  bool NamesCountry(const Words& part) const { return CountryKeys.contains(Joined(part)); }
  bool NamesCountryByName(const Words& part) const {
    return CountryNameKeys.contains(Joined(part));
  }

  const std::string* WordsOf(const Name& n) const { return NameWords.data() + n.FirstWord; }

  // How a query word matches a word of a name.
  enum class Match {
    Prefix,        // it starts the name's word
    WholeWord,     // it is the name's word
    LeadingWords,  // as WholeWord, and the query's words are the name's first ones in order
    WholeName,     // as WholeWord, and the query is the whole name
  };

  // 0: the name is the query; 1: it starts with the query's words; 2: its words take the
  // query's in another order; -1: no match.
  int NameTier(const Name& n, const Words& query, Match match) const {
    const std::size_t k = query.size();
    if (k > n.WordCount) return -1;
    const std::string* w = WordsOf(n);
    bool inOrder = true;
    bool equal = k == n.WordCount;
    for (std::size_t i = 0; i < k && inOrder; ++i) {
      inOrder = match == Match::Prefix ? StartsWith(w[i], query[i]) : w[i] == query[i];
      equal = equal && w[i] == query[i];
    }
    if (inOrder) return equal ? 0 : match == Match::WholeName ? -1 : 1;
    if (match == Match::WholeName || match == Match::LeadingWords) return -1;
    return MatchesAnyOrder(query, w, n.WordCount, match == Match::Prefix ? 0 : SIZE_MAX) ? 2 : -1;
  }

  // 0: the part names the region whole (a code or a name); 1: by prefixes of a name's words;
  // -1: not at all.
  static int RegionTier(const Region& r, const Words& part) {
    if (part.size() == 1 && std::find(r.Codes.begin(), r.Codes.end(), part[0]) != r.Codes.end()) {
      return 0;
    }
    for (const Words& name : r.Names) {
      if (name == part) return 0;
    }
    for (const Words& name : r.Names) {
      if (MatchesAnyOrder(part, name.data(), name.size(), 2)) return 1;
    }
    return -1;
  }

  // The worst of the parts' best tiers over the city's state and country; -1 when a part
  // names neither. `known` keeps each region's tier for each part, for the regions asked about.
  int QualifierTier(uint32_t city, const std::vector<Words>& parts,
                    std::unordered_map<std::size_t, int>& known) const {
    int worst = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      int best = -1;
      for (const uint32_t region : {CityState[city], CityCountry[city]}) {
        if (region == kNoRegion) continue;
        const auto [it, added] = known.try_emplace(p * Regions.size() + region);
        if (added) it->second = RegionTier(Regions[region], parts[p]);
        const int t = it->second;
        if (t >= 0 && (best < 0 || t < best)) best = t;
      }
      if (best < 0) return -1;
      worst = std::max(worst, best);
    }
    return worst;
  }

  // Positions in WordOrder of the words that start with `prefix`, or only those equal to it.
  std::pair<std::size_t, std::size_t> WordRange(const std::string& prefix, bool whole) const {
    const auto lo =
        std::lower_bound(WordOrder.begin(), WordOrder.end(), prefix,
                         [this](uint32_t w, const std::string& p) { return NameWords[w] < p; });
    const auto hi = std::partition_point(lo, WordOrder.end(), [&](uint32_t w) {
      return whole ? NameWords[w] == prefix : StartsWith(NameWords[w], prefix);
    });
    return {static_cast<std::size_t>(lo - WordOrder.begin()),
            static_cast<std::size_t>(hi - WordOrder.begin())};
  }

  // The cities named by `query` in the state or country each qualifier names, best first.
  // Its work is that of the names the rarest query word leads to, whatever the number of cities.
  std::vector<const City*> Find(const std::vector<City>& cities, const Words& query,
                                std::vector<Words> qualifiers, Match match, std::size_t max,
                                SearchCost* cost) const;
};

std::vector<const City*> CityIndex::Impl::Find(const std::vector<City>& cities, const Words& query,
                                               std::vector<Words> qualifiers, Match match,
                                               std::size_t max, SearchCost* cost) const {
  std::vector<const City*> out;
  if (max == 0 || query.empty() || query.size() > MaxNameWords) return out;
  std::sort(qualifiers.begin(), qualifiers.end());
  qualifiers.erase(std::unique(qualifiers.begin(), qualifiers.end()), qualifiers.end());

  // Candidates come from the query word with the fewest names starting with it.
  std::pair<std::size_t, std::size_t> range{0, SIZE_MAX};
  for (const std::string& w : query) {
    const auto r = WordRange(w, match != Match::Prefix);
    if (r.second - r.first < range.second - range.first) range = r;
    if (range.first == range.second) return out;
  }
  if (cost != nullptr) cost->NamesTried += range.second - range.first;
  // Each matching name as (rank, city), rank = name tier * 2 + qualifier tier; a city keeps
  // its best.
  std::unordered_map<std::size_t, int> regionTiers;
  std::vector<std::pair<int, uint32_t>> matched;
  for (std::size_t i = range.first; i < range.second; ++i) {
    const Name& name = Names[WordName[WordOrder[i]]];
    const int tier = NameTier(name, query, match);
    if (tier < 0) continue;
    const int qualifier = QualifierTier(name.City, qualifiers, regionTiers);
    if (qualifier < 0) continue;
    matched.emplace_back(tier * 2 + qualifier, name.City);
  }
  std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  matched.erase(std::unique(matched.begin(), matched.end(),
                            [](const auto& a, const auto& b) { return a.second == b.second; }),
                matched.end());
  auto better = [&](const std::pair<int, uint32_t>& a, const std::pair<int, uint32_t>& b) {
    if (a.first != b.first) return a.first < b.first;
    if (cities[a.second].Population != cities[b.second].Population) {
      return cities[a.second].Population > cities[b.second].Population;
    }
    return a.second < b.second;
  };
  const std::size_t keep = std::min(max, matched.size());
  std::partial_sort(matched.begin(), matched.begin() + static_cast<std::ptrdiff_t>(keep),
                    matched.end(), better);
  for (std::size_t i = 0; i < keep; ++i) out.push_back(&cities[matched[i].second]);
  return out;
}

namespace {

// The languages the library's names are read in for these locales, as CityIndex takes them.
std::pair<std::string, std::string> ReadLanguages(const std::string& locale,
                                                  const std::string& alsoLocale) {
  std::pair<std::string, std::string> out;
  const std::string language = LocaleLanguage(locale);
  if (!language.empty()) {
    const Locale l(newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), nullptr));
    if (l.Get() != nullptr) out.first = language;
  }
  const std::string also = LocaleLanguage(alsoLocale);
  if (!also.empty() && also != out.first) {
    const Locale l(newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, alsoLocale.c_str(), nullptr));
    if (l.Get() != nullptr) out.second = also;
  }
  return out;
}

}  // namespace

std::string CityIndex::Languages(const std::string& locale, const std::string& alsoLocale) {
  const auto [language, also] = ReadLanguages(locale, alsoLocale);
  return language + "/" + also;
}

std::vector<gazetteer::BuiltinCity> CityIndex::ReadLibrary(const std::string& locale,
                                                           const std::string& alsoLocale) {
  std::vector<gazetteer::BuiltinCity> out;
  // The library's texts are glib strings, UTF-8 whatever the codeset of the user's locale.
  bind_textdomain_codeset("geonames", "UTF-8");
  // The library translates through gettext in the calling thread's locale: English under
  // "C", the user's language under theirs; the process's own locale is left alone.
  const Locale english(newlocale(LC_ALL_MASK, "C", nullptr));
  const auto [language, alsoLanguage] = ReadLanguages(locale, alsoLocale);
  const Locale translated(
      language.empty() ? nullptr
                       : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), nullptr));
  const Locale also(alsoLanguage.empty()
                        ? nullptr
                        : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, alsoLocale.c_str(), nullptr));
  const std::array<locale_t, 2> locales{translated.Get(), also.Get()};
  std::unordered_map<std::string, std::array<std::string, 2>> regionTexts;

  const gint n = geonames_get_n_cities();
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (gint i = 0; i < n; ++i) {
    const CityPtr record(geonames_get_city(i));
    if (!record) continue;
    GeonamesCity* c = record.get();
    const bool knownLayout = std::strcmp(g_variant_get_type_string(c), kRecordLayout) == 0;
    gazetteer::BuiltinCity city;
    {
      const ThreadLocale use(english.Get());
      city.name = Text(geonames_city_get_name(c));
      city.state = Text(geonames_city_get_state(c));
      city.country = Text(geonames_city_get_country(c));
      city.code = Text(geonames_city_get_country_code(c));
      city.timezone = Text(geonames_city_get_timezone(c));
      city.population = geonames_city_get_population(c);
      city.lat = geonames_city_get_latitude(c);
      city.lon = geonames_city_get_longitude(c);
    }
    if (knownLayout) city.admin1 = RecordText(c, 2);
    const auto inEach = [&](const std::string& inEnglish, auto get) {
      std::array<std::string, 2> texts{inEnglish, inEnglish};
      for (std::size_t k = 0; k < texts.size(); ++k) {
        if (locales[k] == nullptr) continue;
        const ThreadLocale use(locales[k]);
        texts[k] = Text(get(c));
      }
      return texts;
    };
    // Each state and country is translated once: the library asks gettext for every call.
    const auto regionInEach = [&](const std::string& key, const std::string& inEnglish,
                                  auto get) -> const std::array<std::string, 2>& {
      auto [it, added] = regionTexts.try_emplace(key);
      if (added) it->second = inEach(inEnglish, get);
      return it->second;
    };
    const auto [tName, aName] = inEach(city.name, &geonames_city_get_name);
    const auto& [tState, aState] =
        regionInEach(StateKey(city.code, city.state), city.state, &geonames_city_get_state);
    const auto& [tCountry, aCountry] =
        regionInEach(city.code, city.country, &geonames_city_get_country);
    city.tName = tName;
    city.aName = aName;
    city.tState = tState;
    city.aState = aState;
    city.tCountry = tCountry;
    city.aCountry = aCountry;
    city.ordinal = static_cast<int64_t>(out.size());
    out.push_back(std::move(city));
  }
  return out;
}

CityIndex::CityIndex(const std::string& locale, const std::string& alsoLocale)
    : CityIndex({}, ReadLibrary(locale, alsoLocale), Languages(locale, alsoLocale)) {}

CityIndex::CityIndex(const std::vector<gazetteer::BuiltinCity>& regions,
                     const std::vector<gazetteer::BuiltinCity>& cities,
                     const std::string& languages)
    : fImpl(std::make_unique<Impl>()) {
  Impl& x = *fImpl;
  const std::size_t slash = std::min(languages.find('/'), languages.size());
  fLanguage = languages.substr(0, slash);
  fAlsoLanguage = slash < languages.size() ? languages.substr(slash + 1) : std::string();
  std::unordered_map<std::string, uint32_t> known;
  // The country's region, and the state's or kNoRegion; the first city of each names it.
  const auto regionsOf = [&](const gazetteer::BuiltinCity& c) {
    std::vector<std::string> countryCodes{AsciiLower(c.code)};
    for (const auto& [alias, iso] : kCountryAliases) {
      if (countryCodes[0] == iso) countryCodes.emplace_back(alias);
    }
    const uint32_t country = x.RegionFor(known, c.code, {&c.country, &c.tCountry, &c.aCountry},
                                         std::move(countryCodes), true);
    std::vector<std::string> stateCodes;
    if (IsAlphaCode(c.admin1)) stateCodes.push_back(AsciiLower(c.admin1));
    const uint32_t state = c.state.empty() ? Impl::kNoRegion
                                           : x.RegionFor(known, StateKey(c.code, c.state),
                                                         {&c.state, &c.tState, &c.aState},
                                                         std::move(stateCodes), false);
    return std::make_pair(country, state);
  };
  for (const gazetteer::BuiltinCity& r : regions) regionsOf(r);

  fCities.reserve(cities.size());
  for (const gazetteer::BuiltinCity& c : cities) {
    if (c.tName != c.name) ++fTranslatedNames;
    const auto id = static_cast<uint32_t>(fCities.size());
    std::vector<Words> seen;
    x.AddNames(id, c.name, seen);
    x.AddNames(id, c.tName, seen);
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
    const double lat = Radians(city.Lat), lon = Radians(city.Lon);
    x.Points.Points.push_back(
        {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)});
    fCities.push_back(std::move(city));
  }

  x.WordOrder.resize(x.NameWords.size());
  for (std::size_t i = 0; i < x.WordOrder.size(); ++i) x.WordOrder[i] = static_cast<uint32_t>(i);
  std::sort(x.WordOrder.begin(), x.WordOrder.end(),
            [&x](uint32_t a, uint32_t b) { return x.NameWords[a] < x.NameWords[b]; });
  x.Spatial =
      std::make_unique<Impl::Tree>(3, x.Points, nanoflann::KDTreeSingleIndexAdaptorParams(10));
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
  return fImpl->Find(fCities, query, std::move(qualifiers), Impl::Match::Prefix, max, cost);
}

std::vector<const City*> CityIndex::SearchAddress(std::string_view utf8Query, std::size_t max,
                                                  SearchCost* cost) const {
  return MatchAddress(utf8Query, max, cost).Cities;
}

CityIndex::AddressMatch CityIndex::MatchAddress(std::string_view utf8Query, std::size_t max,
                                                SearchCost* cost) const {
  AddressMatch m;
  m.Cities = Search(utf8Query, max, cost);
  if (!m.Cities.empty() || max == 0) return m;
  std::vector<const City*>& out = m.Cities;
  const Impl& x = *fImpl;
  // Addresses run from the street to the country: the city is among the last parts.
  constexpr std::size_t kMaxParts = 8;
  bool droppedPostcode = false;
  std::vector<Words> parts = AddressParts(utf8Query, droppedPostcode);
  m.Partial = droppedPostcode;
  if (parts.size() > kMaxParts) {
    parts.erase(parts.begin(), parts.end() - static_cast<std::ptrdiff_t>(kMaxParts));
    m.Partial = true;
  }
  // A part that names a state or a country's code ("Texas", "ES"), or has only words of one or
  // two letters ("A", "de la"), stands for a city only by the city's whole name ("Madrid"; no
  // "Texas City", no "A Coruña"). One that names a country stands for a city of that country
  // whose name starts with it ("Luxembourg", "Mexico City"; not the Mexico of the Philippines).
  std::vector<bool> region(parts.size());
  std::vector<Impl::Match> match(parts.size(), Impl::Match::WholeWord);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    region[i] = x.NamesRegion(parts[i]);
    const bool short2 = std::all_of(parts[i].begin(), parts[i].end(),
                                    [](const std::string& w) { return w.size() <= 2; });
    if (!short2 && x.NamesCountryByName(parts[i])) {
      match[i] = Impl::Match::LeadingWords;
    } else if (short2 || region[i]) {
      match[i] = Impl::Match::WholeName;
    }
  }
  const auto find = [&](std::size_t i, std::size_t most) {
    std::vector<Words> qualifiers;
    if (x.NamesCountry(parts[i])) qualifiers.push_back(parts[i]);
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      if (region[j]) qualifiers.push_back(parts[j]);
    }
    return x.Find(fCities, parts[i], std::move(qualifiers), match[i], most, cost);
  };
  // A city's state, or its country when it has none.
  const auto area = [&](const City* c) {
    const auto id = static_cast<std::size_t>(c - fCities.data());
    return x.CityState[id] != Impl::kNoRegion ? x.CityState[id] : x.CityCountry[id];
  };
  for (std::size_t i = parts.size(); i-- > 0;) {
    out = find(i, max);
    if (out.empty()) continue;
    // Left out: the parts after the city's that name no state or country of it (streets,
    // districts), and below those before the city's that the walk back does not take.
    for (std::size_t j = i + 1; j < parts.size(); ++j) m.Partial = m.Partial || !region[j];
    // "Dos Hermanas, Sevilla" and "Santiago de Compostela, A Coruña": a province is named by
    // its chief city, so the part before it names the place when it is a city of that state.
    for (; i > 0; --i) {
      // All of the earlier part's cities when they are to be filtered by area, else the best.
      const bool filtered = !region[i];
      std::vector<const City*> before = find(i - 1, filtered ? SIZE_MAX : max);
      if (filtered) {
        std::vector<uint32_t> areas(out.size());
        std::transform(out.begin(), out.end(), areas.begin(), area);
        std::erase_if(before, [&](const City* c) {
          return std::find(areas.begin(), areas.end(), area(c)) == areas.end();
        });
      }
      if (before.empty()) break;
      if (before.size() > max) before.resize(max);
      out = std::move(before);
    }
    m.Partial = m.Partial || i > 0;
    break;
  }
  if (out.empty()) m.Partial = false;
  return m;
}

std::vector<std::vector<std::string>> CityIndex::QueryParts(std::string_view utf8Query) {
  std::vector<Words> parts;
  Words first = FoldWords(utf8Query.substr(0, std::min(utf8Query.find(','), utf8Query.size())));
  if (!first.empty()) parts.push_back(std::move(first));
  bool droppedPostcode = false;
  std::vector<Words> address = AddressParts(utf8Query, droppedPostcode);
  constexpr std::size_t kMaxParts = 8;
  const std::size_t skip = address.size() > kMaxParts ? address.size() - kMaxParts : 0;
  parts.insert(parts.end(),
               std::make_move_iterator(address.begin() + static_cast<std::ptrdiff_t>(skip)),
               std::make_move_iterator(address.end()));
  return parts;
}

std::size_t CityIndex::NameCount() const { return fImpl->Names.size(); }

const City* CityIndex::Nearest(double lat, double lon) const {
  if (fCities.empty() || !std::isfinite(lat) || !std::isfinite(lon)) return nullptr;
  const double la = Radians(lat), lo = Radians(lon);
  const std::array<double, 3> p{std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo),
                                std::sin(la)};
  uint32_t index = 0;
  double distance = 0;
  if (fImpl->Spatial->knnSearch(p.data(), 1, &index, &distance) == 0) return nullptr;
  return &fCities[index];
}

}  // namespace geocode
