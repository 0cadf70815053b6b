#pragma once
// Places as JSON values and back, through the project's JSON library: formatted address,
// coordinates, types and whether the place matched only part of the address ("partial"; a place
// stored without it matched all). Shared by the JSON Lines output, the resume reading and the
// cache.
#include <memory>
#include <string>

#include "geocode/Place.h"
#include "json/uVxJSON.h"

namespace geocode::batch {

std::unique_ptr<TvxJSONobject> PlaceToJson(const TPlace& place);
std::unique_ptr<TvxJSONlist> PlacesToJson(const TObjectList& places);
// Raises EGeoCodeError when the value is not a list of such objects, or a coordinate is not a
// number in range (latitude -90 to 90, longitude -180 to 180).
TObjectList PlacesFromJson(const TvxJSONbase* list);
// Raises EGeoCodeError for a place whose coordinates PlacesFromJson would not take back.
void CheckPlaceCoordinates(const TPlace& place);

std::string JsonToUtf8(const TvxJSONbase& value);

}  // namespace geocode::batch
