/*
 * Answers requests for two self-hosted geocoding engines from recorded files, keeping them apart
 * by path prefix. Route cuts the prefix off and hands the rest of the path with the raw query to
 * that engine's method, which decodes its parameters, folds the search text into a key and returns
 * a recorded or a small built-in answer. No result means that the path is neither engine's, so the
 * caller can try its next route. Nothing changes after construction, so the choice of answer
 * depends on the request alone.
 */
#include "tools/standin/EngineRoutes.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "tools/standin/QueryText.h"
#include "tools/standin/RequestHead.h"

namespace standin {
namespace {

constexpr double kSolLat = 40.4168363;
constexpr double kSolLon = -3.7034522;
constexpr double kNear = 0.01;

// Both values must be present, since they are dereferenced unchecked; the callers return a 400
// first when either is missing. Latitude 40.42 is about 0.0032 away and passes, 40.43 is about
// 0.0132 away and does not.
bool NearSol(std::optional<double> lat, std::optional<double> lon) {
  return std::fabs(*lat - kSolLat) <= kNear && std::fabs(*lon - kSolLon) <= kNear;
}

RouteAnswer Json(std::string status, std::string body) {
  RouteAnswer a;
  a.Status = std::move(status);
  a.ContentType = "application/json; charset=UTF-8";
  a.Body = std::move(body);
  return a;
}

// The refusals both engines share; none for any other key.
std::optional<RouteAnswer> Refusal(const std::string& key) {
  if (key == "busy") {
    RouteAnswer a = Json("429 Too Many Requests", "{\"message\":\"Too many requests\"}\n");
    a.ExtraHeaders = "Retry-After: 2\r\n";
    return a;
  }
  if (key == "down") {
    RouteAnswer a;
    a.Status = "503 Service Unavailable";
    a.ContentType = "text/html; charset=UTF-8";
    a.Body = "<html><body>Service unavailable</body></html>\n";
    return a;
  }
  return std::nullopt;
}

}  // namespace

EngineRoutes::EngineRoutes(std::string fixtureDir) : fFixtureDir(std::move(fixtureDir)) {}

RouteAnswer EngineRoutes::Fixture(const std::string& file, std::string status) const {
  return FixtureAnswer(fFixtureDir, file, std::move(status));
}

std::optional<RouteAnswer> EngineRoutes::Photon(std::string_view path,
                                                std::string_view query) const {
  if (path == "/api") {
    const std::optional<std::string> q = QueryParam(query, "q");
    // Folded trims blanks, so a q of blanks alone ends as an empty key and gets the same 400 as a
    // missing q.
    const std::string key = q ? Folded(*q) : std::string();
    if (key.empty()) return Fixture("photon_error.json", "400 Bad Request");
    // Folding touches ASCII letters only: "Gran Vía" matches the second spelling, while "GRAN VÍA"
    // keeps its capital Í and falls through to the empty answer.
    if (key == "gran via" || key == "gran vía") return Fixture("photon_gran_via.json");
    if (key == "puerta del sol") return Fixture("photon_sol.json");
    if (std::optional<RouteAnswer> refused = Refusal(key)) return refused;
    return Fixture("photon_empty.json");
  }
  if (path == "/reverse") {
    const std::optional<double> lat = Number(QueryParam(query, "lat"));
    const std::optional<double> lon = Number(QueryParam(query, "lon"));
    if (!lat || !lon) return Json("400 Bad Request", "{\"message\":\"missing or bad lat, lon\"}\n");
    return Fixture(NearSol(lat, lon) ? "photon_sol.json" : "photon_empty.json");
  }
  return std::nullopt;
}

std::optional<RouteAnswer> EngineRoutes::Pelias(std::string_view path,
                                                std::string_view query) const {
  if (path != "/v1/search" && path != "/v1/reverse") return std::nullopt;
  // Looked at before the text or the coordinates, so this key gets a 401 even when the rest of the
  // request is malformed.
  if (QueryParam(query, "api_key") == "refused") {
    return Fixture("pelias_unauthorized.json", "401 Unauthorized");
  }
  if (path == "/v1/search") {
    const std::optional<std::string> text = QueryParam(query, "text");
    const std::string key = text ? Folded(*text) : std::string();
    if (key.empty()) return Fixture("pelias_error.json", "400 Bad Request");
    if (key == "gran via" || key == "gran vía") return Fixture("pelias_gran_via.json");
    if (key == "puerta del sol") return Fixture("pelias_sol.json");
    if (std::optional<RouteAnswer> refused = Refusal(key)) return refused;
    return Fixture("pelias_empty.json");
  }
  const std::optional<double> lat = Number(QueryParam(query, "point.lat"));
  const std::optional<double> lon = Number(QueryParam(query, "point.lon"));
  if (!lat || !lon) {
    return Json("400 Bad Request",
                "{\"geocoding\":{\"errors\":[\"missing or bad point.lat, point.lon\"]},"
                "\"type\":\"FeatureCollection\",\"features\":[]}\n");
  }
  return Fixture(NearSol(lat, lon) ? "pelias_sol.json" : "pelias_empty.json");
}

std::optional<RouteAnswer> EngineRoutes::Route(std::string_view path,
                                               std::string_view query) const {
  constexpr std::string_view kPhoton = "/photon";
  constexpr std::string_view kPelias = "/pelias";
  // The slash after the prefix stays: "/photon/api" arrives as "/api", while "/photonx/api"
  // arrives as "x/api" and matches no route.
  if (path.starts_with(kPhoton)) return Photon(path.substr(kPhoton.size()), query);
  if (path.starts_with(kPelias)) return Pelias(path.substr(kPelias.size()), query);
  return std::nullopt;
}

}  // namespace standin
