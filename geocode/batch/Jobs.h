#pragma once
// How many requests a batch keeps under way at once: as many as asked, but never more than the
// service's rules take (the registry row's, or the public server's when the URL names it).
#include <string>
#include <string_view>

namespace geocode::batch {

struct JobsChoice {
  int jobs = 1;
  // Set when the count asked for was lowered: who takes how many, e.g. "the public
  // OpenStreetMap server takes 1 request at a time" (English, for the command line; the window
  // words its own note from `jobs`).
  std::string note;
  bool Capped() const { return !note.empty(); }
};

// `serviceUrl` is the provider's base URL in use (empty for a local provider). An unknown
// provider gets one job.
JobsChoice ChooseJobs(std::string_view provider, int requested, std::string_view serviceUrl);

}  // namespace geocode::batch
