#include "geocode/CityIndex.h"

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
#include <utility>

#include "rtl/Utf8.h"

namespace geocode {

namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// ---------------------------------------------------------------------------------------------
// Folding.

// glib frees what it hands out with g_free.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GFree>;

// ASCII for the Latin letters that keep no accent once decomposed (ß, ø, æ, ł, ...), from glib's
// transliteration; empty where it has none, so that the letter is kept as it is.
class LatinAscii {
 public:
  static const std::string& Of(gunichar c) {
    static const LatinAscii table;
    if (c >= kLatinFirst && c < kLatinEnd) return table.fLatin[c - kLatinFirst];
    if (c >= kAdditionalFirst && c < kAdditionalEnd) {
      return table.fAdditional[c - kAdditionalFirst];
    }
    return table.fNone;
  }

 private:
  // Latin-1 Supplement up to the IPA Extensions (ə), and Latin Extended Additional.
  static constexpr gunichar kLatinFirst = 0x80, kLatinEnd = 0x2B0;
  static constexpr gunichar kAdditionalFirst = 0x1E00, kAdditionalEnd = 0x1F00;

  LatinAscii() {
    for (gunichar c = kLatinFirst; c < kLatinEnd; ++c) fLatin[c - kLatinFirst] = Translit(c);
    for (gunichar c = kAdditionalFirst; c < kAdditionalEnd; ++c) {
      fAdditional[c - kAdditionalFirst] = Translit(c);
    }
  }

  static std::string Translit(gunichar c) {
    // Letters of names in the data that glib leaves without a transliteration.
    switch (c) {
      case 0xD0:   // Ð
      case 0x110:  // Đ
      case 0x111:  // đ
        return "d";
      case 0x126:  // Ħ
      case 0x127:  // ħ
        return "h";
      case 0x131:  // ı
        return "i";
      case 0x18F:  // Ə
      case 0x1DD:  // ǝ
      case 0x259:  // ə
        return "e";
      default:
        break;
    }
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    const GPtr<gchar> ascii(g_str_to_ascii(utf8, "C"));
    std::string out(ascii ? ascii.get() : "");
    if (out.empty() || out.find('?') != std::string::npos) return {};
    for (char& ch : out) {
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (std::isalnum(static_cast<unsigned char>(ch)) == 0) return {};
    }
    return out;
  }

  std::array<std::string, kLatinEnd - kLatinFirst> fLatin;
  std::array<std::string, kAdditionalEnd - kAdditionalFirst> fAdditional;
  std::string fNone;
};

bool IsApostrophe(gunichar c) {
  return c == '\'' || c == '`' || c == 0x2018 || c == 0x2019 || c == 0x02BB || c == 0x02BC;
}

bool IsPureAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void FoldAscii(std::string_view s, std::vector<std::string>& words) {
  std::string word;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0) {
      word += static_cast<char>(std::tolower(u));
    } else if (!IsApostrophe(u) && !word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
}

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

// The language part of a locale name: "es_ES.UTF-8@euro" -> "es"; "" for C and POSIX.
std::string LanguageOf(const std::string& locale) {
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  return name.substr(0, name.find('_'));
}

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

// Codes people type for countries beside the ISO ones.
constexpr std::pair<const char*, const char*> kCountryAliases[] = {{"uk", "gb"}, {"usa", "us"}};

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

std::vector<std::string> FoldWords(std::string_view utf8) {
  std::vector<std::string> words;
  if (IsPureAscii(utf8)) {
    FoldAscii(utf8, words);
    return words;
  }
  // Case first (ß -> ss, İ -> i̇), then compatibility decomposition, whose marks are dropped.
  const std::string valid = rtl::EncodeUtf8(rtl::DecodeUtf8(utf8));
  const GPtr<gchar> folded(g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())));
  const GPtr<gchar> decomposed(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKD));
  if (!decomposed) return words;
  glong count = 0;
  const GPtr<gunichar> chars(g_utf8_to_ucs4_fast(decomposed.get(), -1, &count));
  std::string word;
  for (glong i = 0; i < count; ++i) {
    const gunichar c = chars.get()[i];
    if (c < 0x80) {
      if (std::isalnum(static_cast<int>(c)) != 0) {
        word += static_cast<char>(std::tolower(static_cast<int>(c)));
        continue;
      }
    } else if (g_unichar_ismark(c) != 0) {
      continue;
    } else if (g_unichar_isalnum(c) != 0) {
      const std::string& ascii = LatinAscii::Of(c);
      if (!ascii.empty()) {
        word += ascii;
      } else {
        char utf8Char[8] = {};
        word.append(utf8Char, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8Char)));
      }
      continue;
    }
    if (IsApostrophe(c)) continue;
    if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string MessagesLocaleFromEnv() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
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

  uint32_t RegionFor(std::unordered_map<std::string, uint32_t>& known, const std::string& key,
                     const std::string& english, const std::string& translated,
                     std::vector<std::string> codes) {
    auto [it, added] = known.try_emplace(key, static_cast<uint32_t>(Regions.size()));
    if (!added) return it->second;
    Region r;
    r.Names.push_back(FoldWords(english));
    Words t = FoldWords(translated);
    if (t != r.Names.front()) r.Names.push_back(std::move(t));
    r.Codes = std::move(codes);
    Regions.push_back(std::move(r));
    return it->second;
  }

  const std::string* WordsOf(const Name& n) const { return NameWords.data() + n.FirstWord; }

  // 0: the name is the query; 1: it starts with the query's words; 2: its words take the
  // query's in another order; -1: no match.
  int NameTier(const Name& n, const Words& query) const {
    const std::size_t k = query.size();
    if (k > n.WordCount) return -1;
    const std::string* w = WordsOf(n);
    bool inOrder = true;
    bool equal = k == n.WordCount;
    for (std::size_t i = 0; i < k && inOrder; ++i) {
      inOrder = StartsWith(w[i], query[i]);
      equal = equal && w[i] == query[i];
    }
    if (inOrder) return equal ? 0 : 1;
    return MatchesAnyOrder(query, w, n.WordCount, 0) ? 2 : -1;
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
  // names neither. `known` keeps each region's tier for each part (kUnknown until asked).
  static constexpr int kUnknown = -2;
  int QualifierTier(uint32_t city, const std::vector<Words>& parts, std::vector<int>& known) const {
    int worst = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      int best = -1;
      for (const uint32_t region : {CityState[city], CityCountry[city]}) {
        if (region == kNoRegion) continue;
        int& t = known[p * Regions.size() + region];
        if (t == kUnknown) t = RegionTier(Regions[region], parts[p]);
        if (t >= 0 && (best < 0 || t < best)) best = t;
      }
      if (best < 0) return -1;
      worst = std::max(worst, best);
    }
    return worst;
  }

  // Positions in WordOrder of the words that start with `prefix`.
  std::pair<std::size_t, std::size_t> PrefixRange(const std::string& prefix) const {
    const auto lo =
        std::lower_bound(WordOrder.begin(), WordOrder.end(), prefix,
                         [this](uint32_t w, const std::string& p) { return NameWords[w] < p; });
    const auto hi = std::partition_point(
        lo, WordOrder.end(), [&](uint32_t w) { return StartsWith(NameWords[w], prefix); });
    return {static_cast<std::size_t>(lo - WordOrder.begin()),
            static_cast<std::size_t>(hi - WordOrder.begin())};
  }
};

CityIndex::CityIndex(const std::string& locale) : fImpl(std::make_unique<Impl>()) {
  Impl& x = *fImpl;
  // The library's texts are glib strings, UTF-8 whatever the codeset of the user's locale.
  bind_textdomain_codeset("geonames", "UTF-8");
  // The library translates through gettext in the calling thread's locale: English under
  // "C", the user's language under theirs; the process's own locale is left alone.
  const Locale english(newlocale(LC_ALL_MASK, "C", nullptr));
  const std::string language = LanguageOf(locale);
  const Locale translated(
      language.empty() ? nullptr
                       : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), nullptr));
  if (translated.Get() != nullptr) fLanguage = language;

  const gint n = geonames_get_n_cities();
  fCities.reserve(static_cast<std::size_t>(std::max(n, 0)));
  std::unordered_map<std::string, uint32_t> regions;
  for (gint i = 0; i < n; ++i) {
    const CityPtr record(geonames_get_city(i));
    if (!record) continue;
    GeonamesCity* c = record.get();
    const bool knownLayout = std::strcmp(g_variant_get_type_string(c), kRecordLayout) == 0;
    City city;
    std::string name, state, country, code, admin1;
    {
      const ThreadLocale use(english.Get());
      name = Text(geonames_city_get_name(c));
      state = Text(geonames_city_get_state(c));
      country = Text(geonames_city_get_country(c));
      code = Text(geonames_city_get_country_code(c));
      city.TimeZone = Text(geonames_city_get_timezone(c));
      city.Population = geonames_city_get_population(c);
      city.Lat = geonames_city_get_latitude(c);
      city.Lon = geonames_city_get_longitude(c);
    }
    if (knownLayout) admin1 = RecordText(c, 2);
    std::string tName = name, tState = state, tCountry = country;
    if (translated.Get() != nullptr) {
      const ThreadLocale use(translated.Get());
      tName = Text(geonames_city_get_name(c));
      tState = Text(geonames_city_get_state(c));
      tCountry = Text(geonames_city_get_country(c));
    }
    if (tName != name) ++fTranslatedNames;

    const auto id = static_cast<uint32_t>(fCities.size());
    std::vector<Words> seen;
    x.AddNames(id, name, seen);
    x.AddNames(id, tName, seen);

    std::vector<std::string> countryCodes{AsciiLower(code)};
    for (const auto& [alias, iso] : kCountryAliases) {
      if (countryCodes[0] == iso) countryCodes.emplace_back(alias);
    }
    x.CityCountry.push_back(x.RegionFor(regions, code, country, tCountry, std::move(countryCodes)));
    std::vector<std::string> stateCodes;
    if (IsAlphaCode(admin1)) stateCodes.push_back(AsciiLower(admin1));
    // States are told apart by their country: "Distrito Federal" is in several.
    std::string stateKey = code;
    stateKey += '\x1f';
    stateKey += state;
    x.CityState.push_back(
        state.empty() ? Impl::kNoRegion
                      : x.RegionFor(regions, stateKey, state, tState, std::move(stateCodes)));

    city.EnglishName = rtl::DecodeUtf8(name);
    city.Name = rtl::DecodeUtf8(tName);
    city.State = rtl::DecodeUtf8(tState);
    city.Country = rtl::DecodeUtf8(tCountry);
    city.CountryCode = rtl::DecodeUtf8(code);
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
  static const CityIndex index(MessagesLocaleFromEnv());
  return index;
}

std::vector<const City*> CityIndex::Search(std::string_view utf8Query, std::size_t max) const {
  const Impl& x = *fImpl;
  std::vector<const City*> out;
  if (max == 0) return out;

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
  if (query.empty() || query.size() > x.MaxNameWords) return out;
  std::sort(qualifiers.begin(), qualifiers.end());
  qualifiers.erase(std::unique(qualifiers.begin(), qualifiers.end()), qualifiers.end());

  // Candidates come from the query word with the fewest names starting with it.
  std::pair<std::size_t, std::size_t> range{0, SIZE_MAX};
  for (const std::string& w : query) {
    const auto r = x.PrefixRange(w);
    if (r.second - r.first < range.second - range.first) range = r;
    if (range.first == range.second) return out;
  }
  // Each city by its best name: rank = name tier * 2 + qualifier tier, kNone when unmatched.
  constexpr uint8_t kNone = UINT8_MAX;
  std::vector<uint8_t> rank(fCities.size(), kNone);
  std::vector<int> regionTiers(qualifiers.size() * x.Regions.size(), Impl::kUnknown);
  std::vector<uint32_t> matched;
  for (std::size_t i = range.first; i < range.second; ++i) {
    const Impl::Name& name = x.Names[x.WordName[x.WordOrder[i]]];
    const int tier = x.NameTier(name, query);
    if (tier < 0) continue;
    const int qualifier = x.QualifierTier(name.City, qualifiers, regionTiers);
    if (qualifier < 0) continue;
    const auto r = static_cast<uint8_t>(tier * 2 + qualifier);
    uint8_t& best = rank[name.City];
    if (best == kNone) matched.push_back(name.City);
    best = std::min(best, r);
  }
  auto better = [&](uint32_t a, uint32_t b) {
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    if (fCities[a].Population != fCities[b].Population) {
      return fCities[a].Population > fCities[b].Population;
    }
    return a < b;
  };
  const std::size_t keep = std::min(max, matched.size());
  std::partial_sort(matched.begin(), matched.begin() + static_cast<std::ptrdiff_t>(keep),
                    matched.end(), better);
  for (std::size_t i = 0; i < keep; ++i) out.push_back(&fCities[matched[i]]);
  return out;
}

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
