#pragma once
// How fast a batch may ask: osm 1 request a second (its public server's limit), google 10,
// offline without limit; --rate changes it, but never above 1 a second for the public
// OpenStreetMap server, whatever is asked.
#include <optional>
#include <string_view>

namespace geocode::batch {

struct RateChoice {
  double perSecond = 0;  // 0: no limit
  bool capped = false;   // the rate asked for was lowered to the public server's limit
};

RateChoice ChooseRate(std::string_view provider, std::optional<double> requested,
                      std::string_view nominatimUrl);

// True when the URL's host is the public OpenStreetMap geocoding server.
bool IsPublicNominatim(std::string_view url);

}  // namespace geocode::batch
