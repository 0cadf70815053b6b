#pragma once
// How fast a batch may ask: the provider's default rate for the server in use (its registry
// row, RulesFor); --rate changes it, but never above the cap of a public server whose rules set
// one (the public OpenStreetMap server's 1 request a second), whatever is asked.
#include <optional>
#include <string_view>

namespace geocode::batch {

struct RateChoice {
  double perSecond = 0;  // 0: no limit
  bool capped = false;   // the rate asked for was lowered to the public server's limit
};

// `serviceUrl` is the provider's base URL in use (empty for a local provider).
RateChoice ChooseRate(std::string_view provider, std::optional<double> requested,
                      std::string_view serviceUrl);

}  // namespace geocode::batch
