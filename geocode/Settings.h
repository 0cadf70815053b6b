#pragma once
// Settings from the environment: each has a default fixed at build time (or none) that an
// environment variable overrides. An unset or empty variable keeps the default.
#include <string>

namespace geocode {

inline constexpr const char* kServiceUrlVar = "GEODEMO_SERVICE_URL";
inline constexpr const char* kApiKeyVar = "GEODEMO_API_KEY";
inline constexpr const char* kMapsUrlVar = "GEODEMO_MAPS_URL";
inline constexpr const char* kProviderVar = "GEODEMO_PROVIDER";
inline constexpr const char* kNominatimUrlVar = "GEODEMO_NOMINATIM_URL";
inline constexpr const char* kPhotonUrlVar = "GEODEMO_PHOTON_URL";
inline constexpr const char* kPeliasUrlVar = "GEODEMO_PELIAS_URL";
inline constexpr const char* kPeliasKeyVar = "GEODEMO_PELIAS_KEY";

// Base URL of the geocoding service, scheme and host (and port), e.g. "https://host[:port]".
std::string ServiceUrlFromEnv();
// The API key sent with each lookup; empty means none.
std::string ApiKeyFromEnv();
// Base URL the map page loads the map script from.
std::string MapsUrlFromEnv();

// The provider id named by the environment (see ProviderRegistry.h); empty when none is.
std::string ProviderFromEnv();
// Base URL of the OpenStreetMap Nominatim service, e.g. "https://host[:port]".
std::string NominatimUrlFromEnv();
// Base URLs of a Photon and a Pelias server; no default: empty when none is set.
std::string PhotonUrlFromEnv();
std::string PeliasUrlFromEnv();
// The key of a hosted Pelias service; empty means none. A secret, like the API key.
std::string PeliasKeyFromEnv();

// The locale messages and names are given in: LC_ALL, else LC_MESSAGES, else LANG; an unset or
// empty variable is skipped ("es_ES.UTF-8"; "" when none is set).
std::string MessagesLocaleFromEnv();
// The language that locale names ("es" for es_ES.UTF-8); empty for none, "C" and "POSIX".
std::string LocaleLanguageFromEnv();
// The language part of one locale name: "es_ES.UTF-8" gives "es", "C" gives "".
std::string LocaleLanguage(const std::string& localeName);

// The build's defaults, for help texts.
const char* DefaultServiceUrl();
const char* DefaultMapsUrl();
const char* DefaultNominatimUrl();

}  // namespace geocode
