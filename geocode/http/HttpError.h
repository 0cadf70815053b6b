#pragma once
// The failures of an exchange with a service. Messages name host and port but never the URL,
// which may hold a key.
#include <string>
#include <utility>

#include "geocode/base/GeoCodeError.h"

namespace geocode {

// What went wrong in an exchange with a service, so that callers can tell a failure worth
// another try from one that can never pass.
enum class HttpFailure {
  kBadUrl,           // the service URL cannot be used
  kResolve,          // the host name has no address
  kConnect,          // the connection was refused or could not be made
  kTimeOut,          // connecting or the whole request took too long
  kSend,             // the connection broke while sending
  kReceive,          // the connection broke or closed early while receiving
  kTls,              // the secure connection could not be set up or verified
  kTooLarge,         // the answer's header or body is over its cap
  kMalformedStatus,  // the answer is not HTTP, or its status line cannot be read
  kStatus,           // a status other than 2xx (EHttpStatusError)
  kInterrupted,      // the caller asked to stop
  kOther,
};

// The exchange with the service failed; Kind() says how. Where() and Limit() carry the message's
// details apart, so that a window can say the same in its own language: the "host:port" asked
// (empty when the URL could not be read) and the limit that was passed (milliseconds for kTimeOut,
// bytes for kTooLarge; -1 for the other kinds).
class EHttpError : public EGeoCodeError {
 public:
  EHttpError(HttpFailure kind, const std::string& message, std::string where = {},
             long long limit = -1)
      : EGeoCodeError(message), fKind(kind), fWhere(std::move(where)), fLimit(limit) {}
  HttpFailure Kind() const { return fKind; }
  const std::string& Where() const { return fWhere; }
  long long Limit() const { return fLimit; }

 private:
  HttpFailure fKind;
  std::string fWhere;
  long long fLimit;
};

// The service answered with a status other than 2xx; the message is the status line as
// received, e.g. "HTTP/1.1 404 Not Found", made plain text (rtl::SafeMessageText).
// Body() keeps the start of the answer's body (a few KiB at most) for providers whose services
// explain the failure there; RetryAfterSeconds() is the Retry-After header in seconds, or -1.
// ServiceWords() is what the service said of the failure (UTF-8, plain text), once a provider
// found it in the body; empty otherwise. StatusLine() is the status line alone, whatever the
// message added to it.
class EHttpStatusError : public EHttpError {
 public:
  EHttpStatusError(const std::string& statusLine, int status, std::string body = {},
                   long retryAfterSeconds = -1, std::string where = {},
                   std::string serviceWords = {}, const std::string& statusLineAlone = {})
      : EHttpError(HttpFailure::kStatus, statusLine, std::move(where)),
        fStatusLine(statusLineAlone.empty() ? statusLine : statusLineAlone),
        fStatus(status),
        fBody(std::move(body)),
        fRetryAfterSeconds(retryAfterSeconds),
        fServiceWords(std::move(serviceWords)) {}
  int Status() const { return fStatus; }
  const std::string& Body() const { return fBody; }
  long RetryAfterSeconds() const { return fRetryAfterSeconds; }
  const std::string& ServiceWords() const { return fServiceWords; }
  const std::string& StatusLine() const { return fStatusLine; }

 private:
  std::string fStatusLine;
  int fStatus;
  std::string fBody;
  long fRetryAfterSeconds;
  std::string fServiceWords;
};

}  // namespace geocode
