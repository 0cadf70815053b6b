#include "geocode/text/CoordinateText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "geocode/base/GeoCodeError.h"

namespace geocode {

std::string FormatCoordinate(double v) {
  if (!std::isfinite(v)) return {};
  // Room for the largest double in full: a sign, 309 digits, the point and 7 decimals.
  char buf[std::numeric_limits<double>::max_exponent10 + 20];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 7);
  if (r.ec != std::errc()) throw EGeoCodeError("a coordinate cannot be written");
  std::string text(buf, r.ptr);
  // -0 and whatever rounds to it (-0.00000004) are written as zero.
  if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

}  // namespace geocode
