/*
 * Looks up one address, asking again with growing pauses while the failure looks temporary. Each
 * round checks for an interruption, waits for its turn, asks, and sorts the outcome into an
 * answer, a retry or a failure. Two outcomes leave by exception, because they concern the whole
 * batch: EBatchInterrupted and EBatchStopped. A failure of this one row is returned as an answer
 * with the status LookupFailed and a message.
 */
#include "geocode/batch/Retry.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace geocode::batch {
namespace {

// What one round came to when it gave no final answer; a final answer returns straight from the
// try block.
struct Attempt {
  enum Kind { kAnswer, kRetry, kFail } kind = kAnswer;
  std::string message;
  std::optional<Clock::duration> retryAfter;
};

// The one place that says which failures may pass when asked again: a busy service, or one
// out of reach for a moment. A bad URL, TLS, an answer over its cap or one that cannot be read
// fail the same way every time.
bool WorthAnotherTry(const EHttpError& e) {
  switch (e.Kind()) {
    case HttpFailure::kTimeOut:
    case HttpFailure::kConnect:
    case HttpFailure::kSend:
    case HttpFailure::kReceive:
      return true;
    // Among HTTP statuses only 429 and 500 to 599 are worth it: a 503 is asked again, a 404 is
    // not.
    case HttpFailure::kStatus: {
      const auto* status = dynamic_cast<const EHttpStatusError*>(&e);
      return status != nullptr &&
             (status->Status() == 429 || (status->Status() >= 500 && status->Status() <= 599));
    }
    case HttpFailure::kBadUrl:
    case HttpFailure::kResolve:
    case HttpFailure::kTls:
    case HttpFailure::kTooLarge:
    case HttpFailure::kMalformedStatus:
    case HttpFailure::kInterrupted:
    case HttpFailure::kOther:
      break;
  }
  return false;
}

std::string WithServiceWords(const std::string& status, const std::string& words) {
  return words.empty() ? status : status + ": " + words;
}

}  // namespace

RowAnswer LookupWithRetries(BatchLookup& lookup, const std::string& addressUtf8,
                            const RetryPolicy& policy, const RunHooks& hooks) {
  // Hooks may be left empty; without this one the lookup is never seen as interrupted from here.
  const auto interrupted = [&hooks] { return hooks.interrupted && hooks.interrupted(); };
  Clock::duration backoff = policy.firstBackoff;
  RowAnswer answer;
  for (int attempt = 0;; ++attempt) {
    if (interrupted()) throw EBatchInterrupted();
    if (hooks.waitTurn) hooks.waitTurn();
    if (interrupted()) throw EBatchInterrupted();  // the wait may have been cut short
    // Counted before the request, so a failed one is included: two retries make three attempts.
    ++answer.attempts;
    Attempt a;
    try {
      LookupResult r = lookup.Lookup(addressUtf8);
      if (r.status.StopsRun()) {
        throw EBatchStopped(
            "the service answered " + WithServiceWords(r.status.Text(), r.errorMessage),
            r.status.Text(), r.errorMessage);
      }
      if (r.status.IsRetryable()) {
        a.kind = Attempt::kRetry;
        a.message = WithServiceWords(r.status.Text(), r.errorMessage);
      } else {
        answer.status = std::move(r.status);
        answer.error = std::move(r.errorMessage);
        answer.places = std::move(r.places);
        return answer;
      }
    } catch (const EBatchStopped&) {
      // Raised inside this same try block, so it has to be passed on here, or the handler for
      // std::exception below would turn it into a failed row.
      throw;
    } catch (const EHttpError& e) {
      // An HTTP error that arrives once the user has asked to stop counts as the interruption, not
      // as a failure of the row.
      if (e.Kind() == HttpFailure::kInterrupted || interrupted()) throw EBatchInterrupted();
      a.kind = WorthAnotherTry(e) ? Attempt::kRetry : Attempt::kFail;
      a.message = e.what();
      const auto* status = dynamic_cast<const EHttpStatusError*>(&e);
      // A negative value stands for no wait given by the service; zero is kept but never shortens
      // the backoff.
      if (status != nullptr && status->RetryAfterSeconds() >= 0) {
        a.retryAfter = std::chrono::seconds(status->RetryAfterSeconds());
      }
    } catch (const std::exception& e) {
      a.kind = Attempt::kFail;  // the answer itself is broken: asking again gives the same
      a.message = e.what();
    }

    if (a.kind == Attempt::kRetry && attempt < policy.maxRetries) {
      // The longer wait wins: with a backoff of 1 s and a service asking for 5 s the pause is 5 s.
      // The backoff still doubles from its own value, so the next one is 2 s, not 10.
      const Clock::duration pause = std::max(backoff, a.retryAfter.value_or(Clock::duration{}));
      if (pause <= policy.maxRetryAfter) {
        // A sleep cut short needs no check here, as the next round begins with one.
        if (hooks.sleep) hooks.sleep(pause);
        backoff *= 2;
        continue;
      }
      a.message += " (the service asks to wait " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pause).count()) +
                   " s)";
    } else if (a.kind == Attempt::kRetry && attempt > 0) {
      // At this point attempt equals the retries made, since the first request was number 0.
      a.message += " (after " + std::to_string(attempt) + (attempt == 1 ? " retry)" : " retries)");
    }
    answer.status = ServiceStatus::LookupFailed();
    answer.error = std::move(a.message);
    return answer;
  }
}

}  // namespace geocode::batch
