#pragma once
// The root of every failure the geocoding layers raise themselves. It sits on the lowest floor
// so that the HTTP client's, the text readers' and the core's failures share it.
#include "rtl/Exceptions.h"

namespace geocode {

class EGeoCodeError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

}  // namespace geocode
