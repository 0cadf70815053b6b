#include "geocode/batch/Lookup.h"

#include <algorithm>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "geocode/Provider.h"
#include "geocode/ProviderFactory.h"
#include "geocode/Settings.h"
#include "geocode/http/HttpClient.h"
#include "rtl/Utf8.h"

namespace geocode::batch {
namespace {

class GeoCodeLookup final : public BatchLookup {
 public:
  GeoCodeLookup(std::unique_ptr<TGeoCode> client, std::string name)
      : fClient(std::move(client)), fName(std::move(name)) {}

  std::string ProviderName() const override { return fName; }
  // The client waits on its provider's limiter itself (the public Nominatim server's one
  // request a second); the batch only sets its pace.
  RateLimiter* SharedLimiter() const override { return fClient->Provider().Limiter(); }

  LookupResult Lookup(const std::string& addressUtf8) override {
    fClient->Clear();
    fClient->SetDireccion(rtl::DecodeUtf8(addressUtf8));
    fClient->Execute();
    LookupResult r;
    r.status = fClient->Status();
    r.errorMessage = rtl::EncodeUtf8(fClient->ErrorMessage());
    // Take the places over instead of copying them.
    std::unique_ptr<TObjectList> places = fClient->SetGeoList(std::make_unique<TObjectList>());
    if (places) r.places = std::move(*places);
    return r;
  }

 private:
  std::unique_ptr<TGeoCode> fClient;
  std::string fName;
};

}  // namespace

std::unique_ptr<BatchLookup> MakeGeoCodeLookup(std::unique_ptr<TGeoCode> client,
                                               std::string providerName) {
  return std::make_unique<GeoCodeLookup>(std::move(client), std::move(providerName));
}

std::unique_ptr<BatchLookup> MakeProviderLookup(const std::string& provider,
                                                const LookupSettings& settings) {
  const ProviderSettings fromEnv = ProviderSettingsFromEnv();
  // Every row would fail the same way: better said once, before the first.
  const auto check = [](const std::string& url, const char* variable) {
    try {
      CheckServiceUrl(url);
    } catch (const EHttpError& e) {
      throw EHttpError(e.Kind(), std::string(variable) + ": " + e.what());
    }
  };
  const ProviderInfo& row = ProviderById(provider);
  // A provider without its server is told by MakeProvider, which names the variable to set.
  if (row.ServiceUrlVar != nullptr && IsOffered(row, fromEnv)) {
    check(ServiceUrlOf(row, fromEnv), row.ServiceUrlVar);
  }
  auto client = std::make_unique<TGeoCode>();
  std::unique_ptr<Provider> reader = MakeProvider(row, fromEnv);
  // A batch writes of each place only what the summary holds.
  reader->SetParts(PlaceParts::kSummary);
  client->SetProvider(std::move(reader));
  client->Limits.TimeoutMs = settings.timeoutMs;
  client->Limits.Interrupted = settings.interrupted;
  client->Limits.ConnectTimeoutMs = std::min(client->Limits.ConnectTimeoutMs, settings.timeoutMs);
  return MakeGeoCodeLookup(std::move(client), provider);
}

}  // namespace geocode::batch
