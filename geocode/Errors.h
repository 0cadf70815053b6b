#pragma once
// The failures of a lookup. Messages say what failed and where; they never hold the request
// URL or the API key.
#include <string>

#include "rtl/Exceptions.h"

namespace geocode {

// Root of every failure the geocoding client raises itself.
class EGeoCodeError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The exchange with the service failed: bad service URL, resolving, connecting, sending,
// receiving, a time-out or an answer too large.
class EHttpError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

// The service answered with a status other than 2xx; the message is the status line as
// received, e.g. "HTTP/1.1 404 Not Found".
class EHttpStatusError : public EHttpError {
 public:
  EHttpStatusError(const std::string& statusLine, int status)
      : EHttpError(statusLine), fStatus(status) {}
  int Status() const { return fStatus; }

 private:
  int fStatus;
};

// The answer arrived but is not what the reading needs: not JSON, a member missing, or a member
// of the wrong kind. (A value that does not convert raises rtl::EVariantTypeCastError.)
class EAnswerError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

}  // namespace geocode
