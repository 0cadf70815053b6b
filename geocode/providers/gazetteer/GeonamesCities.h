#pragma once
// The cities of Debian's libgeonames (GeoNames data, CC BY 4.0; the library is GPL-3), read
// with their names, states and countries in English and in up to two other languages.
#include <string>
#include <vector>

#include "geocode/providers/gazetteer/index/Store.h"

namespace geocode::cityindex {

// The library's cities, in its order, with their names in English and in the languages of
// both locales (ReadLanguages); the process's locale is left as it is.
std::vector<gazetteer::BuiltinCity> ReadGeonamesCities(const std::string& locale,
                                                       const std::string& alsoLocale);

// States are told apart by their country: "Distrito Federal" is in several.
std::string StateKey(const std::string& code, const std::string& state);

}  // namespace geocode::cityindex
