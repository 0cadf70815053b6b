// The connection settings: build defaults that the environment overrides.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "geocode/Settings.h"

namespace geotest {
namespace {

TEST(SettingsTest, EnvironmentOverridesTheBuildDefault) {
  const struct {
    const char* var;
    std::function<std::string()> read;
    std::string fallback;
  } settings[] = {
      {"GEODEMO_SERVICE_URL", geocode::ServiceUrlFromEnv, geocode::DefaultServiceUrl()},
      {"GEODEMO_MAPS_URL", geocode::MapsUrlFromEnv, geocode::DefaultMapsUrl()},
      {"GEODEMO_API_KEY", geocode::ApiKeyFromEnv, ""},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.var);
    {
      ScopedEnv env(s.var, std::nullopt);
      EXPECT_EQ(s.read(), s.fallback);
    }
    {
      ScopedEnv env(s.var, "");
      EXPECT_EQ(s.read(), s.fallback);
    }
    {
      ScopedEnv env(s.var, "http://127.0.0.1:9");
      EXPECT_EQ(s.read(), "http://127.0.0.1:9");
    }
  }
}

}  // namespace
}  // namespace geotest
