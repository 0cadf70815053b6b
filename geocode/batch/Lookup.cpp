#include "geocode/batch/Lookup.h"

#include <algorithm>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "rtl/Utf8.h"

namespace geocode::batch {
namespace {

class GeoCodeLookup final : public BatchLookup {
 public:
  GeoCodeLookup(std::unique_ptr<TGeoCode> client, std::string name)
      : fClient(std::move(client)), fName(std::move(name)) {}

  std::string ProviderName() const override { return fName; }

  LookupResult Lookup(const std::string& addressUtf8) override {
    fClient->Clear();
    fClient->SetDireccion(rtl::DecodeUtf8(addressUtf8));
    fClient->Execute();
    LookupResult r;
    r.status = rtl::EncodeUtf8(fClient->GeoStatus());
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
  // Google's client is the only one in this build; the other providers plug in here.
  if (provider != "google") {
    throw EGeoCodeError("the provider \"" + provider + "\" is not available in this build");
  }
  auto client = std::make_unique<TGeoCode>();
  client->TimeoutMs = settings.timeoutMs;
  client->ConnectTimeoutMs = std::min(client->ConnectTimeoutMs, settings.timeoutMs);
  return MakeGeoCodeLookup(std::move(client), provider);
}

}  // namespace geocode::batch
