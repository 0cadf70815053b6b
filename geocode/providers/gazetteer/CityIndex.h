#pragma once
// The built-in gazetteer: the cities of Debian's libgeonames (GeoNames data, CC BY 4.0; the
// library is GPL-3), read once into an index of our own that finds a city by name, with
// "City, State or Country" and accents or case left out, the city of a free-form address, and
// the nearest city to a point by great-circle distance. No look-up scans the cities: names go
// through a sorted list of their words, points through a k-d tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/providers/gazetteer/PointIndex.h"
#include "geocode/providers/gazetteer/index/Fold.h"
#include "geocode/providers/gazetteer/index/Store.h"
#include "rtl/UString.h"

namespace geocode {

namespace cityindex {
struct RegionTable;
}

struct City {
  rtl::UString Name;  // in the locale's language when there is a translation
  rtl::UString EnglishName;
  rtl::UString State;        // first-level division; may be empty
  rtl::UString Country;      // in the locale's language when there is a translation
  rtl::UString CountryCode;  // ISO 3166-1 alpha-2, upper case
  std::string TimeZone;      // "Europe/Madrid"; may be empty
  uint32_t Population = 0;
  double Lat = 0;
  double Lon = 0;
};

// The words names are matched by (gazetteer/Fold.h), shared with the offline index.
using gazetteer::FoldWords;

class CityIndex {
 public:
  // Reads every city of the library, with names, states and countries also in the language of
  // `locale` ("es_ES.UTF-8") where the library translates them. An empty, "C" or "POSIX"
  // locale, or one not installed on the system, gives the English names only.
  // The names in `alsoLocale`'s language are found too, though never shown; a locale not
  // installed is left out.
  explicit CityIndex(const std::string& locale, const std::string& alsoLocale = {});
  ~CityIndex();
  // An index of `cities` as ReadLibrary gives them (the offline index stores them so), where
  // `regions` holds, in the library's order, the first city of each state and country that
  // the address parts may name; `languages` is as Languages gives it. An index of only the
  // cities whose names have the words of a query answers that query as the whole one does.
  CityIndex(const std::vector<gazetteer::BuiltinCity>& regions,
            const std::vector<gazetteer::BuiltinCity>& cities, const std::string& languages);
  // The same with the regions read once (MakeRegions) and shared by many indexes.
  CityIndex(std::shared_ptr<const cityindex::RegionTable> regions,
            const std::vector<gazetteer::BuiltinCity>& cities, const std::string& languages);
  static std::shared_ptr<const cityindex::RegionTable> MakeRegions(
      const std::vector<gazetteer::BuiltinCity>& regions);
  CityIndex(const CityIndex&) = delete;
  CityIndex& operator=(const CityIndex&) = delete;

  // The library's cities with their names in English and in the languages of both locales.
  static std::vector<gazetteer::BuiltinCity> ReadLibrary(const std::string& locale,
                                                         const std::string& alsoLocale);
  // "language/alsoLanguage" as an index for these locales has them ("es/", "en/es", "/").
  static std::string Languages(const std::string& locale, const std::string& alsoLocale);
  // The parts of a query whose words a matching city's name has: the text before the first
  // comma, and each part MatchAddress tries. A city named by neither has a name word starting
  // with none of a part's words.
  static std::vector<std::vector<std::string>> QueryParts(std::string_view utf8Query);

  // The program speaks Spanish whatever the user's locale: its window, its default region.
  static constexpr const char* kProgramLocale = "es_ES.UTF-8";

  // The index for the user's locale (MessagesLocaleFromEnv, Settings.h) that also finds the Spanish
  // names (kProgramLocale), read once per process on first use; safe to call from any thread.
  static const CityIndex& Shared();

  // What a search looked at: a look-up through the index tries the names its rarest word
  // leads to, never every city.
  struct SearchCost {
    std::size_t NamesTried = 0;  // names whose words were set against the query's
  };

  // Cities whose name matches the part of `query` before the first comma, every word of it a
  // prefix of a different word of the name (the English name, the translation, or one side of
  // a "Donostia / San Sebastian" pair). Each further comma-separated part must name the city's
  // state or country: its code ("ES", "CA", "NY"), its name (English or translated), or its
  // words' prefixes ("Basque"; words of one or two letters only whole).
  // Best first: the name equal to the query, then the name starting with it, then the other
  // matches; within each, a qualifier matched whole before one matched by prefixes, then the
  // larger population. At most `max` cities; none for an empty query.
  std::vector<const City*> Search(std::string_view utf8Query, std::size_t max = 10,
                                  SearchCost* cost = nullptr) const;

  // Search for the whole text; when that finds nothing, the city of a free-form address
  // ("Calle Mayor 1, 28013 Madrid, España"). The text's parts (between commas, semicolons and
  // parentheses), each without a postcode of 4 or 5 digits at either end, are tried from the
  // last: the first that names a city by whole words gives the places, qualified by the later
  // parts that name a state or country whole (by code or name); the other later parts are
  // streets or districts and left out. A part naming a state or a country's code, or made of
  // words of one or two letters only, stands for a city only by the city's whole name
  // ("Madrid"; no "Texas City" for "Texas", no "A Coruña" for "A"); one naming a country, for
  // a city there whose name starts with it ("Luxembourg", "Mexico City"; not the "Mexico" of
  // the Philippines). The part before the city's names the place instead when it is a city in
  // that state, or in the city's own ("Alcalá de Henares, Madrid"; "Dos Hermanas, Sevilla", as
  // provinces are named after their chief city). Only the last 8 parts are tried.
  std::vector<const City*> SearchAddress(std::string_view utf8Query, std::size_t max = 10,
                                         SearchCost* cost = nullptr) const;

  // SearchAddress's cities, and whether they stand for only part of the text: a street, a
  // district, a postcode or a part before the last 8 was left out to find them ("Calle Mayor 5,
  // 28013 Madrid"). A match of the whole text, or of parts that are each the city or a state or
  // country it lies in ("Madrid (España)"), is not partial; neither is finding nothing.
  struct AddressMatch {
    std::vector<const City*> Cities;
    bool Partial = false;
  };
  AddressMatch MatchAddress(std::string_view utf8Query, std::size_t max = 10,
                            SearchCost* cost = nullptr) const;

  // The city nearest to the point by great-circle distance; null only for an index without
  // cities or a point that is not finite.
  const City* Nearest(double lat, double lon) const;

  const std::vector<City>& Cities() const { return fCities; }
  // How many names the cities go by, translations and each side of a pair included.
  std::size_t NameCount() const;
  // Language of the translated names ("es"), or empty for English only.
  const std::string& Language() const { return fLanguage; }
  // Language of the names only found (alsoLocale's), or empty when there are none besides.
  const std::string& AlsoLanguage() const { return fAlsoLanguage; }
  // How many cities have a translated name different from the English one.
  std::size_t TranslatedNames() const { return fTranslatedNames; }

 private:
  struct Impl;
  std::vector<City> fCities;
  std::string fLanguage;
  std::string fAlsoLanguage;
  std::size_t fTranslatedNames = 0;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace geocode
