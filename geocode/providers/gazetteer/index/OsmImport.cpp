#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// Texts that many objects share (streets, postcodes, settlements, countries), kept once; 0 is
// the empty one.
class Pool {
 public:
  // The number of `s`, asked first of `last`, the one of the same field the object before had.
  uint32_t Of(const char* s, uint32_t& last) {
    if (s == nullptr || *s == '\0') return 0;
    const std::string_view v(s);
    if (v == fTexts[last]) return last;
    if (const auto it = fIds.find(v); it != fIds.end()) return last = it->second;
    // The key is a view of the text kept for it (a deque does not move what it holds).
    fTexts.emplace_back(v);
    last = static_cast<uint32_t>(fTexts.size() - 1);
    fIds.emplace(std::string_view(fTexts.back()), last);
    return last;
  }
  const std::string& operator[](uint32_t i) const { return fTexts[i]; }

 private:
  std::deque<std::string> fTexts{std::string()};
  std::unordered_map<std::string_view, uint32_t> fIds;
};

// An address as read: the texts it shares with its neighbours by their number in the pool.
struct Address {
  std::string number;
  uint32_t street = 0, postcode = 0, city = 0, country = 0;
  Point at;
};

// A node with a house number, for the interpolation ways that end on it: its address (or, when
// it made none, its number alone among `loose`) and its addr:street.
struct NodeNumber {
  int64_t id;
  uint32_t index;
  bool loose;
  uint32_t street;
};

// The tags an object is sorted by, found in one pass over its tags.
struct Picked {
  const char *place = nullptr, *name = nullptr, *number = nullptr, *street = nullptr,
             *addrPlace = nullptr, *postcode = nullptr, *city = nullptr, *country = nullptr;
  bool poi = false;

  explicit Picked(const osmium::TagList& tags) {
    for (const osmium::Tag& t : tags) {
      const char* k = t.key();
      const char* v = t.value();
      if (std::strncmp(k, "addr:", 5) == 0) {
        const char* a = k + 5;
        if (std::strcmp(a, "housenumber") == 0) {
          Keep(number, v);
        } else if (std::strcmp(a, "street") == 0) {
          Keep(street, v);
        } else if (std::strcmp(a, "place") == 0) {
          Keep(addrPlace, v);
        } else if (std::strcmp(a, "postcode") == 0) {
          Keep(postcode, v);
        } else if (std::strcmp(a, "city") == 0) {
          Keep(city, v);
        } else if (std::strcmp(a, "country") == 0) {
          Keep(country, v);
        }
      } else if (std::strcmp(k, "name") == 0) {
        Keep(name, v);
      } else if (std::strcmp(k, "place") == 0) {
        Keep(place, v);
      } else if (!poi) {
        poi = IsPoiTag(k, v);
      }
    }
  }

 private:
  // The first of a repeated key, as get_value_by_key gives it.
  static void Keep(const char*& slot, const char* v) {
    if (slot == nullptr) slot = v;
  }
  static bool IsPoiTag(const char* k, const char* v) {
    for (const char* key :
         {"amenity", "shop", "tourism", "leisure", "office", "historic", "craft"}) {
      if (std::strcmp(k, key) == 0) return true;
    }
    return (std::strcmp(k, "railway") == 0 || std::strcmp(k, "public_transport") == 0) &&
           std::strcmp(v, "station") == 0;
  }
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

// An ISO 3166-1 alpha-2 code in upper case, or empty when the tag holds something else.
std::string CountryCode(const char* value) {
  if (value == nullptr || std::strlen(value) != 2) return {};
  std::string out(value);
  for (char& ch : out) {
    if (std::isalpha(static_cast<unsigned char>(ch)) == 0) return {};
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return out;
}

bool WholeNumber(const std::string& s, int64_t& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The box of a way that gave no entry of its own, for the multipolygons it may be part of.
struct WayBox {
  int64_t id;
  int32_t minY, minX, maxY, maxX;  // osmium's fixed-point coordinates, exact
};

class Collector : public osmium::handler::Handler {
 public:
  std::vector<Entry> places, pois;
  std::vector<Address> addresses, loose;
  std::vector<NodeNumber> nodeNumbers;  // ends of interpolation ways
  Pool texts;
  std::vector<StreetPart> segments;
  std::vector<Interp> interps;
  // The countries whose borders the file has (admin_level=2 with ISO3166-1): the country of
  // what nothing nearer places in one.
  std::vector<std::string> boundaryCountries;
  // The object read last, for an error to name.
  const char* lastType = nullptr;
  int64_t lastId = 0;

  std::string LastObject() const {
    return lastType == nullptr ? std::string() : lastType + (" " + std::to_string(lastId));
  }

  void node(const osmium::Node& n) {
    const osmium::TagList& tags = n.tags();
    if (tags.empty()) return;
    lastType = "node";
    lastId = n.id();
    if (!n.location().valid()) return;
    const Picked p(tags);
    const std::size_t before = addresses.size();
    Object(tags, p, {n.location().lat(), n.location().lon()}, nullptr);
    if (p.number != nullptr) {
      const bool made = addresses.size() > before;
      if (!made) {
        uint32_t none = 0;
        Address a;
        a.number = p.number;
        a.postcode = texts.Of(p.postcode, none);
        a.city = texts.Of(p.city, none);
        a.at = {n.location().lat(), n.location().lon()};
        loose.push_back(std::move(a));
      }
      uint32_t none = 0;
      nodeNumbers.push_back({n.id(), static_cast<uint32_t>(made ? before : loose.size() - 1), !made,
                             texts.Of(p.street, none)});
    }
  }

  // The numbered node of `id`, the last read of that id; null when there is none.
  const NodeNumber* Numbered(int64_t id) {
    if (!fNumbersSorted) {
      std::stable_sort(nodeNumbers.begin(), nodeNumbers.end(),
                       [](const NodeNumber& a, const NodeNumber& b) { return a.id < b.id; });
      fNumbersSorted = true;
    }
    const auto it = std::upper_bound(nodeNumbers.begin(), nodeNumbers.end(), id,
                                     [](int64_t v, const NodeNumber& n) { return v < n.id; });
    return it != nodeNumbers.begin() && std::prev(it)->id == id ? &*std::prev(it) : nullptr;
  }
  const Address& AddressOf(const NodeNumber& n) const {
    return n.loose ? loose[n.index] : addresses[n.index];
  }

  void way(const osmium::Way& w) {
    const osmium::TagList& tags = w.tags();
    lastType = "way";
    lastId = w.id();
    if (tags.empty()) {
      KeepBox(w);
      return;
    }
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
    if (!Object(tags, Picked(tags), s.centre, &s)) KeepBox(w);
  }

  // A multipolygon stands where its outer ways are: the centre of their box, which costs no
  // second reading of the file (the ways come before the relations) and no assembled rings.
  void relation(const osmium::Relation& r) {
    const osmium::TagList& tags = r.tags();
    lastType = "relation";
    lastId = r.id();
    if (tags.has_tag("boundary", "administrative") && tags.has_tag("admin_level", "2")) {
      std::string iso = CountryCode(tags.get_value_by_key("ISO3166-1"));
      if (iso.empty()) iso = CountryCode(tags.get_value_by_key("ISO3166-1:alpha2"));
      if (!iso.empty() && std::find(boundaryCountries.begin(), boundaryCountries.end(), iso) ==
                              boundaryCountries.end()) {
        boundaryCountries.push_back(std::move(iso));
      }
    }
    if (!tags.has_tag("type", "multipolygon")) return;
    if (!fBoxesSorted) {
      std::sort(fWayBoxes.begin(), fWayBoxes.end(),
                [](const WayBox& a, const WayBox& b) { return a.id < b.id; });
      fBoxesSorted = true;
    }
    WayBox all{0, 0, 0, 0, 0};
    bool any = false;
    for (const osmium::RelationMember& m : r.members()) {
      if (m.type() != osmium::item_type::way || std::strcmp(m.role(), "inner") == 0) continue;
      const auto it =
          std::lower_bound(fWayBoxes.begin(), fWayBoxes.end(), m.ref(),
                           [](const WayBox& b, osmium::object_id_type id) { return b.id < id; });
      if (it == fWayBoxes.end() || it->id != m.ref()) continue;
      Extend(all, any, it->minY, it->minX);
      Extend(all, any, it->maxY, it->maxX);
    }
    if (!any) return;
    StreetPart box{};
    const auto degrees = [](int32_t v) { return osmium::Location::fix_to_double(v); };
    box.minLat = degrees(all.minY);
    box.maxLat = degrees(all.maxY);
    box.minLon = degrees(all.minX);
    box.maxLon = degrees(all.maxX);
    Object(tags, Picked(tags), {(box.minLat + box.maxLat) / 2, (box.minLon + box.maxLon) / 2},
           &box);
  }

 private:
  bool fNumbersSorted = false;
  // The pool numbers of the address before, for the next to share.
  uint32_t fStreet = 0, fPostcode = 0, fCity = 0, fCountry = 0;
  std::vector<WayBox> fWayBoxes;
  bool fBoxesSorted = true;

  static void Extend(WayBox& b, bool& any, int32_t y, int32_t x) {
    if (!any) {
      b.minY = b.maxY = y;
      b.minX = b.maxX = x;
      any = true;
    }
    b.minY = std::min(b.minY, y);
    b.maxY = std::max(b.maxY, y);
    b.minX = std::min(b.minX, x);
    b.maxX = std::max(b.maxX, x);
  }

  void KeepBox(const osmium::Way& w) {
    WayBox b{w.id(), 0, 0, 0, 0};
    bool any = false;
    for (const osmium::NodeRef& r : w.nodes()) {
      if (r.location().valid()) Extend(b, any, r.location().y(), r.location().x());
    }
    if (!any) return;
    if (!fWayBoxes.empty() && fWayBoxes.back().id > b.id) fBoxesSorted = false;
    fWayBoxes.push_back(b);
  }

  // A place, an address or a point of interest at `at` (an area's centre when `box` is given);
  // false when the tags make none.
  bool Object(const osmium::TagList& tags, const Picked& p, Point at, const StreetPart* box) {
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
    const std::string_view place = p.place != nullptr ? p.place : "";
    if (IsSettlement(place) && p.name != nullptr) {
      Entry e;
      e.kind = Kind::Settlement;
      e.names = Names(tags);
      e.postcode = Tag(tags, "addr:postcode");
      e.region = Tag(tags, "is_in:state");
      e.country = CountryCode(p.country);
      if (e.country.empty()) e.country = CountryCode(tags.get_value_by_key("is_in:country_code"));
      int64_t population = 0;
      e.importance = WholeNumber(Tag(tags, "population"), population)
                         ? static_cast<double>(population)
                         : PlaceImportance(place);
      placed(e);
      places.push_back(std::move(e));
      return true;
    }
    bool made = false;
    const char* street = p.street != nullptr && *p.street != '\0' ? p.street : p.addrPlace;
    if (p.number != nullptr && *p.number != '\0' && street != nullptr && *street != '\0') {
      // Only the number is the house's own: the rest is its street's, kept once in the pool.
      Address a;
      a.number = p.number;
      a.street = texts.Of(street, fStreet);
      a.postcode = texts.Of(p.postcode, fPostcode);
      a.city = texts.Of(p.city, fCity);
      a.country = texts.Of(CountryCode(p.country).c_str(), fCountry);
      a.at = at;
      addresses.push_back(std::move(a));
      made = true;
    }
    if (p.name != nullptr && p.poi) {
      Entry e;
      e.kind = Kind::Poi;
      e.names = Names(tags);
      e.street = street != nullptr ? street : "";
      e.postcode = p.postcode != nullptr ? p.postcode : "";
      e.city = p.city != nullptr ? p.city : "";
      e.country = CountryCode(p.country);
      e.importance = 10;
      placed(e);
      pois.push_back(std::move(e));
      made = true;
    }
    return made;
  }
};

// The settlements of the file, for what has no addr:city or addr:country, in cells of a tenth of
// a degree; the index's own when the file has none near.
class Settlements {
 public:
  Settlements(std::vector<Entry>& places, SourceWriter& w, std::vector<std::string> borders)
      : fPlaces(places), fWriter(w), fBorders(std::move(borders)) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      Entry& e = places[i];
      if (e.country.empty()) e.country = IndexCountry({e.lat, e.lon});
      if (!e.names.empty()) fCells[Key(Cell(e.lat), Cell(e.lon))].push_back(i);
    }
  }

  // Fills the entry's settlement and country where its tags left them empty.
  void Place(Entry& e) {
    if (!e.city.empty() && !e.country.empty()) return;
    const Point p{e.lat, e.lon};
    const Entry* near = NearestPlace(p);
    if (e.city.empty()) {
      e.city =
          near != nullptr ? near->names.front() : fWriter.NearestSettlement(p.lat, p.lon, kMaxKm);
    }
    if (e.country.empty()) {
      e.country = near != nullptr && !near->country.empty() ? near->country : IndexCountry(p);
    }
  }

  std::string City(Point p) {
    const Entry* near = NearestPlace(p);
    return near != nullptr ? near->names.front() : fWriter.NearestSettlement(p.lat, p.lon, kMaxKm);
  }

 private:
  static constexpr double kMaxKm = 20;
  // A country's settlements are seldom farther apart than this.
  static constexpr double kCountryKm = 100;
  static constexpr int64_t kPerDegree = 10;
  static int64_t Cell(double degrees) {
    return static_cast<int64_t>(std::floor(degrees * static_cast<double>(kPerDegree)));
  }
  static int64_t Key(int64_t lat, int64_t lon) { return lat * 100000 + lon; }

  // Cells within reach of the point's, at least as wide as any point of its cell needs.
  static int64_t ReachLon(double lat) {
    constexpr double kCellKm = 111.0 / kPerDegree;
    const double shrink = std::max(0.05, std::cos(lat * kPi / 180));
    return std::min<int64_t>(static_cast<int64_t>(std::ceil(kMaxKm / (kCellKm * shrink))),
                             180 * kPerDegree);
  }

  const Entry* NearestPlace(Point p) {
    constexpr double kCellKm = 111.0 / kPerDegree;
    if (fCells.empty()) return nullptr;
    const int64_t lat = Cell(p.lat), lon = Cell(p.lon);
    const auto rLat = static_cast<int64_t>(std::ceil(kMaxKm / kCellKm));
    const int64_t rLon = ReachLon(p.lat);
    // The settlements around a cell, found once for all the points in it (most of a street's
    // houses share one), in the order of the cells they are in.
    auto [near, added] = fAround.try_emplace(Key(lat, lon));
    if (added) {
      // The cell's edge farther from the equator needs the widest reach.
      const double edge =
          std::max(std::abs(static_cast<double>(lat)), std::abs(static_cast<double>(lat + 1))) /
          static_cast<double>(kPerDegree);
      const int64_t wide = std::max(rLon, ReachLon(std::min(edge, 90.0)));
      for (int64_t a = lat - rLat; a <= lat + rLat; ++a) {
        for (int64_t b = lon - wide; b <= lon + wide; ++b) {
          const auto it = fCells.find(Key(a, b));
          if (it == fCells.end()) continue;
          for (const std::size_t i : it->second) near->second.push_back({b - lon, i});
        }
      }
    }
    const Entry* best = nullptr;
    double bestKm = kMaxKm;
    for (const Around& c : near->second) {
      if (c.column < -rLon || c.column > rLon) continue;
      const Entry& e = fPlaces[c.place];
      const double d = DistanceKm(p.lat, p.lon, e.lat, e.lon);
      if (d < bestKm) {
        bestKm = d;
        best = &e;
      }
    }
    return best;
  }

  // The country of the nearest settlement the index knows one of, once a cell; else the one
  // country whose border the file has.
  std::string IndexCountry(Point p) {
    auto [it, added] = fCountries.try_emplace(Key(Cell(p.lat), Cell(p.lon)));
    if (added) {
      // A degree where the index had none near is not asked again for every tenth of it: an
      // extract beside the imported country would cost a wide search a cell.
      const int64_t degree =
          Key(static_cast<int64_t>(std::floor(p.lat)), static_cast<int64_t>(std::floor(p.lon)));
      if (fNoneNear.count(degree) == 0) {
        it->second = fWriter.NearestCountry(p.lat, p.lon, kCountryKm);
        if (it->second.empty()) fNoneNear.insert(degree);
      }
      if (it->second.empty() && fBorders.size() == 1) it->second = fBorders.front();
    }
    return it->second;
  }

  const std::vector<Entry>& fPlaces;
  SourceWriter& fWriter;
  std::vector<std::string> fBorders;
  std::unordered_map<int64_t, std::vector<std::size_t>> fCells;
  struct Around {
    int64_t column;  // the settlement's cell column less the point's
    std::size_t place;
  };
  std::unordered_map<int64_t, std::vector<Around>> fAround;
  std::unordered_map<int64_t, std::string> fCountries;
  std::unordered_set<int64_t> fNoneNear;
};

// Counts what has been written of the file's objects, for the progress bar.
class Written {
 public:
  Written(const ImportControl& control, uint64_t total) : fControl(control), fTotal(total) {}
  void operator()() {
    if ((++fDone & 0x3FFF) == 0) fControl.Measured(ImportStage::Writing, fDone, fTotal);
  }
  void Finish() const { fControl.Measured(ImportStage::Writing, fTotal, fTotal); }

 private:
  const ImportControl& fControl;
  uint64_t fTotal, fDone = 0;
};

void WriteStreets(std::vector<StreetPart>& segments, Settlements& near, SourceWriter& w,
                  Written& written) {
  for (StreetPart& s : segments) {
    if (s.city.empty()) s.city = near.City(s.centre);
    written();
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
    near.Place(e);
    w.Add(e);
  }
}

void WriteInterpolations(Collector& c, Settlements& near, SourceWriter& w, Written& written) {
  for (const Interp& i : c.interps) {
    written();
    if (i.refs.size() < 2 || i.points.size() < 2) continue;
    const NodeNumber* first = c.Numbered(i.refs.front());
    const NodeNumber* last = c.Numbered(i.refs.back());
    if (first == nullptr || last == nullptr) continue;
    const Address& from = c.AddressOf(*first);
    int64_t a = 0, b = 0;
    if (!WholeNumber(from.number, a) || !WholeNumber(c.AddressOf(*last).number, b)) continue;
    Entry e;
    e.kind = Kind::Interpolation;
    e.street = !i.street.empty() ? i.street : c.texts[first->street];
    if (e.street.empty()) continue;
    e.names.push_back(e.street);
    e.postcode = c.texts[from.postcode];
    e.city = c.texts[from.city];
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
    near.Place(e);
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
  const auto cancelled = [&file] {
    return IndexError(IndexFailure::kCancelled, file.string(),
                      "import of " + file.string() + " cancelled; the offline data is as it was");
  };
  try {
    osmium::io::Reader reader(file.string(), osmium::osm_entity_bits::node |
                                                 osmium::osm_entity_bits::way |
                                                 osmium::osm_entity_bits::relation);
    while (osmium::memory::Buffer buffer = reader.read()) {
      osmium::apply(buffer, located, c);
      objects += static_cast<uint64_t>(
          std::distance(buffer.begin<osmium::OSMObject>(), buffer.end<osmium::OSMObject>()));
      if (control.Cancelled()) {
        reader.close();
        throw cancelled();
      }
      if (control.progress) control.progress(objects);
      control.Measured(ImportStage::Reading, reader.offset(), reader.file_size());
    }
    control.Measured(ImportStage::Reading, reader.file_size(), reader.file_size());
    reader.close();
  } catch (const IndexError&) {
    throw;
  } catch (const std::exception& e) {
    const std::string last = c.LastObject();
    throw IndexError(IndexFailure::kUnreadable, file.string(),
                     file.string() + ": cannot read the OpenStreetMap data" +
                         (last.empty() ? std::string() : " after " + last) + ": " + e.what() +
                         "; the offline data is as it was");
  }

  SourceWriter w(indexPath, info, &control);
  Written written(control, c.places.size() + c.segments.size() + c.addresses.size() +
                               c.interps.size() + c.pois.size());
  Settlements near(c.places, w, c.boundaryCountries);
  for (const Entry& e : c.places) {
    w.Add(e);
    written();
  }
  WriteStreets(c.segments, near, w, written);
  {
    Entry e;
    e.kind = Kind::Address;
    for (const Address& a : c.addresses) {
      e.housenumber = a.number;
      e.street = c.texts[a.street];
      e.postcode = c.texts[a.postcode];
      e.city = c.texts[a.city];
      e.country = c.texts[a.country];
      e.lat = a.at.lat;
      e.lon = a.at.lon;
      near.Place(e);
      w.Add(e);
      written();
    }
  }
  WriteInterpolations(c, near, w, written);
  for (Entry& e : c.pois) {
    near.Place(e);
    w.Add(e);
    written();
  }
  written.Finish();
  if (control.Cancelled()) throw cancelled();
  w.Commit();
  return ListSources(indexPath).back();
}

}  // namespace gazetteer
