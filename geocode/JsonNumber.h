#pragma once
// Numbers in the JSON the program writes (JSON Lines, resume and cache files, GeoJSON).
#include <memory>

#include "json/uVxJSON.h"

namespace geocode {

// The double as a JSON number that the exact writer puts out as its shortest text ("40.4167754",
// not the twenty digits of the extended value the double widens to), and that reads back to the
// same double. Raises EGeoCodeError for a value that is not finite: no JSON text reads back to it.
std::unique_ptr<TvxJSONbase> JsonDouble(double v);

// How the program writes the JSON it keeps or hands on: every number exact, "/" as it is.
TvxWriteOptions ExactJson(int indent = 0);

}  // namespace geocode
