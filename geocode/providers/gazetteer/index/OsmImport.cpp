#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geocode/providers/gazetteer/index/Fold.h"
#include "geocode/providers/gazetteer/index/Geo.h"
#include "geocode/providers/gazetteer/index/Import.h"

namespace gazetteer {

namespace fs = std::filesystem;

namespace {

std::string Tag(const osmium::TagList& tags, const char* key) {
  const char* v = tags.get_value_by_key(key);
  return v != nullptr ? std::string(v) : std::string();
}

// The name and its translations and variants ("name:es", "alt_name", ...), the name first.
std::vector<std::string> Names(const osmium::TagList& tags) {
  std::vector<std::string> out;
  if (const char* n = tags.get_value_by_key("name")) out.emplace_back(n);
  for (const osmium::Tag& t : tags) {
    const std::string_view k = t.key();
    if (k.starts_with("name:") || k == "alt_name" || k == "official_name" || k == "int_name" ||
        k == "short_name" || k == "loc_name") {
      out.emplace_back(t.value());
    }
  }
  return out;
}

// A settlement's weight without a population tag.
double PlaceImportance(std::string_view place) {
  if (place == "city") return 100000;
  if (place == "town") return 10000;
  if (place == "village" || place == "suburb") return 1000;
  if (place == "quarter" || place == "neighbourhood") return 300;
  return 100;  // hamlet
}

bool IsSettlement(std::string_view place) {
  constexpr std::string_view kPlaces[] = {"city",   "town",          "village", "hamlet",
                                          "suburb", "neighbourhood", "quarter"};
  return std::find(std::begin(kPlaces), std::end(kPlaces), place) != std::end(kPlaces);
}

bool IsPoi(const osmium::TagList& tags) {
  for (const char* key : {"amenity", "shop", "tourism", "leisure", "office", "historic", "craft"}) {
    if (tags.has_key(key)) return true;
  }
  return tags.has_tag("railway", "station") || tags.has_tag("public_transport", "station");
}

struct Point {
  double lat = 0, lon = 0;
};

struct StreetPart {
  std::string name;
  std::vector<std::string> names;
  std::string city;
  Point centre;
  double minLat, minLon, maxLat, maxLon, metres;
};

struct Interp {
  int64_t id;
  std::string kind;  // "even", "odd", "all"
  std::string street;
  std::vector<int64_t> refs;
  std::vector<Point> points;
};

struct NodeAddress {
  std::string housenumber, street, postcode, city;
  Point at;
};

std::string PointsText(const std::vector<Point>& points) {
  std::string out;
  char buf[64];
  for (const Point& p : points) {
    for (const double v : {p.lat, p.lon}) {
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      if (r.ec != std::errc()) throw IndexError("cannot write a coordinate of an interpolation");
      out.append(buf, r.ptr);
      out += v == p.lat ? ' ' : ';';
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

bool WholeNumber(const std::string& s, int64_t& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

class Collector : public osmium::handler::Handler {
 public:
  std::vector<Entry> places, addresses, pois;
  std::vector<StreetPart> segments;
  std::vector<Interp> interps;
  std::unordered_map<int64_t, NodeAddress> nodeAddresses;  // ends of interpolation ways
  std::string lastObject;

  void node(const osmium::Node& n) {
    const osmium::TagList& tags = n.tags();
    if (tags.empty()) return;
    lastObject = "node " + std::to_string(n.id());
    if (!n.location().valid()) return;
    Object(tags, {n.location().lat(), n.location().lon()}, nullptr);
    if (tags.has_key("addr:housenumber")) {
      nodeAddresses[n.id()] = {Tag(tags, "addr:housenumber"),
                               Tag(tags, "addr:street"),
                               Tag(tags, "addr:postcode"),
                               Tag(tags, "addr:city"),
                               {n.location().lat(), n.location().lon()}};
    }
  }

  void way(const osmium::Way& w) {
    const osmium::TagList& tags = w.tags();
    if (tags.empty()) return;
    lastObject = "way " + std::to_string(w.id());
    std::vector<Point> points;
    for (const osmium::NodeRef& r : w.nodes()) {
      if (r.location().valid()) points.push_back({r.location().lat(), r.location().lon()});
    }
    if (points.empty()) return;
    if (const char* interp = tags.get_value_by_key("addr:interpolation")) {
      Interp i{w.id(), interp, Tag(tags, "addr:street"), {}, points};
      for (const osmium::NodeRef& r : w.nodes()) i.refs.push_back(r.ref());
      interps.push_back(std::move(i));
      return;
    }
    StreetPart s{};
    s.minLat = s.maxLat = points[0].lat;
    s.minLon = s.maxLon = points[0].lon;
    for (std::size_t k = 0; k < points.size(); ++k) {
      s.minLat = std::min(s.minLat, points[k].lat);
      s.maxLat = std::max(s.maxLat, points[k].lat);
      s.minLon = std::min(s.minLon, points[k].lon);
      s.maxLon = std::max(s.maxLon, points[k].lon);
      if (k > 0) {
        s.metres +=
            1000 * DistanceKm(points[k - 1].lat, points[k - 1].lon, points[k].lat, points[k].lon);
      }
    }
    s.centre = {(s.minLat + s.maxLat) / 2, (s.minLon + s.maxLon) / 2};
    if (tags.has_key("highway") && tags.has_key("name")) {
      s.name = Tag(tags, "name");
      s.names = Names(tags);
      s.city = Tag(tags, "addr:city");
      segments.push_back(std::move(s));
      return;
    }
    Object(tags, s.centre, &s);
  }

 private:
  // A place, an address or a point of interest at `at` (an area's centre when `box` is given).
  void Object(const osmium::TagList& tags, Point at, const StreetPart* box) {
    auto placed = [&](Entry& e) {
      e.lat = at.lat;
      e.lon = at.lon;
      if (box != nullptr) {
        e.minLat = box->minLat;
        e.maxLat = box->maxLat;
        e.minLon = box->minLon;
        e.maxLon = box->maxLon;
      }
    };
    const std::string place = Tag(tags, "place");
    if (IsSettlement(place) && tags.has_key("name")) {
      Entry e;
      e.kind = Kind::Settlement;
      e.names = Names(tags);
      e.postcode = Tag(tags, "addr:postcode");
      e.region = Tag(tags, "is_in:state");
      e.country = Tag(tags, "is_in:country_code");
      int64_t population = 0;
      e.importance = WholeNumber(Tag(tags, "population"), population)
                         ? static_cast<double>(population)
                         : PlaceImportance(place);
      placed(e);
      places.push_back(std::move(e));
      return;
    }
    const std::string number = Tag(tags, "addr:housenumber");
    std::string street = Tag(tags, "addr:street");
    if (street.empty()) street = Tag(tags, "addr:place");
    if (!number.empty() && !street.empty()) {
      Entry e;
      e.kind = Kind::Address;
      e.housenumber = number;
      e.street = street;
      e.postcode = Tag(tags, "addr:postcode");
      e.city = Tag(tags, "addr:city");
      e.country = Tag(tags, "addr:country");
      placed(e);
      addresses.push_back(std::move(e));
    }
    if (tags.has_key("name") && IsPoi(tags)) {
      Entry e;
      e.kind = Kind::Poi;
      e.names = Names(tags);
      e.housenumber.clear();
      e.street = street;
      e.postcode = Tag(tags, "addr:postcode");
      e.city = Tag(tags, "addr:city");
      e.importance = 10;
      placed(e);
      pois.push_back(std::move(e));
    }
  }
};

// The settlements of the file, for what has no addr:city, in cells of a tenth of a degree; the
// index's own when the file has none near.
class Settlements {
 public:
  Settlements(const std::vector<Entry>& places, SourceWriter& w) : fPlaces(places), fWriter(w) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (!places[i].names.empty())
        fCells[Key(Cell(places[i].lat), Cell(places[i].lon))].push_back(i);
    }
  }

  std::string Nearest(Point p) {
    constexpr double kMaxKm = 20;
    constexpr double kCellKm = 111.0 / kPerDegree;
    const int64_t lat = Cell(p.lat), lon = Cell(p.lon);
    const auto rLat = static_cast<int64_t>(std::ceil(kMaxKm / kCellKm));
    const double shrink = std::max(0.05, std::cos(p.lat * kPi / 180));
    const auto rLon = std::min<int64_t>(
        static_cast<int64_t>(std::ceil(kMaxKm / (kCellKm * shrink))), 180 * kPerDegree);
    const Entry* best = nullptr;
    double bestKm = kMaxKm;
    if (!fCells.empty()) {
      for (int64_t a = lat - rLat; a <= lat + rLat; ++a) {
        for (int64_t b = lon - rLon; b <= lon + rLon; ++b) {
          const auto it = fCells.find(Key(a, b));
          if (it == fCells.end()) continue;
          for (const std::size_t i : it->second) {
            const Entry& e = fPlaces[i];
            const double d = DistanceKm(p.lat, p.lon, e.lat, e.lon);
            if (d < bestKm) {
              bestKm = d;
              best = &e;
            }
          }
        }
      }
    }
    if (best != nullptr) return best->names.front();
    return fWriter.NearestSettlement(p.lat, p.lon, kMaxKm);
  }

 private:
  static constexpr int64_t kPerDegree = 10;
  static int64_t Cell(double degrees) {
    return static_cast<int64_t>(std::floor(degrees * static_cast<double>(kPerDegree)));
  }
  static int64_t Key(int64_t lat, int64_t lon) { return lat * 100000 + lon; }

  const std::vector<Entry>& fPlaces;
  SourceWriter& fWriter;
  std::unordered_map<int64_t, std::vector<std::size_t>> fCells;
};

void WriteStreets(std::vector<StreetPart>& segments, Settlements& near, SourceWriter& w) {
  for (StreetPart& s : segments) {
    if (s.city.empty()) s.city = near.Nearest(s.centre);
  }
  // One street per name and settlement: its parts' box, length and combined names.
  std::map<std::pair<std::string, std::string>, StreetPart> streets;
  for (StreetPart& s : segments) {
    auto [it, added] = streets.try_emplace({FoldText(s.name), FoldText(s.city)}, s);
    if (added) continue;
    StreetPart& t = it->second;
    t.minLat = std::min(t.minLat, s.minLat);
    t.maxLat = std::max(t.maxLat, s.maxLat);
    t.minLon = std::min(t.minLon, s.minLon);
    t.maxLon = std::max(t.maxLon, s.maxLon);
    t.metres += s.metres;
    for (std::string& n : s.names) {
      if (std::find(t.names.begin(), t.names.end(), n) == t.names.end()) {
        t.names.push_back(std::move(n));
      }
    }
  }
  for (auto& [key, s] : streets) {
    Entry e;
    e.kind = Kind::Street;
    e.names = std::move(s.names);
    e.street = s.name;
    e.city = s.city;
    e.lat = (s.minLat + s.maxLat) / 2;
    e.lon = (s.minLon + s.maxLon) / 2;
    e.minLat = s.minLat;
    e.maxLat = s.maxLat;
    e.minLon = s.minLon;
    e.maxLon = s.maxLon;
    e.importance = s.metres;
    w.Add(e);
  }
}

void WriteInterpolations(const Collector& c, Settlements& near, SourceWriter& w) {
  for (const Interp& i : c.interps) {
    if (i.refs.size() < 2 || i.points.size() < 2) continue;
    const auto first = c.nodeAddresses.find(i.refs.front());
    const auto last = c.nodeAddresses.find(i.refs.back());
    if (first == c.nodeAddresses.end() || last == c.nodeAddresses.end()) continue;
    int64_t a = 0, b = 0;
    if (!WholeNumber(first->second.housenumber, a) || !WholeNumber(last->second.housenumber, b)) {
      continue;
    }
    Entry e;
    e.kind = Kind::Interpolation;
    e.street = !i.street.empty() ? i.street : first->second.street;
    if (e.street.empty()) continue;
    e.names.push_back(e.street);
    e.postcode = first->second.postcode;
    e.city = first->second.city;
    e.firstNumber = a;
    e.lastNumber = b;
    e.step = i.kind == "all" ? 1 : 2;
    e.line = PointsText(i.points);
    e.minLat = e.maxLat = i.points[0].lat;
    e.minLon = e.maxLon = i.points[0].lon;
    for (const Point& p : i.points) {
      e.minLat = std::min(e.minLat, p.lat);
      e.maxLat = std::max(e.maxLat, p.lat);
      e.minLon = std::min(e.minLon, p.lon);
      e.maxLon = std::max(e.maxLon, p.lon);
    }
    e.lat = (e.minLat + e.maxLat) / 2;
    e.lon = (e.minLon + e.maxLon) / 2;
    if (e.city.empty()) e.city = near.Nearest({e.lat, e.lon});
    w.Add(e);
  }
}

}  // namespace

bool IsOsmFile(const fs::path& file) {
  const std::string name = file.filename().string();
  for (const char* end : {".osm.pbf", ".pbf", ".osm", ".osm.bz2", ".osm.gz", ".osc"}) {
    if (name.ends_with(end)) return true;
  }
  return false;
}

SourceInfo ImportOsm(const fs::path& indexPath, const fs::path& file,
                     const ImportControl& control) {
  if (!fs::exists(file))
    throw IndexError(IndexFailure::kUnreadable, file.string(),
                     "cannot read " + file.string() + ": no such file");
  SourceInfo info;
  info.name = file.filename().string();
  info.file = fs::absolute(file).string();
  info.kind = "osm";
  info.licence = kOsmLicence;

  using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
  Index locations;
  osmium::handler::NodeLocationsForWays<Index> located(locations);
  located.ignore_errors();
  Collector c;
  uint64_t objects = 0;
  try {
    osmium::io::Reader reader(file.string(),
                              osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    while (osmium::memory::Buffer buffer = reader.read()) {
      osmium::apply(buffer, located, c);
      objects += static_cast<uint64_t>(
          std::distance(buffer.begin<osmium::OSMObject>(), buffer.end<osmium::OSMObject>()));
      if (control.Cancelled()) {
        reader.close();
        throw IndexError(
            IndexFailure::kCancelled, file.string(),
            "import of " + file.string() + " cancelled; the offline data is as it was");
      }
      if (control.progress) control.progress(objects);
    }
    reader.close();
  } catch (const IndexError&) {
    throw;
  } catch (const std::exception& e) {
    throw IndexError(IndexFailure::kUnreadable, file.string(),
                     file.string() + ": cannot read the OpenStreetMap data" +
                         (c.lastObject.empty() ? std::string() : " after " + c.lastObject) + ": " +
                         e.what() + "; the offline data is as it was");
  }

  SourceWriter w(indexPath, info);
  for (const Entry& e : c.places) w.Add(e);
  Settlements near(c.places, w);
  WriteStreets(c.segments, near, w);
  for (Entry& e : c.addresses) {
    if (e.city.empty()) e.city = near.Nearest({e.lat, e.lon});
    w.Add(e);
  }
  WriteInterpolations(c, near, w);
  for (Entry& e : c.pois) {
    if (e.city.empty()) e.city = near.Nearest({e.lat, e.lon});
    w.Add(e);
  }
  if (control.Cancelled()) {
    throw IndexError(IndexFailure::kCancelled, file.string(),
                     "import of " + file.string() + " cancelled; the offline data is as it was");
  }
  w.Commit();
  return ListSources(indexPath).back();
}

}  // namespace gazetteer
