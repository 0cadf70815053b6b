#pragma once
// Every provider this build has, one row each: what the window, the command line, the batch and
// the exports need to know of it. Nothing else names a provider: code asks its row.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/ProviderSettings.h"

namespace geocode {

// The ids, as users type them (--provider, GEODEMO_PROVIDER) and the settings keep them.
inline constexpr std::string_view kGoogleId = "google";
inline constexpr std::string_view kNominatimId = "osm";
inline constexpr std::string_view kGazetteerId = "offline";
inline constexpr std::string_view kPhotonId = "photon";
inline constexpr std::string_view kPeliasId = "pelias";

// Which class answers for a row; only the provider factory looks at it.
enum class ProviderKind { kGoogle, kNominatim, kGazetteer, kPhoton, kPelias };

// The map page a provider's places must be shown on: Google's terms want its results on a
// Google map; the others go on the Leaflet page with OpenStreetMap tiles.
enum class MapPage { kGoogle, kLeaflet };

struct ProviderInfo {
  std::string_view Id;
  ProviderKind Kind;
  std::string_view Caption;      // the window's name for it, in Spanish (UTF-8)
  std::string_view Attribution;  // the credit its data asks for, in exports (UTF-8)
  // What the export dialog tells of keeping its results (Spanish, UTF-8).
  std::string_view StorageTerms;
  // The credit the map page shows for the places, when the page's tiles do not give it.
  std::string_view MapCredit;
  // Requests a second a batch makes by default (0: no limit), and the most it keeps in flight at
  // once (0: as many as asked), against any server but the public one below.
  double DefaultRate;
  int MaxJobs;
  bool MayCache;  // its answers may be kept past the run (batch --cache)
  bool NeedsKey;  // it answers only with an API key
  bool Local;     // it answers without the network
  MapPage Map;
  // Its service's base URL among the settings, and the variable that sets it; null for a local
  // provider.
  std::string ProviderSettings::*ServiceUrl;
  const char* ServiceUrlVar;
  // A public server whose rules cap the rate, whatever is asked ("" for none), and that cap,
  // which is also its default rate; it takes one request at a time and no bulk runs.
  std::string_view PublicHost;
  double PublicRate;
  // No server is built in: the provider is offered only once its URL is set.
  bool NeedsServer;
};

// What a batch may do against the service at `serviceUrl` (empty for a local provider): the
// public server's rules when the URL names its host, else the row's.
struct ServiceRules {
  double DefaultRate = 0;  // 0: no limit
  double RateCap = 0;      // the most any --rate may ask; 0: no cap
  int MaxJobs = 0;         // 0: as many as asked
  bool PublicServer = false;
};
ServiceRules RulesFor(const ProviderInfo& row, std::string_view serviceUrl);

// True when the URL's host is `host` (case and a final "." left out).
bool IsHostOf(std::string_view url, std::string_view host);

// The row's service URL among `settings`; empty for a local provider.
std::string ServiceUrlOf(const ProviderInfo& row, const ProviderSettings& settings);

// Whether `settings` let the row's provider work: one that NeedsServer (a self-hosted engine)
// needs its URL set, and is neither offered nor made without it.
bool IsOffered(const ProviderInfo& row, const ProviderSettings& settings);
// The ids of the rows offered with `settings`, in the registry's order.
std::vector<std::string> OfferedProviderNames(const ProviderSettings& settings);

// The rows in the order the window offers them.
const std::vector<ProviderInfo>& Providers();

// The row of `id`, or null for an id this build does not have (case counts).
const ProviderInfo* FindProvider(std::string_view id);
// The same, raising EGeoCodeError naming the id and the known ones.
const ProviderInfo& ProviderById(std::string_view id);
// "google, osm or offline", for messages and help texts.
std::string ProviderIdList();

// The names MakeProvider knows, in the registry's order.
const std::vector<std::string>& ProviderNames();

// The provider to use when none is named: the first that needs a key when there is one, else
// the first local one, which needs neither network nor key.
std::string DefaultProviderName(bool hasKey);

// The provider to use: `named` (from an option or GEODEMO_PROVIDER) when it is not empty, else
// the default, or the first row while the default is not among ProviderNames().
std::string ChooseProviderName(const std::string& named, bool hasKey);

// The service TGeoCode speaks to until it is given another provider: the geocoding service the
// program was made for (Google's).
const ProviderInfo& ClientDefaultProvider();

}  // namespace geocode
