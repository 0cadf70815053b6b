/*
 * Caps the number of parallel requests at what the service's rules allow, and words a note only
 * when that lowers the request.
 */
#include "geocode/batch/Jobs.h"

#include "geocode/ProviderRegistry.h"

namespace geocode::batch {

JobsChoice ChooseJobs(std::string_view provider, int requested, std::string_view serviceUrl) {
  JobsChoice c;
  const ProviderInfo* row = FindProvider(provider);
  if (row == nullptr) return c;
  const ServiceRules rules = RulesFor(*row, serviceUrl);
  c.jobs = requested < 1 ? 1 : requested;
  // A MaxJobs of 0 means no cap: asking for 8 gives 8, while a cap of 2 gives 2.
  if (rules.MaxJobs == 0 || c.jobs <= rules.MaxJobs) return c;
  const std::string who = rules.PublicServer ? "the public " + std::string(row->Caption) + " server"
                                             : std::string(row->Id);
  c.jobs = rules.MaxJobs;
  c.note = who + " takes " + std::to_string(rules.MaxJobs) + " request" +
           (rules.MaxJobs == 1 ? "" : "s") + " at a time";
  return c;
}

}  // namespace geocode::batch
