#include "geocode/batch/Rate.h"

#include <string>

#include "geocode/ProviderRegistry.h"

namespace geocode::batch {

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

RateChoice ChooseRate(std::string_view provider, std::optional<double> requested,
                      std::string_view serviceUrl) {
  RateChoice c;
  const ProviderInfo* row = FindProvider(provider);
  if (row != nullptr) c.perSecond = row->DefaultRate;
  if (requested) c.perSecond = *requested;
  if (row != nullptr && !row->PublicHost.empty() && IsHostOf(serviceUrl, row->PublicHost) &&
      (c.perSecond == 0 || c.perSecond > row->PublicRate)) {
    c.perSecond = row->PublicRate;
    c.capped = true;
  }
  return c;
}

}  // namespace geocode::batch
