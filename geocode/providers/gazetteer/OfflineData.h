#pragma once
// The offline provider's imported data (gazetteer/): the user's index, the built-in cities put
// into it on first use, and its hits written in the answer shape the gazetteer already uses.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/providers/gazetteer/index/Search.h"

namespace geocode {

class CityIndex;

// The searcher of the user's index (gazetteer::DefaultIndexPath()), with the built-in cities
// put in on the first call of a process that finds them missing; null when there is no folder
// for the data. A failure to write the cities leaves the index as it was.
gazetteer::Searcher* SharedOfflineSearcher();

// Puts the library's cities (CityIndex::ReadLibrary, read in `languages` as CityIndex::Languages
// gives them) into the index as the source "builtin" unless it has it: as entries, and as
// themselves for StoredCityIndex.
void SeedBuiltinCities(const std::filesystem::path& indexPath,
                       const std::vector<gazetteer::BuiltinCity>& cities,
                       const std::string& languages);

// An index of the built-in cities that answers `utf8Query` (and the nearest city to any point)
// as CityIndex(locale, alsoLocale) would, read from the index's copy of the cities: only those
// whose names have the query's words. Null when the index keeps no cities in `languages`.
std::unique_ptr<CityIndex> StoredCityIndex(gazetteer::Searcher& offline, std::string_view utf8Query,
                                           const std::string& languages);

// The built-in cities' answer (GazetteerAnswer) from the index's copy of them; nullopt when it
// keeps none in `languages`.
std::optional<std::string> StoredCitiesSearch(gazetteer::Searcher& offline,
                                              std::string_view utf8Query,
                                              const std::string& languages);
std::optional<std::string> StoredCitiesReverse(gazetteer::Searcher& offline, double lat, double lon,
                                               const std::string& languages);

// Whether these hits answer better than the built-in cities would: the best comes from
// imported data, and is finer than a settlement when part of the query went unmatched.
bool ImportedHitsAnswer(const std::vector<gazetteer::Hit>& hits);

// The answer text for these hits: the gazetteer's shape with geometry.location_type, the
// address components, and partial_match when part of the query was not matched; "source"
// credits each source of the hits.
std::string OfflineAnswer(const std::vector<gazetteer::Hit>& hits);

}  // namespace geocode
