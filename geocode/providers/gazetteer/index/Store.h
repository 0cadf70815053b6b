#pragma once
// The offline index: one SQLite file per user. Each import is one source, built into a copy of
// the file and renamed into place when complete, so that a failed or cancelled import leaves the
// index as it was and a reader never sees half a source.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;

namespace gazetteer {

struct House;

// What kind of failure an IndexError is, for a window to say it in its own words.
enum class IndexFailure {
  kOther,
  kCancelled,   // the import was cancelled; the index is as it was
  kUnreadable,  // the input cannot be read (missing, not an archive, not OpenStreetMap data)
  kBadInput,    // the input is read but holds something that cannot be imported
  kIndex,       // the index cannot be opened, read or written
  kOldIndex,    // the index was made by another version
  kDuplicate,   // the index has a source of that name already
};

// An index that cannot be read or written, or an input that cannot be imported; the message
// names the file (and the line or the object) and what is wrong. Subject() is what it is about
// alone: the input ("file" or "file:line"), the index file, or the source's name.
class IndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  IndexError(IndexFailure kind, std::string subject, const std::string& message)
      : std::runtime_error(message), fKind(kind), fSubject(std::move(subject)) {}
  IndexFailure Kind() const { return fKind; }
  const std::string& Subject() const { return fSubject; }

 private:
  IndexFailure fKind = IndexFailure::kOther;
  std::string fSubject;
};

// The folder of the user's offline data: GEODEMO_DATA_DIR, else $XDG_DATA_HOME/geodemo, else
// ~/.local/share/geodemo.
std::filesystem::path DataDir();
// DataDir()/offline.sqlite.
std::filesystem::path DefaultIndexPath();

enum class Kind : int {
  Settlement = 0,
  Street = 1,
  Address = 2,
  Poi = 3,
  Postcode = 4,
  Interpolation = 5,
};

// One thing the index finds. Names of every language go in `names` (the first is shown).
struct Entry {
  Kind kind = Kind::Settlement;
  std::vector<std::string> names;
  std::string housenumber;
  std::string street;  // of an address
  std::string postcode;
  std::string city;     // the settlement it belongs to
  std::string region;   // first-level division
  std::string country;  // ISO 3166-1 alpha-2, upper case; may be empty
  std::string countryName;
  std::string timezone;
  double lat = 0, lon = 0;
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;  // equal to the point for a point
  double importance = 0;   // population, or a street's length in metres
  int64_t externalId = 0;  // the GeoNames id, for alternate names to find their place
  // Interpolation: the numbers at the ends, the step (1 all, 2 even or odd) and the line's
  // points as "lat lon;lat lon;...".
  int64_t firstNumber = 0, lastNumber = 0, step = 1;
  std::string line;
};

// A built-in city as the library gives it: names in English, in the user's language (t) and in
// the program's (a). The index keeps them so that a process answers without reading the library.
struct BuiltinCity {
  int64_t ordinal = 0;  // its place in the library's order, which breaks ties
  std::string name, tName, aName, state, tState, aState, country, tCountry, aCountry;
  std::string code, admin1, timezone;
  uint32_t population = 0;
  double lat = 0, lon = 0;
};

struct SourceInfo {
  std::string name;  // the imported file's name, the handle for removal
  std::string file;  // the path it was imported from
  std::string kind;  // "geonames", "geonames-postcodes", "osm", "builtin", ...
  int64_t entries = 0;
  std::string date;  // UTC, "2026-01-31T12:00:00Z"
  std::string licence;
};

inline constexpr const char* kGeoNamesLicence = "GeoNames (CC BY 4.0)";
inline constexpr const char* kOsmLicence = "\u00a9 OpenStreetMap contributors (ODbL)";

enum class ImportStage { Reading, Writing };

// How an import tells its progress (objects read so far) and learns it is to stop.
struct ImportControl {
  std::function<void(uint64_t)> progress;
  const std::atomic<bool>* cancel = nullptr;
  // Where the import stands when it can tell: `done` of `total` bytes of the file read, then
  // of the entries to write (a file read whole before it is written).
  std::function<void(ImportStage, uint64_t done, uint64_t total)> measured;
  bool Cancelled() const { return cancel != nullptr && cancel->load(); }
  void Measured(ImportStage stage, uint64_t done, uint64_t total) const {
    if (measured) measured(stage, done, total);
  }
};

// An open SQLite connection; closed with the object.
class Database {
 public:
  explicit Database(const std::filesystem::path& path, bool readOnly = false);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  sqlite3* Handle() const { return fDb; }
  void Exec(const char* sql);
  const std::filesystem::path& Path() const { return fPath; }

 private:
  sqlite3* fDb = nullptr;
  std::filesystem::path fPath;
};

// Builds one new source into a copy of the index at `indexPath` (created when missing). Commit
// renames the copy into place; without Commit, the copy is removed and the index is untouched.
// With a control whose cancel is set, writing stops within a few thousand rows: Add, AddName and
// Commit raise IndexError and the index stays as it was.
class SourceWriter {
 public:
  SourceWriter(const std::filesystem::path& indexPath, SourceInfo source,
               const ImportControl* control = nullptr);
  ~SourceWriter();
  SourceWriter(const SourceWriter&) = delete;
  SourceWriter& operator=(const SourceWriter&) = delete;

  void Add(const Entry& e);
  // A further name for the place of `externalId` imported before (GeoNames alternate names);
  // false when no such place is in the index.
  bool AddName(int64_t externalId, const std::string& name);
  // Admin1 and country names used by later GeoNames imports ("ES.29" -> "Madrid").
  void SetRegionName(const std::string& code, const std::string& name);
  void SetCountryName(const std::string& iso, const std::string& name);
  std::string RegionName(const std::string& code);
  std::string CountryName(const std::string& iso);
  // The name of the settlement nearest to the point, among those of the sources in the index
  // before this one; empty when there is none within `maxKm`.
  std::string NearestSettlement(double lat, double lon, double maxKm);
  // The country (ISO code) of the settlement nearest to the point that has one, among the same
  // (the built-in cities included); empty when none is within `maxKm`.
  std::string NearestCountry(double lat, double lon, double maxKm);

  // The built-in cities in the library's order, read in `languages` ("es/"); the first of each
  // state and country is marked so.
  void AddBuiltinCities(const std::vector<BuiltinCity>& cities, const std::string& languages);

  void Commit();
  int64_t Count() const { return fCount; }
  Database& Db() { return *fDb; }

 private:
  struct Statements;
  std::filesystem::path fTarget, fTemp;
  SourceInfo fSource;
  int64_t fSourceId = 0;
  int64_t fCount = 0;
  std::unique_ptr<Database> fDb;
  std::unique_ptr<Statements> fStmts;
  int fIndexHasSettlements = 0;  // 0 not asked yet, 1 yes, -1 no
  const ImportControl* fControl = nullptr;
  uint32_t fUntilCheck = 0;  // rows left before the cancel flag is looked at again
  void CheckCancel();
  // Points go into the grid, boxes (streets, interpolation lines) into the R*Tree, all at the
  // end in the order of their cells: a B-tree filled in order writes each page once.
  struct Box {
    uint64_t order;
    int64_t id;
    double minLat, maxLat, minLon, maxLon;
  };
  void FlushCells();
  // The nearest settlement's name and country, among those with a country when `withCountry`.
  std::pair<std::string, std::string> Nearest(double lat, double lon, double maxKm,
                                              bool withCountry);
  std::vector<Box> fBoxes;
  struct CellPoint {
    int64_t kind, cell, id;
    double lat, lon;
  };
  std::vector<CellPoint> fCells;
  std::unordered_map<std::string, std::string> fRegionNames, fCountryNames;
  // How many name rows have each word, for a search to look up its rarest words first; the
  // context's words are counted for the run of rows that share them.
  void CountContext();
  // The context words of `e`, counted with the rows that share them.
  const std::string& Context(const Entry& e);
  // Addresses in a row that differ only in their numbers and points, written as one.
  void FlushHouses();
  // A name row: its text, and its words in the full-text table.
  void AddNameRow(const std::string& own, const std::string& ctx, const std::string& nums,
                  int64_t entry, int64_t tag, int64_t weight);
  // Writes the entries and name rows not yet written: at the end, and the entries before a
  // look-up of this source's own (the look-ups of places read the earlier sources' alone).
  void FlushRows();
  void FlushEntries();
  int64_t fNextEntry = 1, fNextName = 1;
  Entry fHouseStreet;
  std::vector<House> fHouses;
  std::string fPacked;
  // Looked up by a view of the text, so that a word already counted costs no copy.
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int64_t, WordHash, std::equal_to<>> fTerms;
  int64_t fContextRows = 0;
  // The context words of the entry before and what they were made of.
  std::string fContext;
  Kind fLastContextKind = Kind::Settlement;
  std::array<std::string, 5> fLastContext;
  bool fDone = false;
};

// The sources of the index at `indexPath`; none when the file does not exist.
std::vector<SourceInfo> ListSources(const std::filesystem::path& indexPath);
// Removes the source named `name` (the same copy-and-rename as an import); false when there is
// no such source.
bool RemoveSource(const std::filesystem::path& indexPath, const std::string& name);
// Removes the index at `indexPath` when it is of another layout and holds nothing but the
// built-in cities (put in again by whoever seeds them): true when it did.
bool RemoveOutdatedSeed(const std::filesystem::path& indexPath);
// Whether the index has a source of this kind.
bool HasSourceKind(const std::filesystem::path& indexPath, const std::string& kind);

}  // namespace gazetteer
