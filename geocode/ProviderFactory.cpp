#include "geocode/ProviderFactory.h"

#include <algorithm>

#include "geocode/Errors.h"
#include "geocode/Settings.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/google/Google.h"
#include "geocode/providers/nominatim/Nominatim.h"
#include "rtl/PlainText.h"

namespace geocode {

ProviderSettings ProviderSettingsFromEnv() {
  ProviderSettings s;
  s.ServiceUrl = ServiceUrlFromEnv();
  s.ApiKey = ApiKeyFromEnv();
  s.NominatimUrl = NominatimUrlFromEnv();
  s.Language = LocaleLanguageFromEnv();
  return s;
}

const std::vector<std::string>& ProviderNames() {
  static const std::vector<std::string> kNames = {"google", "osm", "offline"};
  return kNames;
}

std::unique_ptr<Provider> MakeProvider(const std::string& name, const ProviderSettings& settings) {
  if (name == "google")
    return std::make_unique<GoogleProvider>(settings.ServiceUrl, settings.ApiKey);
  if (name == "osm")
    return std::make_unique<NominatimProvider>(settings.NominatimUrl, settings.Language);
  if (name == "offline") return std::make_unique<GazetteerProvider>();
  throw EGeoCodeError("unknown provider " + rtl::SafeMessageText(name) +
                      "; use google, osm or offline");
}

std::string DefaultProviderName(bool hasKey) { return hasKey ? "google" : "offline"; }

std::string ChooseProviderName(const std::string& named, bool hasKey) {
  if (!named.empty()) return named;
  const std::string name = DefaultProviderName(hasKey);
  const auto& known = ProviderNames();
  return std::find(known.begin(), known.end(), name) != known.end() ? name : "google";
}

}  // namespace geocode
