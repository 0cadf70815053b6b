#include "geocode/Settings.h"

#include <cstdlib>

#ifndef GEODEMO_DEFAULT_SERVICE_URL
#define GEODEMO_DEFAULT_SERVICE_URL "https://maps.googleapis.com"
#endif
#ifndef GEODEMO_DEFAULT_MAPS_URL
#define GEODEMO_DEFAULT_MAPS_URL "https://maps.googleapis.com"
#endif

namespace geocode {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

}  // namespace

std::string ServiceUrlFromEnv() { return FromEnv(kServiceUrlVar, GEODEMO_DEFAULT_SERVICE_URL); }
// No key is ever built into the program: it comes from the environment or not at all.
std::string ApiKeyFromEnv() { return FromEnv(kApiKeyVar, ""); }
std::string MapsUrlFromEnv() { return FromEnv(kMapsUrlVar, GEODEMO_DEFAULT_MAPS_URL); }

const char* DefaultServiceUrl() { return GEODEMO_DEFAULT_SERVICE_URL; }
const char* DefaultMapsUrl() { return GEODEMO_DEFAULT_MAPS_URL; }

}  // namespace geocode
