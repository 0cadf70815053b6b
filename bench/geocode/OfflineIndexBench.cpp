// The offline index on generated data: a GeoNames file of N rows and an .osm.pbf of N addresses
// (written here with libosmium) are imported, then forward and reverse look-ups are timed.
// Prints rows or objects a second, index bytes per entry, and look-up median and 99th
// percentile. N is 1,000,000 unless GEODEMO_BENCH_ROWS says otherwise; GEODEMO_BENCH_OSM_ONLY
// times the OpenStreetMap import alone, into an empty index (run under `taskset -c 0` for one
// core: libosmium decodes the blocks in a pool of threads otherwise); GEODEMO_BENCH_GEONAMES_ONLY
// the GeoNames import alone, for a profile of it; GEODEMO_BENCH_SLOW lists the slowest 1 % of
// the look-ups of each kind; GEODEMO_BENCH_KEEP keeps the generated files and the index, and
// says where.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <osmium/builder/attr.hpp>
#include <osmium/io/any_output.hpp>
#include <random>
#include <string>
#include <vector>

#include "geocode/providers/gazetteer/index/Import.h"
#include "geocode/providers/gazetteer/index/Search.h"
#include "geocode/providers/gazetteer/index/Store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* const kSyllables[] = {"ma",  "dri", "sa", "lo", "ven", "tor", "ca",  "bel",
                                  "mon", "ri",  "go", "na", "pe",  "del", "sur", "al"};

std::string Word(std::mt19937& rng, int syllables) {
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kSyllables[rng() % std::size(kSyllables)];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

struct Place {
  std::string name;
  double lat, lon;
};

// Settlements spread over Spain's extent; every GeoNames row names one.
std::vector<Place> MakePlaces(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> lat(36.0, 43.5), lon(-9.0, 3.0);
  std::vector<Place> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back({Word(rng, 2) + " " + Word(rng, 3), lat(rng), lon(rng)});
  }
  return out;
}

void WriteGeoNames(const fs::path& file, const std::vector<Place>& places) {
  std::ofstream out(file, std::ios::binary);
  char line[512];
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Place& p = places[i];
    const int n = std::snprintf(line, sizeof line,
                                "%zu\t%s\t%s\t\t%.5f\t%.5f\tP\tPPL\tES\t\t29\t\t\t\t%zu\t\t600\t"
                                "Europe/Madrid\t2024-01-01\n",
                                i + 1, p.name.c_str(), p.name.c_str(), p.lat, p.lon, i % 5000);
    out.write(line, n);
  }
}

// `n` address nodes along streets of 50 houses around a few hundred towns.
void WritePbf(const fs::path& file, std::size_t n, std::mt19937& rng,
              std::vector<std::string>& queries, std::vector<std::pair<double, double>>& points) {
  using namespace osmium::builder::attr;  // NOLINT(google-build-using-namespace)
  osmium::io::Header header;
  osmium::io::Writer writer(file.string(), header, osmium::io::overwrite::allow);
  const std::vector<Place> towns = MakePlaces(500, rng);
  osmium::memory::Buffer buffer(1 << 22, osmium::memory::Buffer::auto_grow::yes);
  int64_t id = 1;
  for (const Place& t : towns) {
    osmium::builder::add_node(buffer, _id(id++), _version(1),
                              _location(osmium::Location(t.lon, t.lat)), _tag("place", "town"),
                              _tag("name", t.name));
  }
  std::string street;
  for (std::size_t i = 0; i < n; ++i) {
    const Place& t = towns[(i / 50) % towns.size()];
    if (i % 50 == 0) street = "Calle " + Word(rng, 3);
    const double lat =
        t.lat + 0.0001 * static_cast<double>(i % 50) + 0.001 * static_cast<double>((i / 50) % 40);
    const double lon = t.lon + 0.001 * static_cast<double>((i / 2000) % 40);
    const std::string number = std::to_string(i % 50 + 1);
    osmium::builder::add_node(buffer, _id(id++), _version(1), _location(osmium::Location(lon, lat)),
                              _tag("addr:housenumber", number), _tag("addr:street", street));
    if (i % 997 == 0) {
      queries.push_back(street + " " + number + ", " + t.name);
      points.emplace_back(lat, lon);
    }
    if (buffer.committed() > (1 << 21)) {
      writer(std::move(buffer));
      buffer = osmium::memory::Buffer(1 << 22, osmium::memory::Buffer::auto_grow::yes);
    }
  }
  writer(std::move(buffer));
  writer.close();
}

template <typename F>
std::pair<double, double> MedianP99(const std::vector<std::string>& queries, F&& f) {
  std::vector<std::pair<double, std::size_t>> ms;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto t0 = Clock::now();
    f(queries[i]);
    ms.emplace_back(Seconds(Clock::now() - t0) * 1000, i);
  }
  std::sort(ms.begin(), ms.end());
  if (std::getenv("GEODEMO_BENCH_SLOW") != nullptr) {
    for (std::size_t i = ms.size() * 99 / 100; i < ms.size(); ++i) {
      std::printf("  slow %8.3f ms  %s\n", ms[i].first, queries[ms[i].second].c_str());
    }
  }
  return {ms[ms.size() / 2].first, ms[std::min(ms.size() - 1, ms.size() * 99 / 100)].first};
}

}  // namespace

int main() {
  std::size_t rows = 1000000;
  if (const char* r = std::getenv("GEODEMO_BENCH_ROWS")) rows = std::strtoul(r, nullptr, 10);
  char tmpl[] = "/tmp/geodemo-offline-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path index = dir / "offline.sqlite";
  std::mt19937 rng(20);

  const std::vector<Place> places = MakePlaces(rows, rng);
  WriteGeoNames(dir / "XX.txt", places);
  if (std::getenv("GEODEMO_BENCH_GEONAMES_ONLY") != nullptr) {
    const auto t = Clock::now();
    const gazetteer::SourceInfo g = gazetteer::ImportFile(index, dir / "XX.txt");
    const double s = Seconds(Clock::now() - t);
    std::printf("GeoNames import alone %.0f rows/s (%.2f s), %.0f bytes/entry\n",
                static_cast<double>(rows) / s, s,
                static_cast<double>(fs::file_size(index)) / static_cast<double>(g.entries));
    fs::remove_all(dir);
    return 0;
  }
  std::vector<std::string> queries;
  std::vector<std::pair<double, double>> points;
  WritePbf(dir / "gen.osm.pbf", rows, rng, queries, points);

  if (std::getenv("GEODEMO_BENCH_OSM_ONLY") != nullptr) {
    const auto t = Clock::now();
    const gazetteer::SourceInfo o = gazetteer::ImportFile(index, dir / "gen.osm.pbf");
    const double s = Seconds(Clock::now() - t);
    std::printf("OSM import alone %.0f objects/s (%.2f s), %.0f bytes/entry\n",
                static_cast<double>(rows + 500) / s, s,
                static_cast<double>(fs::file_size(index)) / static_cast<double>(o.entries));
    fs::remove_all(dir);
    return 0;
  }
  auto t0 = Clock::now();
  const gazetteer::SourceInfo g = gazetteer::ImportFile(index, dir / "XX.txt");
  const double geoSeconds = Seconds(Clock::now() - t0);
  const auto geoBytes = fs::file_size(index);
  t0 = Clock::now();
  const gazetteer::SourceInfo o = gazetteer::ImportFile(index, dir / "gen.osm.pbf");
  const double osmSeconds = Seconds(Clock::now() - t0);
  const auto allBytes = fs::file_size(index);
  const auto entries = static_cast<double>(g.entries + o.entries);

  gazetteer::Searcher s(index);
  std::vector<std::string> cityQueries;
  for (std::size_t i = 0; i < places.size(); i += places.size() / 500 + 1) {
    cityQueries.push_back(places[i].name);
  }
  std::size_t found = 0;
  const auto [addrMedian, addrP99] =
      MedianP99(queries, [&](const std::string& q) { found += s.Search(q).empty() ? 0U : 1U; });
  const auto [cityMedian, cityP99] =
      MedianP99(cityQueries, [&](const std::string& q) { found += s.Search(q).empty() ? 0U : 1U; });
  std::vector<std::string> pointNames;
  for (const auto& [lat, lon] : points) {
    pointNames.push_back(std::to_string(lat) + " " + std::to_string(lon));
  }
  std::size_t k = 0;
  const auto [revMedian, revP99] = MedianP99(pointNames, [&](const std::string&) {
    found += s.Reverse(points[k].first, points[k].second).empty() ? 0U : 1U;
    ++k;
  });

  std::printf("entries in the index          %.0f\n", entries);
  std::printf("GeoNames import               %.0f rows/s (%zu rows, %.2f s)\n",
              static_cast<double>(rows) / geoSeconds, rows, geoSeconds);
  std::printf("OSM import                    %.0f objects/s (%zu objects, %.2f s)\n",
              static_cast<double>(rows + 500) / osmSeconds, rows + 500, osmSeconds);
  std::printf("index bytes per entry         %.0f (GeoNames alone %.0f)\n",
              static_cast<double>(allBytes) / entries,
              static_cast<double>(geoBytes) / static_cast<double>(g.entries));
  std::printf("search, address               median %.3f ms, p99 %.3f ms (%zu queries)\n",
              addrMedian, addrP99, queries.size());
  std::printf("search, settlement            median %.3f ms, p99 %.3f ms (%zu queries)\n",
              cityMedian, cityP99, cityQueries.size());
  std::printf("reverse                       median %.3f ms, p99 %.3f ms\n", revMedian, revP99);
  std::printf("found                         %zu of %zu\n", found,
              queries.size() + cityQueries.size() + points.size());
  if (std::getenv("GEODEMO_BENCH_KEEP") != nullptr) {
    std::printf("kept                          %s\n", dir.c_str());
    return 0;
  }
  fs::remove_all(dir);
  return 0;
}
