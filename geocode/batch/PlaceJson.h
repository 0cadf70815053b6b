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
// Raises EGeoCodeError when the value is not a list of such objects.
TObjectList PlacesFromJson(const TvxJSONbase* list);

std::string JsonToUtf8(const TvxJSONbase& value);

}  // namespace geocode::batch
