#pragma once
// The offline provider's imported data (gazetteer/): the user's index, the built-in cities put
// into it on first use, and its hits written in the answer shape the gazetteer already uses.
#include <filesystem>
#include <string>
#include <vector>

#include "geocode/providers/gazetteer/index/Search.h"

namespace geocode {

class CityIndex;

// The searcher of the user's index (gazetteer::DefaultIndexPath()), with the built-in cities
// put in on the first call of a process that finds them missing; null when there is no folder
// for the data. A failure to write the cities leaves the index as it was.
gazetteer::Searcher* SharedOfflineSearcher();

// Puts the cities of `cities` into the index as the source "builtin" unless it has it.
void SeedBuiltinCities(const std::filesystem::path& indexPath, const CityIndex& cities);

// Whether these hits answer better than the built-in cities would: the best comes from
// imported data, and is finer than a settlement when part of the query went unmatched.
bool ImportedHitsAnswer(const std::vector<gazetteer::Hit>& hits);

// The answer text for these hits: the gazetteer's shape with geometry.location_type, the
// address components, and partial_match when part of the query was not matched; "source"
// credits each source of the hits.
std::string OfflineAnswer(const std::vector<gazetteer::Hit>& hits);

}  // namespace geocode
