#pragma once
// The searcher's open file (inside the library only): the connection and its statements.
#include <sys/stat.h>

#include "geocode/providers/gazetteer/index/Search.h"
#include "geocode/providers/gazetteer/index/Sql.h"

namespace gazetteer {

struct Searcher::Open {
  explicit Open(const std::filesystem::path& path, dev_t d, ino_t i, timespec m)
      : db(path, true),
        match(db, "SELECT own, entry, tag, weight FROM names WHERE names MATCH ? LIMIT 5000"),
        entry(db,
              "SELECT e.kind, e.name, e.housenumber, e.street, e.postcode, e.city, e.region, "
              "e.country, e.country_name, e.timezone, e.lat, e.lon, e.importance, s.licence, "
              "s.kind, e.first_number, e.last_number, e.step, e.line FROM entries e "
              "JOIN sources s ON s.id = e.source WHERE e.id = ?"),
        near(db,
             "SELECT e.id, e.lat, e.lon, p.min_lat, p.max_lat, p.min_lon, p.max_lon, s.kind "
             "FROM points p JOIN entries e ON e.id = p.id JOIN sources s ON s.id = e.source "
             "WHERE e.kind = ? AND p.max_lat >= ? AND p.min_lat <= ? AND p.max_lon >= ? AND "
             "p.min_lon <= ?"),
        device(d),
        inode(i),
        modified(m) {}
  Database db;
  Statement match, entry, near;
  dev_t device;
  ino_t inode;
  timespec modified;
};

// An interpolation way's numbers and line, as stored.
struct Numbers {
  int64_t first = 0, last = 0, step = 1;
  std::string line;
};

// The hit for entry `id`; false when there is no such entry.
bool ReadHit(Searcher::Open& o, int64_t id, Hit& hit, Numbers* numbers = nullptr);

}  // namespace gazetteer
