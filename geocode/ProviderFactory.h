#pragma once
// Providers by name, for the command line and the window.
#include <memory>
#include <string>
#include <vector>

#include "geocode/Provider.h"

namespace geocode {

// What the providers may need to know; each takes what concerns it.
struct ProviderSettings {
  std::string ServiceUrl;    // Google's, "http[s]://host[:port]"
  std::string ApiKey;        // Google's; empty: none
  std::string NominatimUrl;  // OpenStreetMap Nominatim's base URL
  std::string Language;      // the locale's language ("es"); empty: none
  std::string PhotonUrl;     // empty: no Photon server
  std::string PeliasUrl;     // empty: no Pelias server
  std::string PeliasKey;     // empty: none
};

// The settings from the environment (see Settings.h) and the user's locale.
ProviderSettings ProviderSettingsFromEnv();

// The names MakeProvider knows.
const std::vector<std::string>& ProviderNames();
// Those of ProviderNames() that can work with `settings`: photon and pelias only with a URL.
std::vector<std::string> OfferedProviderNames(const ProviderSettings& settings);

// One of ProviderNames(); any other name, or photon or pelias without a URL, raises
// EGeoCodeError.
std::unique_ptr<Provider> MakeProvider(const std::string& name, const ProviderSettings& settings);

// The provider to use when none is named: Google's when there is a key for it, else the
// offline gazetteer, which needs neither network nor key.
std::string DefaultProviderName(bool hasKey);

// The provider to use: `named` (from an option or GEODEMO_PROVIDER) when it is not empty, else
// the default, or Google's while the default is not among ProviderNames().
std::string ChooseProviderName(const std::string& named, bool hasKey);

}  // namespace geocode
