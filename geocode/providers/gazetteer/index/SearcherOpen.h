#pragma once
// The searcher's open file (inside the library only): the connection and its statements.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "geocode/providers/gazetteer/index/Houses.h"
#include "geocode/providers/gazetteer/index/Search.h"
#include "geocode/providers/gazetteer/index/Sql.h"

namespace gazetteer {

// The most name rows a search reads for one look-up (the match statement's LIMIT).
inline constexpr int64_t kMatchRows = 5000;
// The most words starting alike that a search counts the rows of.
inline constexpr int64_t kPrefixTerms = 100;

struct Searcher::Open {
  explicit Open(const std::filesystem::path& path, dev_t d, ino_t i, timespec m)
      : db(path, true),
        match(db, ("SELECT own, entry, tag, weight, ctx, nums FROM names WHERE names MATCH ? "
                   "LIMIT " +
                   std::to_string(kMatchRows))
                      .c_str()),
        terms(db, "SELECT sum(docs) FROM terms WHERE term = ?"),
        prefixTerms(db, ("SELECT sum(docs), count(*) FROM (SELECT docs FROM terms WHERE term >= ? "
                         "AND term < ? LIMIT " +
                         std::to_string(kPrefixTerms) + ")")
                            .c_str()),
        entry(db,
              "SELECT e.kind, e.name, e.housenumber, e.street, e.postcode, e.city, e.region, "
              "e.country, e.country_name, e.timezone, e.lat, e.lon, e.importance, s.licence, "
              "s.kind, e.first_number, e.last_number, e.step, e.line, e.houses FROM entries e "
              "JOIN sources s ON s.id = e.source WHERE e.id = ?"),
        near(db,
             "SELECT e.id, e.lat, e.lon, p.min_lat, p.max_lat, p.min_lon, p.max_lon, s.kind "
             "FROM points p JOIN entries e ON e.id = p.id JOIN sources s ON s.id = e.source "
             "WHERE e.kind = ? AND p.max_lat >= ? AND p.min_lat <= ? AND p.max_lon >= ? AND "
             "p.min_lon <= ?"),
        cells(db,
              "SELECT c.id, c.lat, c.lon, s.kind FROM cells c JOIN entries e ON e.id = c.id "
              "JOIN sources s ON s.id = e.source WHERE c.kind = ? AND c.cell >= ? AND "
              "c.cell <= ? AND c.lat >= ? AND c.lat <= ? AND c.lon >= ? AND c.lon <= ?"),
        houses(db, "SELECT houses FROM entries WHERE id = ?"),
        houseCells(db, "SELECT id FROM cells WHERE kind = ? AND cell >= ? AND cell <= ?"),
        device(d),
        inode(i),
        modified(m) {
    // A look-up reads rows all over the file: mapped, they come from the system's page cache
    // without a read call each. The file is never changed in place (imports and removals
    // rename a new one over it), so the mapping stays valid.
    db.Exec("PRAGMA mmap_size = 2147418112");
  }
  Database db;
  Statement match, terms, prefixTerms, entry, near, cells, houses, houseCells;
  // Prepared on first use, when the file has the built-in cities' tables.
  struct Builtin;
  std::unique_ptr<Builtin> builtin;
  bool builtinChecked = false;
  dev_t device;
  ino_t inode;
  timespec modified;
};

struct Searcher::Open::Builtin {
  explicit Builtin(Database& db)
      : languages(db, "SELECT value FROM builtin_info WHERE key = 'languages'"),
        count(db, "SELECT count(*) FROM builtin_words WHERE word >= ? AND word < ?"),
        cities(db, "SELECT city FROM builtin_words WHERE word >= ? AND word < ?"),
        city(db, "SELECT id, rec, population, lat, lon FROM builtin_cities WHERE id = ?"),
        regions(db,
                "SELECT id, rec, population, lat, lon FROM builtin_cities WHERE region_first = 1 "
                "ORDER BY id"),
        near(db,
             "SELECT id FROM builtin_points WHERE max_lat >= ? AND min_lat <= ? AND "
             "max_lon >= ? AND min_lon <= ?"),
        all(db, "SELECT id, lat, lon FROM builtin_cities") {}
  Statement languages, count, cities, city, regions, near, all;
};

// An interpolation way's numbers and line, as stored.
struct Numbers {
  int64_t first = 0, last = 0, step = 1;
  std::string line;
};

// The hit for entry `id`, its house `house` when it is a street's houses; false when there is no
// such entry.
bool ReadHit(Searcher::Open& o, int64_t id, Hit& hit, Numbers* numbers = nullptr,
             std::size_t house = 0);
// The houses of the entry `id` (none when it has none), or their points alone.
std::vector<House> ReadHouses(Searcher::Open& o, int64_t id);
std::vector<std::pair<double, double>> ReadHousePoints(Searcher::Open& o, int64_t id);

}  // namespace gazetteer
