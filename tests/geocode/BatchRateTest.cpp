// The request rate and jobs a batch picks per provider, and the public OpenStreetMap server's
// rules.
#include <gtest/gtest.h>

#include <optional>

#include "geocode/Provider.h"
#include "geocode/ProviderFactory.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/batch/Jobs.h"
#include "geocode/batch/Rate.h"

namespace geocode::batch {
namespace {

// Only compared as text: nothing here is ever contacted.
constexpr const char* kPublic = "https://nominatim.openstreetmap.org";
constexpr const char* kLocal = "http://127.0.0.1:8080";

TEST(BatchRate, DefaultsAndTheCap) {
  const struct {
    const char* provider;
    std::optional<double> asked;
    const char* url;
    double perSecond;
    bool capped;
  } cases[] = {
      {"google", std::nullopt, kPublic, 10, false},
      {"osm", std::nullopt, kPublic, 1, false},
      {"offline", std::nullopt, kPublic, 0, false},
      {"photon", std::nullopt, kPublic, 0, false},  // self-hosted engines: no limit of ours
      {"pelias", std::nullopt, kPublic, 0, false},
      {"google", 2.5, kPublic, 2.5, false},
      {"google", 0, kPublic, 0, false},
      {"osm", 0.5, kPublic, 0.5, false},
      {"osm", 5, kPublic, 1, true},
      {"osm", 0, kPublic, 1, true},  // "no limit" is not for the public server either
      {"osm", 5, kLocal, 5, false},
      {"osm", std::nullopt, kLocal, 0, false},  // a server of one's own: no limit by default
      {"osm", 5, "HTTPS://Nominatim.OpenStreetMap.org.:443/search", 1, true},
      {"osm", 5, "https://user@nominatim.openstreetmap.org/", 1, true},
      {"osm", 5, "http://127.0.0.1:8080/nominatim.openstreetmap.org", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.url);
    const RateChoice r = ChooseRate(c.provider, c.asked, c.url);
    EXPECT_EQ(r.perSecond, c.perSecond);
    EXPECT_EQ(r.capped, c.capped);
  }
}

// Only the public server limits the requests in flight and spaces every request of the process.
TEST(BatchRate, OnlyThePublicServerKeepsOneJobAndTheSharedPace) {
  const struct {
    const char* provider;
    const char* url;
    int maxJobs;
    bool spaced;
  } cases[] = {
      {"osm", kPublic, 1, true},
      {"osm", kLocal, 0, false},
      {"google", kLocal, 1, false},  // its quota is per second: --rate governs it
      {"offline", "", 0, false},     // its index is shared by the jobs' threads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.url);
    const ProviderInfo& row = ProviderById(c.provider);
    EXPECT_EQ(RulesFor(row, c.url).MaxJobs, c.maxJobs);
    ProviderSettings settings;
    settings.ServiceUrl = c.url;
    settings.NominatimUrl = c.url;
    EXPECT_EQ(MakeProvider(row, settings)->Limiter() != nullptr, c.spaced);
  }
}

// The jobs asked for, lowered only where the service takes fewer, with the note saying so.
TEST(BatchRate, JobsAreCappedByTheServiceWithANote) {
  const struct {
    const char* provider;
    int asked;
    const char* url;
    int jobs;
    const char* note;
  } cases[] = {
      {"osm", 4, kPublic, 1, "the public OpenStreetMap server takes 1 request at a time"},
      {"osm", 1, kPublic, 1, ""},
      {"osm", 4, kLocal, 4, ""},
      {"google", 4, kLocal, 1, "google takes 1 request at a time"},
      {"google", 0, kLocal, 1, ""},  // never fewer than one
      {"no-such-provider", 4, kLocal, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + std::to_string(c.asked) + " " + c.url);
    const JobsChoice j = ChooseJobs(c.provider, c.asked, c.url);
    EXPECT_EQ(j.jobs, c.jobs);
    EXPECT_EQ(j.note, c.note);
  }
}

}  // namespace
}  // namespace geocode::batch
