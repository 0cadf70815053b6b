/*
 * Picks the request rate from the one asked for or the provider's default, then applies the
 * server's cap.
 */
#include "geocode/batch/Rate.h"

#include <string>

#include "geocode/ProviderRegistry.h"

namespace geocode::batch {

RateChoice ChooseRate(std::string_view provider, std::optional<double> requested,
                      std::string_view serviceUrl) {
  RateChoice c;
  const ProviderInfo* row = FindProvider(provider);
  const ServiceRules rules = row != nullptr ? RulesFor(*row, serviceUrl) : ServiceRules{};
  c.perSecond = requested.value_or(rules.DefaultRate);
  // Zero means unlimited, so it counts as above a cap: with a cap of 1, 0 becomes 1 while 0.5
  // stays.
  if (rules.RateCap > 0 && (c.perSecond == 0 || c.perSecond > rules.RateCap)) {
    c.perSecond = rules.RateCap;
    c.capped = true;
  }
  return c;
}

}  // namespace geocode::batch
