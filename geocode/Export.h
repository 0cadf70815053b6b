#pragma once
// The places of an answer taken out of the program: GeoJSON (a FeatureCollection of Points,
// written with the project's JSON library) and CSV (RFC 4180). Both carry where the data
// comes from, as the providers' terms ask.
#include <string>
#include <string_view>

#include "geocode/Place.h"

namespace geocode {

// The credit owed for a provider's data, from its registry row; empty for an unknown id.
std::string Attribution(std::string_view provider);

// The detail a place names its own data's credit in, where a provider's places come from more
// than one source (the offline data: GeoNames, OpenStreetMap).
inline constexpr rtl::UStringView kAttributionDetail = u"attribution";

// The credits the places name (kAttributionDetail), each once in their order, joined by "; ";
// empty when none names one.
std::string PlacesAttribution(const TObjectList& places);

// The attribution is the places' own (PlacesAttribution), else the provider's.
// {"type":"FeatureCollection","attribution":…,"features":[{"type":"Feature","geometry":
// {"type":"Point","coordinates":[lon,lat]},"properties":{"formatted_address":…,"types":[…],
// "place_id":…,"source":…}},…]} as UTF-8; "place_id" (Google's, the one thing its terms let
// users keep, read from the place's details) only for a place that has one.
std::string ExportGeoJson(const TObjectList& places, std::string_view provider);

// The header n, formatted_address, lat, lon, types, place_id, then one record a place numbered
// from 1; coordinates with "." and 7 decimals, the types joined with ",", place_id empty for a
// place without one. The service's texts go as OutsideCell makes them, so that no
// spreadsheet takes one for a formula. Records end in CR LF.
std::string ExportCsv(const TObjectList& places);

}  // namespace geocode
