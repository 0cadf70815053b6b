#pragma once
// One row's lookup with the batch's retry rules: a time-out, a refused or reset connection,
// HTTP 429 or 5xx, OVER_QUERY_LIMIT and UNKNOWN_ERROR are tried again with exponential back-off
// (honouring Retry-After); anything else fails the row at once. REQUEST_DENIED and
// OVER_DAILY_LIMIT stop the whole run, since every further row would fail the same way.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/batch/Lookup.h"

namespace geocode::batch {

using Clock = std::chrono::steady_clock;

struct RetryPolicy {
  int maxRetries = 3;
  Clock::duration firstBackoff = std::chrono::seconds(2);  // doubled at each further try
  // A Retry-After beyond this fails the row instead of stalling the run.
  Clock::duration maxRetryAfter = std::chrono::minutes(10);
};

// The waits of a run, injected so that tests never sleep.
struct RunHooks {
  // Called before every request, retries included: the rate limiter. Empty: no limit.
  std::function<void()> waitTurn;
  // The back-off pause. It may return early once `interrupted` turns true.
  std::function<void(Clock::duration)> sleep;
  // True once the user asked to stop (Ctrl+C). Empty: never.
  std::function<bool()> interrupted;
};

// The run cannot go on: a key or quota failure. Status() and ServiceWords() are the service's
// status and what it said (UTF-8), for a window to word them its own way.
class EBatchStopped : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
  EBatchStopped(const std::string& message, std::string status, std::string serviceWords)
      : EGeoCodeError(message),
        fStatus(std::move(status)),
        fServiceWords(std::move(serviceWords)) {}
  const std::string& Status() const { return fStatus; }
  const std::string& ServiceWords() const { return fServiceWords; }

 private:
  std::string fStatus;
  std::string fServiceWords;
};

// The user interrupted the row before it had an answer.
class EBatchInterrupted : public EGeoCodeError {
 public:
  EBatchInterrupted() : EGeoCodeError("interrupted") {}
};

struct RowAnswer {
  ServiceStatus status;  // the service's status, or "ERROR"
  std::string error;     // why the row failed, or the service's error_message
  TObjectList places;
  int attempts = 0;
};

// Raises EBatchStopped or EBatchInterrupted; every other failure becomes status "ERROR".
RowAnswer LookupWithRetries(BatchLookup& lookup, const std::string& addressUtf8,
                            const RetryPolicy& policy, const RunHooks& hooks);

}  // namespace geocode::batch
