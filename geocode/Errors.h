#pragma once
// The failures of a lookup. Messages say what failed and where; they never hold the request
// URL or the API key.
#include "geocode/base/GeoCodeError.h"
#include "geocode/http/HttpError.h"

namespace geocode {

// The answer arrived but is not what the reading needs: not JSON, a member missing, or a member
// of the wrong kind. (A value that does not convert raises rtl::EVariantTypeCastError.)
class EAnswerError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

}  // namespace geocode
