#pragma once
// The cities of Debian's libgeonames (GeoNames data, CC BY 4.0; the library is GPL-3), read
// with their names, states and countries in English and in up to two other languages.
#include <array>
#include <functional>
#include <string>

#include "geocode/providers/gazetteer/CityIndex.h"

namespace geocode::cityindex {

// One city as the library gives it. Each text in English, then in the locale's language, then
// in the also-locale's: the English one again where there is no translation.
struct CityRecord {
  City Place;  // time zone, population and coordinates; the names are left to the index
  std::array<std::string, 3> Name;
  std::array<std::string, 3> State;  // first-level division; may be empty
  std::array<std::string, 3> Country;
  std::string CountryCode;  // ISO 3166-1 alpha-2, as the library gives it
  std::string Admin1;       // the state's code ("CA", "NY") when the record holds it
  std::string StateKey;     // the state told apart by its country: "ES\x1fMadrid"
};

// The languages the names came in ("es"); empty where the locale is empty, "C", "POSIX" or not
// installed.
struct RecordLanguages {
  std::string Language;
  std::string AlsoLanguage;
};

// How many cities the library has.
std::size_t GeonamesCityCount();

// Calls `each` for every city of the library, in its order, with the texts in `locale`'s and
// `alsoLocale`'s languages as well (see CityIndex's constructor); the process's locale is left
// as it is.
RecordLanguages ReadGeonamesCities(const std::string& locale, const std::string& alsoLocale,
                                   const std::function<void(const CityRecord&)>& each);

}  // namespace geocode::cityindex
