#include "geocode/batch/PlaceJson.h"

#include "geocode/Errors.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode::batch {
namespace {

const TvxJSONbase* Member(const TvxJSONobject& obj, const char16_t* name) {
  const TvxJSONbase* v = obj.OldGetField(name);
  if (v == nullptr) {
    throw EGeoCodeError("a stored place has no \"" + rtl::EncodeUtf8(name) + "\"");
  }
  return v;
}

}  // namespace

std::unique_ptr<TvxJSONobject> PlaceToJson(const TPlace& place) {
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(u"formatted_address", place.GeoFormatedAddr());
  obj->Add(u"lat", place.GeoGeometry().Lat);
  obj->Add(u"lon", place.GeoGeometry().Lon);
  auto types = TvxJSONlist::Generate();
  for (const rtl::UString& t : place.GeoType().Items()) types->Add(t);
  obj->Add(u"types", std::move(types));
  obj->Add(u"partial", place.PartialMatch());
  return obj;
}

std::unique_ptr<TvxJSONlist> PlacesToJson(const TObjectList& places) {
  auto list = TvxJSONlist::Generate();
  for (const auto& p : places) list->Add(PlaceToJson(*p));
  return list;
}

TObjectList PlacesFromJson(const TvxJSONbase* value) {
  const auto* list = dynamic_cast<const TvxJSONlist*>(value);
  if (list == nullptr) throw EGeoCodeError("the stored places are not a list");
  TObjectList places;
  for (int i = 0; i < list->Count(); ++i) {
    const auto* obj = dynamic_cast<const TvxJSONobject*>(list->Item(i));
    if (obj == nullptr) throw EGeoCodeError("a stored place is not an object");
    auto place = std::make_unique<TPlace>();
    place->SetGeoFormatedAddr(Member(*obj, u"formatted_address")->Value().ToString());
    const TGeoGeometry g{Member(*obj, u"lat")->Value().ToDouble(),
                         Member(*obj, u"lon")->Value().ToDouble()};
    if (!IsOnEarth(g.Lat, g.Lon)) throw EGeoCodeError("a stored place lies off the earth");
    place->SetGeoGeometry(g);
    const auto* types = dynamic_cast<const TvxJSONlist*>(Member(*obj, u"types"));
    if (types == nullptr) throw EGeoCodeError("a stored place's types are not a list");
    for (int k = 0; k < types->Count(); ++k) {
      const TvxJSONbase* t = types->Item(k);
      if (t == nullptr) throw EGeoCodeError("a stored place has an empty type");
      place->GeoType().Add(t->Value().ToString());
    }
    if (const TvxJSONbase* partial = obj->OldGetField(u"partial")) {
      const auto* b = dynamic_cast<const TvxJSONboolean*>(partial);
      if (b == nullptr) throw EGeoCodeError("a stored place's \"partial\" is not true or false");
      place->SetPartialMatch(b->AsBoolean());
    }
    places.push_back(std::move(place));
  }
  return places;
}

std::string JsonToUtf8(const TvxJSONbase& value) {
  return rtl::EncodeUtf8(TvxJSON::GenerateText(&value));
}

}  // namespace geocode::batch
