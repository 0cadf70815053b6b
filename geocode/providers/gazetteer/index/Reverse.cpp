/*
 * Finds what lies at or near a point, and reads the built-in city tables kept in the same index
 * file. Each public method takes the searcher's mutex, gets the open index from Current() and
 * returns empty when there is none. Reverse tries houses, then streets, then imported settlements,
 * and hands the winning id to ReadHit. The built-in methods go through BuiltinOf, which finds out
 * once per opened file whether those tables exist. The prepared statements are shared by all
 * calls, so each is reset after its rows are read.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "geocode/providers/gazetteer/index/Geo.h"
#include "geocode/providers/gazetteer/index/Search.h"
#include "geocode/providers/gazetteer/index/SearcherOpen.h"

namespace gazetteer {

namespace {

// One step of the reverse look-up: what to look for and how far away it may be, in kilometres.
struct Tier {
  Kind kind;
  double km;
  bool importedOnly;  // the built-in cities answer through the city index as before
};

}  // namespace

// The first tier with a readable hit ends the search, so a house 40 m away wins over a street 5 m
// away. Distances are compared only within a tier.
std::vector<Hit> Searcher::Reverse(double lat, double lon) {
  std::vector<Hit> out;
  if (!std::isfinite(lat) || !std::isfinite(lon)) return out;
  const std::lock_guard lock(fMutex);
  // Current() drops the old Open when the file has changed, so this pointer holds only while the
  // lock is held.
  Open* o = Current();
  if (o == nullptr) return out;
  constexpr Tier kTiers[] = {
      {Kind::Address, 0.05, false}, {Kind::Street, 0.2, false}, {Kind::Settlement, 20, true}};
  for (const Tier& t : kTiers) {
    const double dLat = t.km / 111.0;
    // Degrees of longitude shrink towards the poles: 20 km is about 0.18 degrees at the equator
    // and 0.36 at latitude 60. The 0.01 floor keeps the divisor from reaching zero at a pole.
    const double dLon =
        std::min(180.0, t.km / (111.0 * std::max(0.01, std::cos(lat * kPi / 180.0))));
    int64_t best = 0;
    std::size_t bestHouse = 0;
    // Starting at the tier's radius rejects points in the corners of the box, which lie farther
    // away than that.
    double bestKm = t.km;
    if (t.kind == Kind::Address) {
      // Streets' houses: the lists of those with a house in the cells the box covers.
      Statement& s = o->houseCells;
      std::vector<int64_t> ids;
      const int64_t left = CellColumn(lon - dLon), right = CellColumn(lon + dLon);
      for (int64_t row = CellRow(lat - dLat); row <= CellRow(lat + dLat); ++row) {
        s.Bind(1, kHousesKind).Bind(2, CellNumber(row, left)).Bind(3, CellNumber(row, right));
        while (s.Step()) ids.push_back(s.Int(0));
        s.Reset();
      }
      // A street with houses in several cells comes back more than once; its list should be
      // unpacked only once.
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      for (const int64_t id : ids) {
        const std::vector<std::pair<double, double>> houses = ReadHousePoints(*o, id);
        for (std::size_t k = 0; k < houses.size(); ++k) {
          const auto [hLat, hLon] = houses[k];
          // A listed street may have houses far outside the box, so each is tested before the
          // costlier distance.
          if (std::abs(hLat - lat) > dLat || std::abs(hLon - lon) > dLon) continue;
          const double d = DistanceKm(lat, lon, hLat, hLon);
          if (d <= bestKm) {
            bestKm = d;
            best = id;
            // ReadHit uses this as an index into the unpacked houses, so both readers must keep
            // the same order.
            bestHouse = k;
          }
        }
      }
    } else if (t.kind == Kind::Street) {
      Statement& s = o->near;
      s.Bind(1, static_cast<int64_t>(t.kind)).Bind(2, lat - dLat).Bind(3, lat + dLat);
      s.Bind(4, lon - dLon).Bind(5, lon + dLon);
      while (s.Step()) {
        // A street's distance is to its box: near enough for a street's width.
        const double d = DistanceKm(lat, lon, std::clamp(lat, s.Real(3), s.Real(4)),
                                    std::clamp(lon, s.Real(5), s.Real(6)));
        if (d <= bestKm) {
          bestKm = d;
          best = s.Int(0);
        }
      }
      s.Reset();
    } else {
      // Points are in the grid: one range of cells for each row the box covers.
      Statement& s = o->cells;
      const int64_t left = CellColumn(lon - dLon), right = CellColumn(lon + dLon);
      for (int64_t row = CellRow(lat - dLat); row <= CellRow(lat + dLat); ++row) {
        s.Bind(1, static_cast<int64_t>(t.kind)).Bind(2, CellNumber(row, left));
        s.Bind(3, CellNumber(row, right)).Bind(4, lat - dLat).Bind(5, lat + dLat);
        s.Bind(6, lon - dLon).Bind(7, lon + dLon);
        while (s.Step()) {
          if (t.importedOnly && s.Text(3) == "builtin") continue;
          const double d = DistanceKm(lat, lon, s.Real(1), s.Real(2));
          if (d <= bestKm) {
            bestKm = d;
            best = s.Int(0);
          }
        }
        s.Reset();
      }
    }
    Hit h;
    // Id 0 stands for nothing found. When the row cannot be read, the next tier is tried.
    if (best != 0 && ReadHit(*o, best, h, nullptr, bestHouse)) {
      out.push_back(std::move(h));
      return out;
    }
  }
  return out;
}

}  // namespace gazetteer

namespace gazetteer {

namespace {

Searcher::Open::Builtin* BuiltinOf(Searcher::Open& o) {
  if (!o.builtinChecked) {
    // Set whatever the answer, so an index without the table is not asked again on each call.
    o.builtinChecked = true;
    Statement has(o.db, "SELECT 1 FROM sqlite_master WHERE name = 'builtin_info'");
    if (has.Step()) o.builtin = std::make_unique<Searcher::Open::Builtin>(o.db);
  }
  return o.builtin.get();
}

// Expects the columns ordinal, packed record, population, latitude, longitude; the city and
// regions statements must both give them in this order.
BuiltinCity ReadBuiltin(const Statement& s) {
  BuiltinCity c;
  c.ordinal = s.Int(0);
  const std::string rec = s.Text(1);
  // The order here is the order of the fields in the record.
  std::string* fields[] = {&c.name,    &c.tName,    &c.aName,    &c.state, &c.tState, &c.aState,
                           &c.country, &c.tCountry, &c.aCountry, &c.code,  &c.admin1, &c.timezone};
  std::size_t start = 0;
  for (std::string* f : fields) {
    const std::size_t end = std::min(rec.find('\x1f', start), rec.size());
    // A short record leaves the remaining fields empty: with only two fields, start ends up past
    // the end, where substr would throw.
    if (start <= rec.size()) *f = rec.substr(start, end - start);
    start = end + 1;
  }
  c.population = static_cast<uint32_t>(std::clamp<int64_t>(s.Int(2), 0, UINT32_MAX));
  c.lat = s.Real(3);
  c.lon = s.Real(4);
  return c;
}

// The words starting with `prefix` lie from it to it followed by a byte no UTF-8 text has.
void BindPrefix(Statement& s, const std::string& prefix) {
  s.Bind(1, prefix).Bind(2, prefix + '\xff');
}

}  // namespace

std::string Searcher::BuiltinLanguages() {
  const std::lock_guard lock(fMutex);
  Open* o = Current();
  Open::Builtin* b = o != nullptr ? BuiltinOf(*o) : nullptr;
  if (b == nullptr) return {};
  std::string out = b->languages.Step() ? b->languages.Text(0) : std::string();
  b->languages.Reset();
  return out;
}

// Gives candidates, not final matches: for each part only the rarest word is looked up, and the
// others are not checked against the cities. With counts of 40 and 3, just the list of 3 is read.
std::vector<BuiltinCity> Searcher::BuiltinCities(
    const std::vector<std::vector<std::string>>& parts) {
  std::vector<BuiltinCity> out;
  const std::lock_guard lock(fMutex);
  Open* o = Current();
  Open::Builtin* b = o != nullptr ? BuiltinOf(*o) : nullptr;
  if (b == nullptr) return out;
  std::vector<int64_t> ids;
  for (const std::vector<std::string>& part : parts) {
    const std::string* rarest = nullptr;
    int64_t fewest = INT64_MAX;
    for (const std::string& w : part) {
      BindPrefix(b->count, w);
      const int64_t n = b->count.Step() ? b->count.Int(0) : 0;
      b->count.Reset();
      if (n < fewest) {
        fewest = n;
        rarest = &w;
      }
    }
    // An empty part gives nothing, nor does one with a word that no city has.
    if (rarest == nullptr || fewest == 0) continue;
    BindPrefix(b->cities, *rarest);
    while (b->cities.Step()) ids.push_back(b->cities.Int(0));
    b->cities.Reset();
  }
  std::sort(ids.begin(), ids.end());
  // Parts may find the same city; it is returned once, in id order.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  out.reserve(ids.size());
  for (const int64_t id : ids) {
    b->city.Bind(1, id);
    if (b->city.Step()) out.push_back(ReadBuiltin(b->city));
    b->city.Reset();
  }
  return out;
}

std::vector<BuiltinCity> Searcher::BuiltinRegions() {
  std::vector<BuiltinCity> out;
  const std::lock_guard lock(fMutex);
  Open* o = Current();
  Open::Builtin* b = o != nullptr ? BuiltinOf(*o) : nullptr;
  if (b == nullptr) return out;
  while (b->regions.Step()) out.push_back(ReadBuiltin(b->regions));
  b->regions.Reset();
  return out;
}

std::optional<BuiltinCity> Searcher::NearestBuiltin(double lat, double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  const std::lock_guard lock(fMutex);
  Open* o = Current();
  Open::Builtin* b = o != nullptr ? BuiltinOf(*o) : nullptr;
  if (b == nullptr) return std::nullopt;
  int64_t best = -1;
  double bestKm = 0;
  const auto consider = [&](int64_t id, double cLat, double cLon) {
    const double d = DistanceKm(lat, lon, cLat, cLon);
    // Equal distances go to the lower id, so the answer does not depend on row order.
    if (best < 0 || d < bestKm || (d == bestKm && id < best)) {
      best = id;
      bestKm = d;
    }
  };
  // Boxes that hold the whole circle of `km` around the point, widening until the nearest city
  // in one lies within its circle; past a pole or the antimeridian, every city is looked at.
  for (double km = 50;; km *= 4) {
    const double dLat = km / 111.0;
    const double widest = std::abs(lat) + dLat;
    // The radii tried are 50, 200, 800 and 3200 km; the next, 12800, leaves the loop for the full
    // scan.
    if (widest >= 89 || km > 5000) break;
    // The cosine is taken at the box's edge nearest a pole, where a degree of longitude is
    // shortest, so the box is wide enough for the whole circle.
    const double dLon = km / (111.0 * std::cos(widest * kPi / 180.0));
    if (lon - dLon < -180 || lon + dLon > 180) break;
    Statement& s = b->near;
    s.Bind(1, lat - dLat).Bind(2, lat + dLat).Bind(3, lon - dLon).Bind(4, lon + dLon);
    std::vector<int64_t> ids;
    while (s.Step()) ids.push_back(s.Int(0));
    s.Reset();
    best = -1;
    for (const int64_t id : ids) {
      b->city.Bind(1, id);
      if (b->city.Step()) consider(id, b->city.Real(3), b->city.Real(4));
      b->city.Reset();
    }
    // A city 60 km off in a corner of the 50 km box does not settle it: one 55 km away may lie
    // just outside.
    if (best >= 0 && bestKm <= km) break;
    // Clearing the result makes a later break fall through to the full scan.
    best = -1;
  }
  if (best < 0) {
    while (b->all.Step()) consider(b->all.Int(0), b->all.Real(1), b->all.Real(2));
    b->all.Reset();
  }
  if (best < 0) return std::nullopt;
  b->city.Bind(1, best);
  std::optional<BuiltinCity> out;
  if (b->city.Step()) out = ReadBuiltin(b->city);
  b->city.Reset();
  return out;
}

}  // namespace gazetteer
