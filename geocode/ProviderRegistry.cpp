/*
 * Keeps the provider table and derives from it the lookups by id, the default choice, the service
 * URL and the batch limits. The table is built on first use and never changes, so the row pointers
 * and references handed out stay valid. What varies comes in from the caller: the settings decide
 * whether a row is offered, and the service URL decides which limits apply. Callers pass that URL
 * to RulesFor themselves, and ServiceUrlOf is the way to get it from a row.
 */
#include "geocode/ProviderRegistry.h"

#include <algorithm>

#include "geocode/Errors.h"
#include "geocode/Settings.h"
#include "rtl/PlainText.h"

namespace geocode {

const std::vector<ProviderInfo>& Providers() {
  // The values are positional and must follow the field order of ProviderInfo. Row order matters
  // too: it is the order of the id lists, and the first row is the fallback for the default
  // choice.
  static const std::vector<ProviderInfo> kRows = {
      {kGoogleId, ProviderKind::kGoogle, "Google", "Google Maps Platform Geocoding API",
       "Resultados de Google: sus condiciones solo permiten guardar el place_id sin límite de "
       "tiempo, y las coordenadas 30 días como máximo. El archivo GeoJSON indica la fuente.",
       "", 10, 1, false, true, false, MapPage::kGoogle, &ProviderSettings::ServiceUrl,
       kServiceUrlVar, "", 0, false},
      {kNominatimId, ProviderKind::kNominatim, "OpenStreetMap",
       "© OpenStreetMap contributors (ODbL)",
       "Datos: © OpenStreetMap contributors (ODbL). El archivo GeoJSON lo indica.", "", 0, 0, true,
       false, false, MapPage::kLeaflet, &ProviderSettings::NominatimUrl, kNominatimUrlVar,
       "nominatim.openstreetmap.org", 1, false},
      {kGazetteerId, ProviderKind::kGazetteer, "Sin conexión (GeoNames)", "GeoNames (CC BY 4.0)",
       "Datos: GeoNames (CC BY 4.0). El archivo GeoJSON lo indica.",
       "Lugares: GeoNames (CC BY 4.0)", 0, 0, true, false, true, MapPage::kLeaflet, nullptr,
       nullptr, "", 0, false},
      // Self-hosted engines: no public server, so neither a rate nor a limit of jobs of ours.
      {kPhotonId, ProviderKind::kPhoton, "Photon", "© OpenStreetMap contributors, Photon",
       "Datos: © OpenStreetMap contributors (ODbL), buscados con Photon. El archivo GeoJSON lo "
       "indica.",
       "", 0, 0, true, false, false, MapPage::kLeaflet, &ProviderSettings::PhotonUrl, kPhotonUrlVar,
       "", 0, true},
      {kPeliasId, ProviderKind::kPelias, "Pelias", "© OpenStreetMap contributors, Pelias",
       "Datos: © OpenStreetMap contributors (ODbL), buscados con Pelias. El archivo GeoJSON lo "
       "indica.",
       "", 0, 0, true, false, false, MapPage::kLeaflet, &ProviderSettings::PeliasUrl, kPeliasUrlVar,
       "", 0, true},
  };
  return kRows;
}

const ProviderInfo* FindProvider(std::string_view id) {
  for (const ProviderInfo& row : Providers()) {
    if (row.Id == id) return &row;
  }
  return nullptr;
}

std::string ProviderIdList() {
  const auto& rows = Providers();
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With the five rows this gives "google, osm, offline, photon or pelias": the last id is
    // joined by " or ", the ones between by a comma.
    if (i > 0) out += i + 1 == rows.size() ? " or " : ", ";
    out += rows[i].Id;
  }
  return out;
}

const ProviderInfo& ProviderById(std::string_view id) {
  if (const ProviderInfo* row = FindProvider(id)) return *row;
  throw EGeoCodeError("unknown provider " + rtl::SafeMessageText(id) + "; use " + ProviderIdList());
}

const std::vector<std::string>& ProviderNames() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const ProviderInfo& row : Providers()) names.emplace_back(row.Id);
    return names;
  }();
  return kNames;
}

std::string DefaultProviderName(bool hasKey) {
  const auto& rows = Providers();
  // With the present rows a key picks "google", the one row with NeedsKey, and no key picks
  // "offline", the one Local row.
  const auto pick = std::find_if(rows.begin(), rows.end(), [hasKey](const ProviderInfo& row) {
    return hasKey ? row.NeedsKey : row.Local;
  });
  return std::string(pick != rows.end() ? pick->Id : rows.front().Id);
}

std::string ChooseProviderName(const std::string& named, bool hasKey) {
  // A given name is returned unchecked; an unknown one raises later, in ProviderById.
  if (!named.empty()) return named;
  const std::string name = DefaultProviderName(hasKey);
  return FindProvider(name) != nullptr ? name : std::string(Providers().front().Id);
}

std::string ServiceUrlOf(const ProviderInfo& row, const ProviderSettings& settings) {
  // ServiceUrl is a pointer to a member of ProviderSettings, so the row says which field to read
  // from the settings at hand.
  return row.ServiceUrl != nullptr ? settings.*row.ServiceUrl : std::string();
}

bool IsHostOf(std::string_view url, std::string_view host) {
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/:?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos)
    url.remove_prefix(at + 1);
  while (!url.empty() && url.back() == '.') url.remove_suffix(1);  // a fully qualified name
  std::string lower(url);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == host;
}

ServiceRules RulesFor(const ProviderInfo& row, std::string_view serviceUrl) {
  ServiceRules r;
  // The test for an empty PublicHost is needed: an empty URL equals an empty host, and a local
  // provider would otherwise get the public server's limits.
  if (!row.PublicHost.empty() && IsHostOf(serviceUrl, row.PublicHost)) {
    r.DefaultRate = row.PublicRate;
    r.RateCap = row.PublicRate;
    r.MaxJobs = 1;
    r.PublicServer = true;
  } else {
    // RateCap stays 0 here, so nothing caps the rate asked for. The "osm" row on a private server
    // gets 0 and 0, no limits, where its public host gives rate 1, cap 1 and one job.
    r.DefaultRate = row.DefaultRate;
    r.MaxJobs = row.MaxJobs;
  }
  return r;
}

bool IsOffered(const ProviderInfo& row, const ProviderSettings& settings) {
  return !row.NeedsServer || !ServiceUrlOf(row, settings).empty();
}

std::vector<std::string> OfferedProviderNames(const ProviderSettings& settings) {
  std::vector<std::string> out;
  for (const ProviderInfo& row : Providers()) {
    if (IsOffered(row, settings)) out.emplace_back(row.Id);
  }
  return out;
}

const ProviderInfo& ClientDefaultProvider() { return ProviderById(kGoogleId); }

}  // namespace geocode
