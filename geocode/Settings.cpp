#include "geocode/Settings.h"

#include <cstdlib>

#include "geodemo/BuildConfig.h"

namespace geocode {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

}  // namespace

std::string ServiceUrlFromEnv() {
  return FromEnv(kServiceUrlVar, geodemo::build::kDefaultServiceUrl);
}
// No key is ever built into the program: it comes from the environment or not at all.
std::string ApiKeyFromEnv() { return FromEnv(kApiKeyVar, ""); }
std::string MapsUrlFromEnv() { return FromEnv(kMapsUrlVar, geodemo::build::kDefaultMapsUrl); }

const char* DefaultServiceUrl() { return geodemo::build::kDefaultServiceUrl; }
const char* DefaultMapsUrl() { return geodemo::build::kDefaultMapsUrl; }

}  // namespace geocode
