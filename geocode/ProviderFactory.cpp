#include "geocode/ProviderFactory.h"

#include <algorithm>

#include "geocode/Errors.h"
#include "geocode/Settings.h"
#include "geocode/providers/Gazetteer.h"
#include "geocode/providers/Google.h"
#include "geocode/providers/Nominatim.h"
#include "geocode/providers/pelias/Pelias.h"
#include "geocode/providers/photon/Photon.h"
#include "rtl/PlainText.h"

namespace geocode {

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

const std::vector<std::string>& ProviderNames() {
  static const std::vector<std::string> kNames = {"google", "osm", "offline", "photon", "pelias"};
  return kNames;
}

std::vector<std::string> OfferedProviderNames(const ProviderSettings& settings) {
  std::vector<std::string> out;
  for (const std::string& name : ProviderNames()) {
    if (name == "photon" && settings.PhotonUrl.empty()) continue;
    if (name == "pelias" && settings.PeliasUrl.empty()) continue;
    out.push_back(name);
  }
  return out;
}

std::unique_ptr<Provider> MakeProvider(const std::string& name, const ProviderSettings& settings) {
  if (name == "google")
    return std::make_unique<GoogleProvider>(settings.ServiceUrl, settings.ApiKey);
  if (name == "osm")
    return std::make_unique<NominatimProvider>(settings.NominatimUrl, settings.Language);
  if (name == "offline") return std::make_unique<GazetteerProvider>();
  // No public server is assumed for these: the user names the one to use.
  if (name == "photon") {
    if (settings.PhotonUrl.empty())
      throw EGeoCodeError(std::string("photon needs a server: set ") + kPhotonUrlVar);
    return std::make_unique<PhotonProvider>(settings.PhotonUrl, settings.Language);
  }
  if (name == "pelias") {
    if (settings.PeliasUrl.empty())
      throw EGeoCodeError(std::string("pelias needs a server: set ") + kPeliasUrlVar);
    return std::make_unique<PeliasProvider>(settings.PeliasUrl, settings.PeliasKey);
  }
  throw EGeoCodeError("unknown provider " + rtl::SafeMessageText(name) +
                      "; use google, osm, offline, photon or pelias");
}

std::string DefaultProviderName(bool hasKey) { return hasKey ? "google" : "offline"; }

std::string ChooseProviderName(const std::string& named, bool hasKey) {
  if (!named.empty()) return named;
  const std::string name = DefaultProviderName(hasKey);
  const auto& known = ProviderNames();
  return std::find(known.begin(), known.end(), name) != known.end() ? name : "google";
}

}  // namespace geocode
