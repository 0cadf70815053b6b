/*
 * Turns a list of places into GeoJSON or CSV text and works out the credit that goes with them.
 * Both exports walk the list once in its order and take the place id from the first matching
 * detail. The GeoJSON builds a tree and writes it at the end, while the CSV appends record by
 * record to one string. Entries are dereferenced unchecked, so the list must hold no null place.
 */
#include "geocode/Export.h"

#include <algorithm>
#include <vector>

#include "geocode/JsonNumber.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/text/CoordinateText.h"
#include "geocode/text/Csv.h"
#include "geocode/text/CsvCell.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

// The pointer leads into the place's own details, so it holds only while they stay unchanged. A
// detail with empty text still counts as found.
const rtl::UString* PlaceId(const TPlace& place) {
  for (const TPlaceDetail& d : place.Details()) {
    if (d.Name == u"place_id") return &d.Text;
  }
  return nullptr;
}

const rtl::UString* Credit(const TPlace& place) {
  for (const TPlaceDetail& d : place.Details()) {
    // An empty credit is passed over and the search goes on, so a caller that gets a pointer can
    // write its text without testing it.
    if (d.Name == kAttributionDetail && !d.Text.empty()) return &d.Text;
  }
  return nullptr;
}

}  // namespace

std::string PlacesAttribution(const TObjectList& places) {
  std::vector<const rtl::UString*> seen;
  std::string out;
  for (const auto& place : places) {
    const rtl::UString* c = Credit(*place);
    // Credits are compared by text, not by address, since each place holds its own copy: places
    // crediting A, B, A give "A; B".
    if (c == nullptr ||
        std::any_of(seen.begin(), seen.end(), [c](const rtl::UString* s) { return *s == *c; })) {
      continue;
    }
    seen.push_back(c);
    if (!out.empty()) out += "; ";
    out += rtl::EncodeUtf8(*c);
  }
  return out;
}

std::string Attribution(std::string_view provider) {
  const ProviderInfo* row = FindProvider(provider);
  return row != nullptr ? std::string(row->Attribution) : std::string();
}

std::string ExportGeoJson(const TObjectList& places, std::string_view provider) {
  const rtl::UString fallback = rtl::DecodeUtf8(Attribution(provider));
  const std::string credits = PlacesAttribution(places);
  const rtl::UString attribution = credits.empty() ? fallback : rtl::DecodeUtf8(credits);
  auto root = TvxJSONobject::Generate(true);
  root->Add(u"type", u"FeatureCollection");
  if (!attribution.empty()) root->Add(u"attribution", attribution);
  auto features = TvxJSONlist::Generate();
  for (const auto& place : places) {
    auto coords = TvxJSONlist::Generate();
    // GeoJSON puts longitude first: latitude 40.4 and longitude -3.7 become [-3.7,40.4].
    // JsonDouble raises for a value that is not finite, so such a place ends the whole export.
    coords->Add(JsonDouble(place->GeoGeometry().Lon));
    coords->Add(JsonDouble(place->GeoGeometry().Lat));
    auto geometry = TvxJSONobject::Generate(true);
    geometry->Add(u"type", u"Point");
    geometry->Add(u"coordinates", std::move(coords));

    auto types = TvxJSONlist::Generate();
    for (const rtl::UString& t : place->GeoType().Items()) types->Add(t);
    auto props = TvxJSONobject::Generate(true);
    props->Add(u"formatted_address", place->GeoFormatedAddr());
    props->Add(u"types", std::move(types));
    if (const rtl::UString* id = PlaceId(*place)) props->Add(u"place_id", *id);
    const rtl::UString* own = Credit(*place);
    if (own != nullptr) {
      props->Add(u"source", *own);
    } else if (!fallback.empty()) {
      props->Add(u"source", fallback);
    }

    auto feature = TvxJSONobject::Generate(true);
    feature->Add(u"type", u"Feature");
    // Children are filled before they are moved into their parent; the local pointers must not be
    // used after the move.
    feature->Add(u"geometry", std::move(geometry));
    feature->Add(u"properties", std::move(props));
    features->Add(std::move(feature));
  }
  root->Add(u"features", std::move(features));
  // The exact writer goes with JsonDouble: it gives back the short digits each coordinate was
  // parsed from.
  return TvxJSON::GenerateUtf8(root.get(), ExactJson());
}

std::string ExportCsv(const TObjectList& places) {
  std::string out;
  // These names must stay in the order of the fields in the record below.
  AppendCsvRecord(out, {"n", "formatted_address", "lat", "lon", "types", "place_id"});
  std::size_t n = 0;
  for (const auto& place : places) {
    const TGeoGeometry g = place->GeoGeometry();
    std::string types;
    for (const rtl::UString& t : place->GeoType().Items()) {
      if (!types.empty()) types += ',';
      types += rtl::EncodeUtf8(t);
    }
    const rtl::UString* id = PlaceId(*place);
    // OutsideCell gets the types already joined, so it judges the cell as a whole. The number and
    // the coordinates are made here and go in directly.
    AppendCsvRecord(out,
                    {std::to_string(++n), OutsideCell(rtl::EncodeUtf8(place->GeoFormatedAddr())),
                     FormatCoordinate(g.Lat), FormatCoordinate(g.Lon), OutsideCell(types),
                     id != nullptr ? OutsideCell(rtl::EncodeUtf8(*id)) : ""});
  }
  return out;
}

}  // namespace geocode
