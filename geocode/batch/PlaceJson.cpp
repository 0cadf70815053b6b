/*
 * Turns places into JSON objects and reads them back strictly, so that a damaged stored value
 * raises EGeoCodeError instead of yielding a half-filled place. Writing and reading share their
 * field names only as literals, so a name changed in PlaceToJson must change in PlacesFromJson
 * too. Reading goes through small helpers that check that a field is there and has the right type
 * before its value is used. The coordinate check for a fresh answer stands apart from the writing,
 * which checks nothing itself.
 */
#include "geocode/batch/PlaceJson.h"

#include <string>

#include "geocode/Errors.h"
#include "geocode/JsonNumber.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode::batch {
namespace {

// The pointer belongs to obj and is valid only as long as obj is; it is never null, so callers go
// straight to checking the type.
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
  // The type is tested before the conversion, so a text such as "41.5" is refused even if it could
  // be converted.
  bool ok = v->SelfType() == jsNumber;
  if (ok) {
    try {
      d = v->Value().ToDouble();
    } catch (const rtl::Exception&) {
      ok = false;
    }
  }
  // For a latitude the limit is 90, so a stored 95 is refused with "is not a number from -90 to
  // 90".
  if (!ok || !IsWithin(d, limit)) {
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

// PlaceToJson does not call this, so a caller that means to read the place back has to run it
// first.
void CheckPlaceCoordinates(const TPlace& place) {
  const TGeoGeometry g = place.GeoGeometry();
  if (!IsOnEarth(g.Lat, g.Lon)) {
    throw EGeoCodeError("the answer's coordinates are out of range");
  }
}

std::unique_ptr<TvxJSONobject> PlaceToJson(const TPlace& place) {
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(u"formatted_address", place.GeoFormatedAddr());
  obj->Add(u"lat", JsonDouble(place.GeoGeometry().Lat));
  obj->Add(u"lon", JsonDouble(place.GeoGeometry().Lon));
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

// All or nothing: the first bad entry raises and the places read so far are dropped. An empty list
// gives an empty result, but a null value is refused like any other non-list, since the cast then
// gives null.
TObjectList PlacesFromJson(const TvxJSONbase* value) {
  const auto* list = dynamic_cast<const TvxJSONlist*>(value);
  if (list == nullptr) throw EGeoCodeError("the stored places are not a list");
  TObjectList places;
  for (int i = 0; i < list->Count(); ++i) {
    const auto* obj = dynamic_cast<const TvxJSONobject*>(list->Item(i));
    if (obj == nullptr) throw EGeoCodeError("a stored place is not an object");
    auto place = std::make_unique<TPlace>();
    place->SetGeoFormatedAddr(Text(Member(*obj, u"formatted_address"), "formatted_address"));
    place->SetGeoGeometry(TGeoGeometry{Coordinate(*obj, u"lat", kMaxLatitude),
                                       Coordinate(*obj, u"lon", kMaxLongitude)});
    const auto* types = dynamic_cast<const TvxJSONlist*>(Member(*obj, u"types"));
    if (types == nullptr) throw EGeoCodeError("a stored place's types are not a list");
    for (int k = 0; k < types->Count(); ++k) {
      place->GeoType().Add(Text(types->Item(k), "type"));
    }
    // The one optional field: when it is absent the place keeps the flag it was constructed with,
    // but a value present with another type is still an error.
    if (const TvxJSONbase* partial = obj->OldGetField(u"partial")) {
      const auto* b = dynamic_cast<const TvxJSONboolean*>(partial);
      if (b == nullptr) throw EGeoCodeError("a stored place's \"partial\" is not true or false");
      place->SetPartialMatch(b->AsBoolean());
    }
    places.push_back(std::move(place));
  }
  return places;
}

// ExactJson sets how values are written, and the resume record's text is rendered through here as
// well.
std::string JsonToUtf8(const TvxJSONbase& value) {
  return TvxJSON::GenerateUtf8(&value, ExactJson());
}

}  // namespace geocode::batch
