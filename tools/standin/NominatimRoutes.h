#pragma once
// The stand-in's OpenStreetMap side: Nominatim's /search and /reverse in the jsonv2 shape, and
// map tiles. The query chooses the answer:
//   /search?q=  Gran Via (three places), Nowhere (none), Puerta del Sol (one), bad or no q
//               (400 with an "error" object), blocked (403), busy (429, Retry-After: 2),
//               down (503), flaky (429 with Retry-After: 1 twice, then one place; counted by
//               this object), silent (no answer at all); any other q finds nothing.
//   /reverse?lat=&lon=  within 0.01° of Puerta del Sol: that place; elsewhere
//               {"error":"Unable to geocode"} with 200; missing or bad coordinates: 400.
//   /tiles/{z}/{x}/{y}.png  a generated 256×256 PNG for any tile of zoom 0..19.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "tools/standin/RouteAnswer.h"

namespace standin {

class NominatimRoutes {
 public:
  explicit NominatimRoutes(std::string fixtureDir);

  // The answer when path is one of these routes; none otherwise.
  std::optional<RouteAnswer> Route(std::string_view path, std::string_view query);

 private:
  RouteAnswer Search(std::string_view query);
  RouteAnswer Reverse(std::string_view query) const;
  RouteAnswer Fixture(const std::string& file, std::string status = "200 OK") const;
  RouteAnswer SolList() const;

  std::string fFixtureDir;
  std::atomic<unsigned> fFlakyCalls{0};
};

// A valid 256×256 PNG: a pale background with a darker edge, so that tiles side by side draw a
// grid. Made once.
const std::string& TilePng();

}  // namespace standin
