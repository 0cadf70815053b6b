#pragma once
// A latitude or longitude as text for machines: query values, CSV cells, JSON Lines.
#include <string>

namespace geocode {

// "40.4167754": fixed point with seven decimals (about a centimetre) and "." whatever the
// user's locale; a zero, however small its negative side, is never "-0.0000000". Empty for a
// value that is not finite. EGeoCodeError when it cannot be written.
std::string FormatCoordinate(double v);

}  // namespace geocode
