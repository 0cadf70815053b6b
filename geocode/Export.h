#pragma once
// The places of an answer taken out of the program: GeoJSON (a FeatureCollection of Points,
// written with the project's JSON library) and CSV (RFC 4180). Both carry where the data
// comes from, as the providers' terms ask.
#include <string>
#include <string_view>

#include "geocode/Place.h"

namespace geocode {

// The credit owed for a provider's data: "© OpenStreetMap contributors (ODbL)" for osm,
// "GeoNames (CC BY 4.0)" for offline, Google's source line for google; empty for another name.
std::string Attribution(std::string_view provider);

// {"type":"FeatureCollection","attribution":…,"features":[{"type":"Feature","geometry":
// {"type":"Point","coordinates":[lon,lat]},"properties":{"formatted_address":…,"types":[…],
// "source":…}},…]} as UTF-8.
std::string ExportGeoJson(const TObjectList& places, std::string_view provider);

// The header n, formatted_address, lat, lon, types, then one record a place numbered from 1;
// coordinates with "." and 7 decimals, the types joined with ",". Records end in CR LF.
std::string ExportCsv(const TObjectList& places);

}  // namespace geocode
