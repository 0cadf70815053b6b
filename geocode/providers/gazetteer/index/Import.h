#pragma once
// Importing a file into the offline index as one source named after the file. A failure or a
// cancel raises IndexError (naming the file and the line or the OSM object) and leaves the index
// as it was.
#include <filesystem>

#include "geocode/providers/gazetteer/index/Store.h"

namespace gazetteer {

// A GeoNames dump, plain or zipped: the geoname table (cities500.txt, XX.txt, allCountries.txt),
// alternateNamesV2.txt, admin1CodesASCII.txt, countryInfo.txt, or a postal-code file. Region and
// country names come from admin1CodesASCII and countryInfo imported before.
SourceInfo ImportGeoNames(const std::filesystem::path& indexPath, const std::filesystem::path& file,
                          const ImportControl& control = {});

// An OpenStreetMap extract (.osm.pbf, .osm, also compressed .osm.bz2/.osm.gz).
SourceInfo ImportOsm(const std::filesystem::path& indexPath, const std::filesystem::path& file,
                     const ImportControl& control = {});

// Whether the file's name says it is an OpenStreetMap extract.
bool IsOsmFile(const std::filesystem::path& file);

// Either of the above, by the file's name.
SourceInfo ImportFile(const std::filesystem::path& indexPath, const std::filesystem::path& file,
                      const ImportControl& control = {});

// The order in which a set of GeoNames files is best imported: countries and first-level
// divisions before the places that name them, alternate names after.
int ImportOrder(const std::filesystem::path& file);

}  // namespace gazetteer
