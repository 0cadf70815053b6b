#pragma once
// A service's answer status, read once: the known codes, and the text as the answer gave it for
// display. What a status means for a lookup, a batch and its retries is decided here alone.
#include <iosfwd>
#include <string>
#include <string_view>

#include "rtl/UString.h"

namespace geocode {

enum class StatusCode {
  kNone,            // no status (none read yet, or the answer gave none)
  kOk,              // places found
  kZeroResults,     // the service knows no place by that address
  kRequestDenied,   // the key or the request was refused
  kOverDailyLimit,  // the key's daily quota is used up, or it has no billing
  kOverQueryLimit,  // too many requests in a short time
  kInvalidRequest,  // the request could not be taken
  kUnknownError,    // the service failed on its side
  kLookupFailed,    // "ERROR": a batch's own word for a row whose lookup failed
  kOther,           // any other text
};

class ServiceStatus {
 public:
  ServiceStatus() = default;
  // The status as the answer (or a batch's output) gives it, UTF-8.
  ServiceStatus(std::string text);  // NOLINT(google-explicit-constructor): "OK" reads as one
  ServiceStatus(const char* text) : ServiceStatus(std::string(text)) {}  // NOLINT
  explicit ServiceStatus(rtl::UStringView text);

  // A batch row whose lookup failed ("ERROR").
  static ServiceStatus LookupFailed();

  StatusCode Code() const { return fCode; }
  // The text as given (outside text: make it plain before showing it).
  const std::string& Text() const { return fText; }

  // The service did what was asked, with or without places (OK, ZERO_RESULTS): a final
  // answer, the one a cache may keep and the command line calls a success.
  bool IsSuccess() const { return fCode == StatusCode::kOk || fCode == StatusCode::kZeroResults; }
  // Places were found (OK).
  bool IsOk() const { return fCode == StatusCode::kOk; }
  // Every further request would fail the same way (a refused key, a used-up quota): a batch
  // stops.
  bool StopsRun() const {
    return fCode == StatusCode::kRequestDenied || fCode == StatusCode::kOverDailyLimit;
  }
  // Worth another try after a pause (too many requests, a failure on the service's side).
  bool IsRetryable() const {
    return fCode == StatusCode::kOverQueryLimit || fCode == StatusCode::kUnknownError;
  }
  // A batch row whose lookup failed.
  bool IsLookupFailure() const { return fCode == StatusCode::kLookupFailed; }

  friend bool operator==(const ServiceStatus& a, std::string_view text) { return a.fText == text; }
  friend std::ostream& operator<<(std::ostream& out, const ServiceStatus& s);

 private:
  std::string fText;
  StatusCode fCode = StatusCode::kNone;
};

// The code of a status text; kNone for an empty one, kOther for one not known.
StatusCode ParseStatusCode(std::string_view text);

// "the service answered OVER_QUERY_LIMIT: too many requests in a short time; wait a little and
// try again", for the command line (the window has its own words, in Spanish). The status is
// outside text and made plain (rtl::SafeMessageText).
std::string StatusInWords(const ServiceStatus& status);

}  // namespace geocode
