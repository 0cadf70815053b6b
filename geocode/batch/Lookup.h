#pragma once
// What a batch asks of a geocoder: one address in, a status and places out. Failures are
// raised as the client raises them (Errors.h), so that the runner can tell a time-out or an
// HTTP 429 (worth another try) from a broken answer (not worth one).
#include <functional>
#include <memory>
#include <string>

#include "geocode/Place.h"
#include "geocode/Status.h"

class TGeoCode;

namespace geocode {
class RateLimiter;
}

namespace geocode::batch {

struct LookupResult {
  ServiceStatus status;      // the service's status
  std::string errorMessage;  // the service's own words about a failed status, if any (UTF-8)
  TObjectList places;
};

class BatchLookup {
 public:
  virtual ~BatchLookup() = default;
  // The provider's id (ProviderRegistry.h): its row gives the default rate and whether answers
  // may be cached.
  virtual std::string ProviderName() const = 0;
  virtual LookupResult Lookup(const std::string& addressUtf8) = 0;
  // The limiter the lookup itself waits on before each request, if it has one. The batch then
  // sets that limiter's interval instead of spacing the requests a second time.
  virtual RateLimiter* SharedLimiter() const { return nullptr; }
};

struct LookupSettings {
  long timeoutMs = 30000;  // one request, connecting included
  // True once the user asked to stop: a request under way then ends at once. Empty: never.
  std::function<bool()> interrupted;
};

// The lookup for a provider id (ProviderRegistry.h), with its settings from the
// environment; its places hold what a batch writes of them (PlaceParts::kSummary). Raises
// EGeoCodeError for a provider this build does not have, and for a service URL no request could
// ever be sent to (naming the variable it came from).
std::unique_ptr<BatchLookup> MakeProviderLookup(const std::string& provider,
                                                const LookupSettings& settings);

// Looks up through a TGeoCode (with whatever provider it has been given); the events of the
// client are left as they are.
std::unique_ptr<BatchLookup> MakeGeoCodeLookup(std::unique_ptr<TGeoCode> client,
                                               std::string providerName);

}  // namespace geocode::batch
