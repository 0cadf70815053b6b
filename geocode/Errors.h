#pragma once
// The failures of a lookup. Messages say what failed and where; they never hold the request
// URL or the API key.
#include "geocode/base/GeoCodeError.h"
#include "geocode/http/HttpError.h"
#include "rtl/PlainText.h"
#include "rtl/UString.h"
#include "rtl/Utf8.h"

namespace geocode {

// The answer arrived but is not what the reading needs: not JSON, a member missing, or a member
// of the wrong kind. (A value that does not convert raises rtl::EVariantTypeCastError.)
class EAnswerError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

// The service answered, but with an error of its own instead of places; ServiceWords() is what it
// said, made plain text, for a window to show as the service wrote it.
class EServiceError : public EGeoCodeError {
 public:
  explicit EServiceError(const rtl::UString& said)
      : EGeoCodeError("the service reported an error: " +
                      rtl::EncodeUtf8(rtl::SafeMessageText(said))),
        fServiceWords(rtl::SafeMessageText(said)) {}
  const rtl::UString& ServiceWords() const { return fServiceWords; }

 private:
  rtl::UString fServiceWords;
};

}  // namespace geocode
