#pragma once
// Connection settings: each has a default fixed at build time that an environment variable
// overrides. An unset or empty variable keeps the default.
#include <string>

namespace geocode {

inline constexpr const char* kServiceUrlVar = "GEODEMO_SERVICE_URL";
inline constexpr const char* kApiKeyVar = "GEODEMO_API_KEY";
inline constexpr const char* kMapsUrlVar = "GEODEMO_MAPS_URL";

// Base URL of the geocoding service, scheme and host (and port), e.g. "https://host[:port]".
std::string ServiceUrlFromEnv();
// The API key sent with each lookup; empty means none.
std::string ApiKeyFromEnv();
// Base URL the map page loads the map script from.
std::string MapsUrlFromEnv();

// The build's defaults, for help texts.
const char* DefaultServiceUrl();
const char* DefaultMapsUrl();

}  // namespace geocode
