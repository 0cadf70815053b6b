// The offline gazetteer, each figure a ratio measured in the same run:
//  search/<query>: libgeonames' own query (a scan of every city) against the provider's look-up
//    (CityIndex::SearchAddress), per query; counter library_per_offline. For the addresses
//    with commas the library finds nothing, after the same scan.
//  nearest: one nearest-city query through the spatial index, built once before timing,
//    against a linear scan of all cities by great-circle distance (scan_per_index) and
//    against a scan of precomputed unit vectors (dot_scan_per_index).
#include <benchmark/benchmark.h>
#include <geonames.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geocode/providers/gazetteer/CityIndex.h"

namespace {

using Clock = std::chrono::steady_clock;

const geocode::CityIndex& Index() {
  // As the provider's for a user of the C locale: English names, Spanish ones found too.
  static const geocode::CityIndex index("C", geocode::CityIndex::kProgramLocale);
  return index;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Queries libgeonames answers too, then addresses it finds nothing for.
constexpr const char* kQueries[] = {"Madrid",
                                    "London",
                                    "san sebas",
                                    "Coruna",
                                    "Madrid, Spain",
                                    "Calle Mayor 5, 28013 Madrid, España",
                                    "Calle Betis 5; Dos Hermanas; Sevilla; España"};

void BM_Search(benchmark::State& state) {
  const geocode::CityIndex& index = Index();
  const char* query = kQueries[state.range(0)];
  state.SetLabel(query);
  // Ours is far quicker: many runs of it per run of the library's, for a steady figure.
  constexpr int kOursPerRound = 200;
  Clock::duration ours{}, library{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kOursPerRound; ++i) {
      auto found = index.SearchAddress(query);
      benchmark::DoNotOptimize(found.data());
    }
    const auto t1 = Clock::now();
    guint n = 0;
    gint* ids = geonames_query_cities_sync(query, GEONAMES_QUERY_DEFAULT, &n, nullptr, nullptr);
    benchmark::DoNotOptimize(ids);
    g_free(ids);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    library += t2 - t1;
  }
  state.counters["library_per_offline"] = Seconds(library) / (Seconds(ours) / kOursPerRound);
}
BENCHMARK(BM_Search)->DenseRange(0, std::size(kQueries) - 1)->Unit(benchmark::kMillisecond);

std::array<double, 3> Unit(double lat, double lon) {
  constexpr double kRad = 3.14159265358979323846 / 180;
  return {std::cos(lat * kRad) * std::cos(lon * kRad), std::cos(lat * kRad) * std::sin(lon * kRad),
          std::sin(lat * kRad)};
}

void BM_Nearest(benchmark::State& state) {
  const geocode::CityIndex& index = Index();
  const std::vector<geocode::City>& cities = index.Cities();
  std::vector<std::array<double, 3>> units;
  for (const geocode::City& c : cities) units.push_back(Unit(c.Lat, c.Lon));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1), lon(-180, 180);
  std::vector<std::array<double, 2>> points(64);
  for (auto& p : points)
    p = {std::asin(2 * unit(rng) - 1) * 180 / 3.14159265358979323846, lon(rng)};

  constexpr int kIndexPerPoint = 50;
  Clock::duration viaIndex{}, scan{}, dotScan{};
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& p = points[next++ % points.size()];
    const auto t0 = Clock::now();
    for (int i = 0; i < kIndexPerPoint; ++i) benchmark::DoNotOptimize(index.Nearest(p[0], p[1]));
    const auto t1 = Clock::now();
    const geocode::City* best = nullptr;
    double bestKm = std::numeric_limits<double>::infinity();
    for (const geocode::City& c : cities) {
      const double km = geocode::GreatCircleKm(p[0], p[1], c.Lat, c.Lon);
      if (km < bestKm) {
        bestKm = km;
        best = &c;
      }
    }
    benchmark::DoNotOptimize(best);
    const auto t2 = Clock::now();
    const std::array<double, 3> q = Unit(p[0], p[1]);
    std::size_t bestDot = 0;
    double maxDot = -2;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const double d = units[i][0] * q[0] + units[i][1] * q[1] + units[i][2] * q[2];
      if (d > maxDot) {
        maxDot = d;
        bestDot = i;
      }
    }
    benchmark::DoNotOptimize(bestDot);
    const auto t3 = Clock::now();
    viaIndex += t1 - t0;
    scan += t2 - t1;
    dotScan += t3 - t2;
  }
  const double perIndex = Seconds(viaIndex) / kIndexPerPoint;
  state.counters["scan_per_index"] = Seconds(scan) / perIndex;
  state.counters["dot_scan_per_index"] = Seconds(dotScan) / perIndex;
}
BENCHMARK(BM_Nearest)->Unit(benchmark::kMicrosecond);

}  // namespace
