#include <algorithm>
#include <cmath>

#include "geocode/providers/gazetteer/index/Geo.h"
#include "geocode/providers/gazetteer/index/Search.h"
#include "geocode/providers/gazetteer/index/SearcherOpen.h"

namespace gazetteer {

namespace {

struct Tier {
  Kind kind;
  double km;
  bool importedOnly;  // the built-in cities answer through the city index as before
};

}  // namespace

std::vector<Hit> Searcher::Reverse(double lat, double lon) {
  std::vector<Hit> out;
  if (!std::isfinite(lat) || !std::isfinite(lon)) return out;
  const std::lock_guard lock(fMutex);
  Open* o = Current();
  if (o == nullptr) return out;
  constexpr Tier kTiers[] = {
      {Kind::Address, 0.05, false}, {Kind::Street, 0.2, false}, {Kind::Settlement, 20, true}};
  for (const Tier& t : kTiers) {
    const double dLat = t.km / 111.0;
    const double dLon =
        std::min(180.0, t.km / (111.0 * std::max(0.01, std::cos(lat * kPi / 180.0))));
    Statement& s = o->near;
    s.Bind(1, static_cast<int64_t>(t.kind)).Bind(2, lat - dLat).Bind(3, lat + dLat);
    s.Bind(4, lon - dLon).Bind(5, lon + dLon);
    int64_t best = 0;
    double bestKm = t.km;
    while (s.Step()) {
      if (t.importedOnly && s.Text(7) == "builtin") continue;
      // A street's distance is to its box: near enough for a street's width.
      const double pLat =
          t.kind == Kind::Street ? std::clamp(lat, s.Real(3), s.Real(4)) : s.Real(1);
      const double pLon =
          t.kind == Kind::Street ? std::clamp(lon, s.Real(5), s.Real(6)) : s.Real(2);
      const double d = DistanceKm(lat, lon, pLat, pLon);
      if (d <= bestKm) {
        bestKm = d;
        best = s.Int(0);
      }
    }
    s.Reset();
    Hit h;
    if (best != 0 && ReadHit(*o, best, h)) {
      out.push_back(std::move(h));
      return out;
    }
  }
  return out;
}

}  // namespace gazetteer
