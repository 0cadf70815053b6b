#include "geocode/batch/Rate.h"

#include <string>

namespace geocode::batch {

bool IsPublicNominatim(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/:?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos)
    url.remove_prefix(at + 1);
  while (!url.empty() && url.back() == '.') url.remove_suffix(1);  // a fully qualified name
  std::string host(url);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host == "nominatim.openstreetmap.org";
}

RateChoice ChooseRate(std::string_view provider, std::optional<double> requested,
                      std::string_view nominatimUrl) {
  RateChoice c;
  if (provider == "osm") c.perSecond = 1;
  if (provider == "google") c.perSecond = 10;
  if (requested) c.perSecond = *requested;
  if (provider == "osm" && IsPublicNominatim(nominatimUrl) &&
      (c.perSecond == 0 || c.perSecond > 1)) {
    c.perSecond = 1;
    c.capped = true;
  }
  return c;
}

}  // namespace geocode::batch
