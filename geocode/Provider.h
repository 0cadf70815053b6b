#pragma once
// A geocoding provider: how an address (or a coordinate) becomes a request, and how an answer
// becomes a status and places. TGeoCode keeps its events and their order whichever provider is
// in use; the summary lines are built from the places the same way for all of them.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geocode/Place.h"
#include "geocode/http/HttpRequest.h"
#include "json/uVxJSON.h"
#include "rtl/UString.h"

namespace geocode {

class EHttpStatusError;
class RateLimiter;

// What a reading found besides the places.
struct AnswerStatus {
  rtl::UString Status;        // "OK", "ZERO_RESULTS", "REQUEST_DENIED", ...
  rtl::UString ErrorMessage;  // the service's own words about a failure, if it gave any
};

// How much of each place a reading keeps. kSummary: at least the formatted address, the point,
// the types and the partial match, all a batch writes; a reader may leave out the rest
// (components, details, bounds), but it still fails exactly where the full reading fails.
enum class PlaceParts { kAll, kSummary };

class Provider {
 public:
  virtual ~Provider() = default;

  PlaceParts Parts() const { return fParts; }
  void SetParts(PlaceParts parts) { fParts = parts; }

  // The id of its registry row (ProviderRegistry.h).
  virtual std::string Name() const = 0;

  // The limiter every request to this provider's service waits on, or null for none. Shared by
  // all clients of the same service in the process.
  virtual RateLimiter* Limiter() const { return nullptr; }

  // A local provider answers without the network: Answer*() give the answer text (UTF-8) and
  // the *Request() functions are not called.
  virtual bool IsLocal() const { return false; }
  virtual HttpRequest SearchRequest(const rtl::UString& address) const = 0;
  virtual HttpRequest ReverseRequest(double lat, double lon) const = 0;
  virtual std::string AnswerSearch(const rtl::UString& address) const;
  virtual std::string AnswerReverse(double lat, double lon) const;

  // Reads the answer text into `status` and appends one place per result to `places`.
  // `status.Status` is set as soon as it is known, so a later failure leaves it set. Failures
  // raise EAnswerError (or a variant conversion error) naming the member by its path.
  virtual void ReadSearch(const rtl::UString& text, AnswerStatus& status,
                          TObjectList& places) const = 0;
  virtual void ReadReverse(const rtl::UString& text, AnswerStatus& status,
                           TObjectList& places) const {
    ReadSearch(text, status, places);
  }
  // The same readings of the answer's bytes as they came (UTF-8): what ReadSearch and
  // ReadReverse give for rtl::DecodeLineText(bytes), which is what these do unless overridden.
  // A reader of JSON reads the bytes themselves (ParseAnswerBytes): a batch never needs the
  // answer as UTF-16 text, and decoding it was a tenth of a loopback row's time.
  virtual void ReadSearchBytes(std::string_view bytes, AnswerStatus& status,
                               TObjectList& places) const;
  virtual void ReadReverseBytes(std::string_view bytes, AnswerStatus& status,
                                TObjectList& places) const;

  // Called for an answer with a non-2xx status: raises the error the user should see. By
  // default the status line as received.
  [[noreturn]] virtual void RaiseHttpError(const EHttpStatusError& e) const;

 private:
  PlaceParts fParts = PlaceParts::kAll;
};

// The status error again with the service's words added: for 429 when to try again, else what
// `said` finds in the answer's body (nothing: the status line alone). For RaiseHttpError.
[[noreturn]] void RaiseWithServiceWords(
    const EHttpStatusError& e,
    const std::function<std::optional<rtl::UString>(const TvxJSONbase* body)>& said);

}  // namespace geocode
