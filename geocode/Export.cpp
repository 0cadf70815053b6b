#include "geocode/Export.h"

#include "geocode/JsonNumber.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/text/CoordinateText.h"
#include "geocode/text/Csv.h"
#include "geocode/text/CsvCell.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

const rtl::UString* PlaceId(const TPlace& place) {
  for (const TPlaceDetail& d : place.Details()) {
    if (d.Name == u"place_id") return &d.Text;
  }
  return nullptr;
}

}  // namespace

std::string Attribution(std::string_view provider) {
  const ProviderInfo* row = FindProvider(provider);
  return row != nullptr ? std::string(row->Attribution) : std::string();
}

std::string ExportGeoJson(const TObjectList& places, std::string_view provider) {
  const rtl::UString source = rtl::DecodeUtf8(Attribution(provider));
  auto root = TvxJSONobject::Generate(true);
  root->Add(u"type", u"FeatureCollection");
  if (!source.empty()) root->Add(u"attribution", source);
  auto features = TvxJSONlist::Generate();
  for (const auto& place : places) {
    auto coords = TvxJSONlist::Generate();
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
    if (!source.empty()) props->Add(u"source", source);

    auto feature = TvxJSONobject::Generate(true);
    feature->Add(u"type", u"Feature");
    feature->Add(u"geometry", std::move(geometry));
    feature->Add(u"properties", std::move(props));
    features->Add(std::move(feature));
  }
  root->Add(u"features", std::move(features));
  return TvxJSON::GenerateUtf8(root.get(), ExactJson());
}

std::string ExportCsv(const TObjectList& places) {
  std::string out;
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
    AppendCsvRecord(out,
                    {std::to_string(++n), OutsideCell(rtl::EncodeUtf8(place->GeoFormatedAddr())),
                     FormatCoordinate(g.Lat), FormatCoordinate(g.Lon), OutsideCell(types),
                     id != nullptr ? OutsideCell(rtl::EncodeUtf8(*id)) : ""});
  }
  return out;
}

}  // namespace geocode
