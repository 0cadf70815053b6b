#pragma once
// The stand-in's self-hosted OpenStreetMap engines, each under its own prefix so that their
// paths do not meet Nominatim's:
//   /photon/api?q=  Gran Via (three places, one a house), Puerta del Sol (one), empty or no q
//               (400 with a "message"), busy (429, Retry-After: 2), down (503); any other q
//               finds nothing.
//   /photon/reverse?lat=&lon=  within 0.01° of Puerta del Sol: that place; elsewhere nothing;
//               missing or bad coordinates: 400.
//   /pelias/v1/search?text=  as Photon's search, errors given in geocoding.errors; an api_key
//               "refused" gets 401.
//   /pelias/v1/reverse?point.lat=&point.lon=  as Photon's reverse.
#include <optional>
#include <string>
#include <string_view>

#include "tools/standin/RouteAnswer.h"

namespace standin {

class EngineRoutes {
 public:
  explicit EngineRoutes(std::string fixtureDir);

  // The answer when path is one of these routes; none otherwise.
  std::optional<RouteAnswer> Route(std::string_view path, std::string_view query) const;

 private:
  std::optional<RouteAnswer> Photon(std::string_view path, std::string_view query) const;
  std::optional<RouteAnswer> Pelias(std::string_view path, std::string_view query) const;
  RouteAnswer Fixture(const std::string& file, std::string status = "200 OK") const;

  std::string fFixtureDir;
};

}  // namespace standin
