#pragma once
// Which map page a provider's results are shown on, and what that page is loaded with. The
// Google provider gets the Google page (its results may only be shown on a Google map); the
// others get the Leaflet page.
#include <string>

#include "geocode/ProviderRegistry.h"

namespace ui {

enum class MapKind { Google, Leaflet };

// The page the provider's row asks for; an unknown id gets the Leaflet page.
inline MapKind MapKindForProvider(const std::string& provider) {
  const geocode::ProviderInfo* row = geocode::FindProvider(provider);
  return row != nullptr && row->Map == geocode::MapPage::kGoogle ? MapKind::Google
                                                                 : MapKind::Leaflet;
}

struct MapPageSettings {
  std::string mapsUrl;     // where the Google page loads its map script from
  std::string apiKey;      // for the Google map script; never shown
  std::string tileUrl;     // Leaflet tile template
  std::string dataCredit;  // the places' source, shown with the map's own credits (Leaflet)
};

}  // namespace ui
