#include "geocode/batch/PlaceJson.h"

#include <cmath>
#include <string>

#include "geocode/Errors.h"
#include "rtl/Exceptions.h"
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

// A coordinate as stored: a number within [-limit, limit]. The conversion's own failures (a
// number beyond the range of a double, a text) become the same message.
double Coordinate(const TvxJSONobject& obj, const char16_t* name, double limit) {
  const TvxJSONbase* v = Member(obj, name);
  double d = 0;
  bool ok = v->SelfType() == jsNumber;
  if (ok) {
    try {
      d = v->Value().ToDouble();
    } catch (const rtl::Exception&) {
      ok = false;
    }
  }
  if (!ok || !std::isfinite(d) || d < -limit || d > limit) {
    throw EGeoCodeError("a stored place's \"" + rtl::EncodeUtf8(name) + "\" is not a number from " +
                        std::to_string(static_cast<int>(-limit)) + " to " +
                        std::to_string(static_cast<int>(limit)));
  }
  return d;
}

// A text as stored; raises EGeoCodeError for anything else.
rtl::UString Text(const TvxJSONbase* v, const char* what) {
  if (v == nullptr || v->SelfType() != jsString) {
    throw EGeoCodeError(std::string("a stored place's ") + what + " is not a text");
  }
  return v->Value().ToString();
}

}  // namespace

void CheckPlaceCoordinates(const TPlace& place) {
  const TGeoGeometry g = place.GeoGeometry();
  if (!std::isfinite(g.Lat) || !std::isfinite(g.Lon) || g.Lat < -90 || g.Lat > 90 || g.Lon < -180 ||
      g.Lon > 180) {
    throw EGeoCodeError("the answer's coordinates are out of range");
  }
}

std::unique_ptr<TvxJSONobject> PlaceToJson(const TPlace& place) {
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(u"formatted_address", place.GeoFormatedAddr());
  obj->Add(u"lat", place.GeoGeometry().Lat);
  obj->Add(u"lon", place.GeoGeometry().Lon);
  auto types = TvxJSONlist::Generate();
  for (const rtl::UString& t : place.GeoType().Items()) types->Add(t);
  obj->Add(u"types", std::move(types));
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
    place->SetGeoFormatedAddr(Text(Member(*obj, u"formatted_address"), "formatted_address"));
    place->SetGeoGeometry(
        TGeoGeometry{Coordinate(*obj, u"lat", 90), Coordinate(*obj, u"lon", 180)});
    const auto* types = dynamic_cast<const TvxJSONlist*>(Member(*obj, u"types"));
    if (types == nullptr) throw EGeoCodeError("a stored place's types are not a list");
    for (int k = 0; k < types->Count(); ++k) {
      place->GeoType().Add(Text(types->Item(k), "type"));
    }
    places.push_back(std::move(place));
  }
  return places;
}

std::string JsonToUtf8(const TvxJSONbase& value) {
  return rtl::EncodeUtf8(TvxJSON::GenerateText(&value));
}

}  // namespace geocode::batch
