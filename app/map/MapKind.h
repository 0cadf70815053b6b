#pragma once
// Which map page a provider's results are shown on, and what that page is loaded with. The
// Google provider gets the Google page (its results may only be shown on a Google map); the
// others get the Leaflet page.
#include <string>

namespace ui {

enum class MapKind { Google, Leaflet };

// "google" → Google, anything else → Leaflet.
inline MapKind MapKindForProvider(const std::string& provider) {
  return provider == "google" ? MapKind::Google : MapKind::Leaflet;
}

struct MapPageSettings {
  std::string mapsUrl;     // where the Google page loads its map script from
  std::string apiKey;      // for the Google map script; never shown
  std::string tileUrl;     // Leaflet tile template
  std::string dataCredit;  // the places' source, shown with the map's own credits (Leaflet)
};

}  // namespace ui
