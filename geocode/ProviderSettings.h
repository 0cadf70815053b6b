#pragma once
// What the providers may need to know; each takes what concerns it.
#include <string>

namespace geocode {

struct ProviderSettings {
  std::string ServiceUrl;    // Google's, "http[s]://host[:port]"
  std::string ApiKey;        // Google's; empty: none
  std::string NominatimUrl;  // OpenStreetMap Nominatim's base URL
  std::string Language;      // the locale's language ("es"); empty: none
  std::string PhotonUrl;     // a Photon server's base URL; empty: none (there is no default)
  std::string PeliasUrl;     // a Pelias server's base URL; empty: none (there is no default)
  std::string PeliasKey;     // a hosted Pelias service's key; empty: none
};

// The settings from the environment (see Settings.h) and the user's locale.
ProviderSettings ProviderSettingsFromEnv();

}  // namespace geocode
