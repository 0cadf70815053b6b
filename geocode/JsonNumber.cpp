#include "geocode/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "geocode/Errors.h"

namespace geocode {

std::unique_ptr<TvxJSONbase> JsonDouble(double v) {
  if (!std::isfinite(v)) throw EGeoCodeError("a number to write is not finite");
  // The reader keeps short decimal text as its digits, which the exact writer gives back as
  // they are; so the number is made by reading the double's shortest text.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc{}) throw EGeoCodeError("a number could not be written");
  std::unique_ptr<TvxJSONbase> n =
      TvxJSON::ParseUtf8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  if (n == nullptr) throw EGeoCodeError("a number could not be written");
  return n;
}

TvxWriteOptions ExactJson(int indent) {
  TvxWriteOptions o;
  o.Indent = indent;
  o.ExactNumbers = true;
  o.EscapeSlash = false;
  return o;
}

}  // namespace geocode
