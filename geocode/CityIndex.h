#pragma once
// The built-in gazetteer: the cities of Debian's libgeonames (GeoNames data, CC BY 4.0; the
// library is GPL-3), read once into an index of our own that finds a city by name, with
// "City, State or Country" and accents or case left out, and the nearest city to a point by
// great-circle distance. Neither look-up scans the cities: names go through a sorted list of
// their words, points through a k-d tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"

namespace geocode {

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

// Great-circle distance in kilometres on a sphere of the Earth's mean radius.
double GreatCircleKm(double lat1, double lon1, double lat2, double lon2);

// Case and accents folded away, split into words: "A Coruña" -> {"a", "coruna"},
// "Straße" -> {"strasse"}. Letters of other scripts are kept, case-folded. Apostrophes join
// ("N'Djamena" -> {"ndjamena"}); every other non-alphanumeric character separates words.
std::vector<std::string> FoldWords(std::string_view utf8);

// The locale whose language the names are given in: LC_ALL, else LC_MESSAGES, else LANG; an
// unset or empty variable is skipped ("es_ES.UTF-8"; "" when none is set).
std::string MessagesLocaleFromEnv();

class CityIndex {
 public:
  // Reads every city of the library, with names, states and countries also in the language of
  // `locale` ("es_ES.UTF-8") where the library translates them. An empty, "C" or "POSIX"
  // locale, or one not installed on the system, gives the English names only.
  explicit CityIndex(const std::string& locale);
  ~CityIndex();
  CityIndex(const CityIndex&) = delete;
  CityIndex& operator=(const CityIndex&) = delete;

  // The index for the user's locale (MessagesLocaleFromEnv), read on first use; safe to call
  // from any thread.
  static const CityIndex& Shared();

  // Cities whose name matches the part of `query` before the first comma, every word of it a
  // prefix of a different word of the name (the English name, the translation, or one side of
  // a "Donostia / San Sebastian" pair). Each further comma-separated part must name the city's
  // state or country: its code ("ES", "CA", "NY"), its name (English or translated), or its
  // words' prefixes ("Basque"; words of one or two letters only whole).
  // Best first: the name equal to the query, then the name starting with it, then the other
  // matches; within each, a qualifier matched whole before one matched by prefixes, then the
  // larger population. At most `max` cities; none for an empty query.
  std::vector<const City*> Search(std::string_view utf8Query, std::size_t max = 10) const;

  // The city nearest to the point by great-circle distance; null only for an index without
  // cities or a point that is not finite.
  const City* Nearest(double lat, double lon) const;

  const std::vector<City>& Cities() const { return fCities; }
  // Language of the translated names ("es"), or empty for English only.
  const std::string& Language() const { return fLanguage; }
  // How many cities have a translated name different from the English one.
  std::size_t TranslatedNames() const { return fTranslatedNames; }

 private:
  struct Impl;
  std::vector<City> fCities;
  std::string fLanguage;
  std::size_t fTranslatedNames = 0;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace geocode
