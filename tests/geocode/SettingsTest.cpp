// The settings: build defaults that the environment overrides, the locale's language, and
// the choice of provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geocode/ProviderFactory.h"
#include "geocode/Settings.h"

namespace geotest {
namespace {

TEST(SettingsTest, EnvironmentOverridesTheBuildDefault) {
  // The fallbacks are computed while the table is built, before a variable is touched, so they do
  // not depend on the overrides below.
  const struct {
    const char* var;
    std::function<std::string()> read;
    std::string fallback;
  } settings[] = {
      {"GEODEMO_SERVICE_URL", geocode::ServiceUrlFromEnv, geocode::DefaultServiceUrl()},
      {"GEODEMO_MAPS_URL", geocode::MapsUrlFromEnv, geocode::DefaultMapsUrl()},
      {"GEODEMO_API_KEY", geocode::ApiKeyFromEnv, ""},
      {"GEODEMO_PROVIDER", geocode::ProviderFromEnv, ""},
      {"GEODEMO_NOMINATIM_URL", geocode::NominatimUrlFromEnv, geocode::DefaultNominatimUrl()},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.var);
    {
      // Each override sits in a block of its own, so the variable is back in its old state before
      // the next one is set.
      ScopedEnv env(s.var, std::nullopt);
      EXPECT_EQ(s.read(), s.fallback);
    }
    {
      // A variable that is set but empty counts as not set.
      ScopedEnv env(s.var, "");
      EXPECT_EQ(s.read(), s.fallback);
    }
    {
      // The readers hand the text on unchecked: even the provider reader returns this URL, which
      // names no provider.
      ScopedEnv env(s.var, "http://127.0.0.1:9");
      EXPECT_EQ(s.read(), "http://127.0.0.1:9");
    }
  }
}

TEST(SettingsTest, LocaleNamesTheLanguage) {
  // The language is the part before the first '_', '.' or '@', in lower case. It must consist of
  // letters, so "e1_ES" gives nothing, and the C and POSIX locales name no language.
  const struct {
    const char* locale;
    const char* language;
  } cases[] = {
      {"es_ES.UTF-8", "es"},
      {"de_DE", "de"},
      {"ast_ES.UTF-8", "ast"},
      {"fr", "fr"},
      {"pt_BR@euro", "pt"},
      {"ca_ES@valencia", "ca"},
      {"EN_us", "en"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
      {"e1_ES", ""},
      {"../es", ""},
      {"es&x=1", ""},  // nothing that could change a URL
  };
  for (const auto& c : cases) EXPECT_EQ(geocode::LocaleLanguage(c.locale), c.language) << c.locale;

  // LC_ALL first, then LC_MESSAGES, then LANG.
  ScopedEnv all("LC_ALL", std::nullopt);
  // LC_ALL is removed above, otherwise a value from the caller's environment would win over this
  // one.
  ScopedEnv messages("LC_MESSAGES", "ca_ES.UTF-8");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(geocode::LocaleLanguageFromEnv(), "ca");
  {
    // Leaving the block puts LC_ALL back to what the outer override made it, which is unset.
    ScopedEnv allSet("LC_ALL", "es_ES.UTF-8");
    EXPECT_EQ(geocode::LocaleLanguageFromEnv(), "es");
  }
  // A second override of the same variable works because destructors run in reverse: this one
  // restores "ca_ES.UTF-8", then `messages` restores the state before the test.
  ScopedEnv noMessages("LC_MESSAGES", std::nullopt);
  EXPECT_EQ(geocode::LocaleLanguageFromEnv(), "de");
}

TEST(SettingsTest, ProviderByNameAndTheDefault) {
  EXPECT_EQ(geocode::DefaultProviderName(true), "google");
  EXPECT_EQ(geocode::DefaultProviderName(false), "offline");
  // A name given wins; without one the default, or Google's while the default is not built in.
  EXPECT_EQ(geocode::ChooseProviderName("osm", true), "osm");
  EXPECT_EQ(geocode::ChooseProviderName("", true), "google");
  const auto& known = geocode::ProviderNames();
  // The expected default depends on the providers known to this build: "offline" when it is among
  // them, "google" when it is not.
  const bool hasOffline = std::find(known.begin(), known.end(), "offline") != known.end();
  EXPECT_EQ(geocode::ChooseProviderName("", false), hasOffline ? "offline" : "google");

  geocode::ProviderSettings settings;
  settings.ServiceUrl = "http://127.0.0.1:9";
  settings.ApiKey = "factory-key";
  // Photon and Pelias have no default server: without one they are neither offered nor made,
  // and the error names the variable to set.
  EXPECT_EQ(geocode::OfferedProviderNames(settings),
            (std::vector<std::string>{"google", "osm", "offline"}));
  for (const auto& [name, variable] :
       {std::pair{"photon", "GEODEMO_PHOTON_URL"}, std::pair{"pelias", "GEODEMO_PELIAS_URL"}}) {
    // ADD_FAILURE() does not end the test, so a missing error for photon still lets pelias be
    // tried.
    try {
      geocode::MakeProvider(name, settings);
      ADD_FAILURE() << name << ": no error raised";
    } catch (const geocode::EGeoCodeError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(name) + " needs a server: set " + variable);
    }
  }
  settings.PhotonUrl = "http://127.0.0.1:9/photon";
  settings.PeliasUrl = "http://127.0.0.1:9/pelias";
  // With both servers set, the offer equals the full list, order included.
  EXPECT_EQ(geocode::OfferedProviderNames(settings), known);
  for (const std::string& name : known)
    EXPECT_EQ(geocode::MakeProvider(name, settings)->Name(), name);
  const auto google = geocode::MakeProvider("google", settings);
  EXPECT_EQ(google->SearchRequest(u"x").BaseUrl, "http://127.0.0.1:9");
  // The key comes last in the request target, after the other parameters.
  EXPECT_TRUE(google->SearchRequest(u"x").Target.ends_with("&key=factory-key"));
  try {
    // Provider names are matched by exact case, so "Google" is unknown although "google" was made
    // above; the message repeats the name as given.
    geocode::MakeProvider("Google", settings);
    ADD_FAILURE() << "no error raised";
  } catch (const geocode::EGeoCodeError& e) {
    EXPECT_STREQ(e.what(), "unknown provider Google; use google, osm, offline, photon or pelias");
  }
}

}  // namespace
}  // namespace geotest
