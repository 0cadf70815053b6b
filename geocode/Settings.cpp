/*
 * Reads the program's settings from environment variables, with the build's defaults behind some
 * of them. The single readers go through FromEnv, and ProviderSettingsFromEnv gathers the ones
 * providers need into one struct. Nothing is cached, so a call sees the environment as it is at
 * that moment.
 */
#include "geocode/Settings.h"

#include "geocode/ProviderSettings.h"

#include <cstdlib>

#include "geodemo/BuildConfig.h"

namespace geocode {
namespace {

// The fallback is copied into a string and must not be null; "" stands for no default.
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
std::string ProviderFromEnv() { return FromEnv(kProviderVar, ""); }
std::string NominatimUrlFromEnv() {
  return FromEnv(kNominatimUrlVar, geodemo::build::kDefaultNominatimUrl);
}
std::string PhotonUrlFromEnv() { return FromEnv(kPhotonUrlVar, ""); }
std::string PeliasUrlFromEnv() { return FromEnv(kPeliasUrlVar, ""); }
std::string PeliasKeyFromEnv() { return FromEnv(kPeliasKeyVar, ""); }

std::string MessagesLocaleFromEnv() {
  // The order is the precedence: with LC_ALL empty and LANG "es_ES.UTF-8", the loop passes over
  // the first two and returns LANG's value.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string name = FromEnv(var, "");
    if (!name.empty()) return name;
  }
  return {};
}

std::string LocaleLanguageFromEnv() { return LocaleLanguage(MessagesLocaleFromEnv()); }

std::string LocaleLanguage(const std::string& localeName) {
  // language[_territory][.codeset][@modifier]; a language is two or three letters.
  std::string lang;
  for (const char c : localeName) {
    // Only the part before the first separator counts. Any other character that is not an ASCII
    // letter rejects the whole name, so "es-ES" gives "" while "ES_es" gives "es".
    if (c == '_' || c == '.' || c == '@') break;
    if (c < 'a' || c > 'z') {
      if (c < 'A' || c > 'Z') return {};
      lang += static_cast<char>(c - 'A' + 'a');
    } else {
      lang += c;
    }
  }
  // The length test is what drops "C" (one letter) and "POSIX" (five).
  return lang.size() == 2 || lang.size() == 3 ? lang : std::string();
}

ProviderSettings ProviderSettingsFromEnv() {
  ProviderSettings s;
  s.ServiceUrl = ServiceUrlFromEnv();
  s.ApiKey = ApiKeyFromEnv();
  s.NominatimUrl = NominatimUrlFromEnv();
  s.Language = LocaleLanguageFromEnv();
  s.PhotonUrl = PhotonUrlFromEnv();
  s.PeliasUrl = PeliasUrlFromEnv();
  s.PeliasKey = PeliasKeyFromEnv();
  return s;
}

const char* DefaultServiceUrl() { return geodemo::build::kDefaultServiceUrl; }
const char* DefaultMapsUrl() { return geodemo::build::kDefaultMapsUrl; }
const char* DefaultNominatimUrl() { return geodemo::build::kDefaultNominatimUrl; }

}  // namespace geocode
