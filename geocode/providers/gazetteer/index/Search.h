#pragma once
// Finding things in the offline index: free-text addresses in the usual orders, and what is at a
// point. A searcher reopens the file when an import or a removal has put a new one in place.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/providers/gazetteer/index/Store.h"

namespace gazetteer {

enum class Precision { Rooftop, RangeInterpolated, GeometricCenter, Approximate };

struct Hit {
  Kind kind = Kind::Settlement;
  Precision precision = Precision::Approximate;
  bool partial = false;  // a part of the query was not matched
  std::string name;      // the settlement's, street's, point's or postcode's own
  std::string housenumber, street, postcode, city, region, country, countryName, timezone;
  double lat = 0, lon = 0;
  double importance = 0;
  std::string licence;     // "GeoNames (CC BY 4.0)", ...
  std::string sourceKind;  // "builtin", "geonames", "osm", ...
};

class Searcher {
 public:
  explicit Searcher(std::filesystem::path indexPath);
  ~Searcher();
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // Best first: more of the query's words matched, then fewer of the place's own words left
  // over, then importance. At most `max`; none when the index does not exist.
  std::vector<Hit> Search(std::string_view utf8Query, std::size_t max = 10);
  // The nearest address within 50 m, else street within 200 m, else imported settlement within
  // 20 km; none when there is nothing that near.
  std::vector<Hit> Reverse(double lat, double lon);

  // The built-in cities kept in the index (SourceWriter::AddBuiltinCities): the languages they
  // were read in, empty when the index keeps none; the cities with a name word starting with the
  // rarest word of each part, in the library's order; the first city of every state and
  // country; the city nearest to a point by great-circle distance.
  std::string BuiltinLanguages();
  std::vector<BuiltinCity> BuiltinCities(const std::vector<std::vector<std::string>>& parts);
  std::vector<BuiltinCity> BuiltinRegions();
  std::optional<BuiltinCity> NearestBuiltin(double lat, double lon);

  const std::filesystem::path& Path() const { return fPath; }
  // A number that changes whenever the searcher opens another file (an import or a removal put
  // a new one in place), never the same for two files of the process, so that what is read
  // from the file can be kept until then.
  uint64_t Generation();

  struct Open;  // the open file, known inside the library only

 private:
  // The connection to the file now at fPath, reopened when it was replaced; null when absent.
  Open* Current();
  std::filesystem::path fPath;
  std::mutex fMutex;
  std::unique_ptr<Open> fOpen;
  uint64_t fGeneration = 0;
};

}  // namespace gazetteer
