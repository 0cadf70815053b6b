/*
 * Builds and maintains the offline index, a SQLite file, and holds the thin layer over SQLite that
 * the rest uses: a connection, prepared statements and many-row inserts. A writer never touches
 * the file in use: it copies it under a temporary name, works there in one transaction, and
 * renames the copy over the old file as its last step. Entries are queued in batches whose row
 * numbers are handed out beforehand, while grid cells, boxes and word counts stay in memory until
 * the commit, which writes them sorted. Nothing added is therefore seen by readers before the
 * commit, and a writer destroyed without one just deletes its copy. Removing a source follows the
 * same copy and rename.
 */
#include "geocode/providers/gazetteer/index/Store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "geocode/providers/gazetteer/index/Fold.h"
#include "geocode/providers/gazetteer/index/Geo.h"
#include "geocode/providers/gazetteer/index/Houses.h"
#include "geocode/providers/gazetteer/index/Sql.h"

namespace gazetteer {

namespace fs = std::filesystem;

// The first usable variable wins. GEODEMO_DATA_DIR is the folder itself, while the other two get a
// subfolder: XDG_DATA_HOME=/data gives /data/geodemo, and HOME=/home/u gives
// /home/u/.local/share/geodemo. A relative XDG_DATA_HOME is passed over, and an empty variable
// counts as unset.
fs::path DataDir() {
  if (const char* d = std::getenv("GEODEMO_DATA_DIR"); d != nullptr && *d != '\0') return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') {
    return fs::path(x) / "geodemo";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    throw IndexError("neither GEODEMO_DATA_DIR nor HOME is set: no folder for offline data");
  }
  return fs::path(home) / ".local/share/geodemo";
}

fs::path DefaultIndexPath() { return DataDir() / "offline.sqlite"; }

// ---------------------------------------------------------------------------------------------

namespace {

// SQLite counts every allocation under a lock unless told not to before its first use: a tenth
// of an import's time. Too late when the process opened a database already; harmless then.
void ConfigureOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Database::Database(const fs::path& path, bool readOnly) : fPath(path) {
  ConfigureOnce();
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX leaves out SQLite's own locking of the connection, so a Database and its statements
  // must not be used by two threads at once.
  const int rc = sqlite3_open_v2(path.c_str(), &fDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite mostly hands back a connection even when opening fails, and the message must be read
    // from it before it is closed. The destructor does not run after a throwing constructor, so
    // the close has to be here.
    const std::string why = fDb != nullptr ? sqlite3_errmsg(fDb) : sqlite3_errstr(rc);
    sqlite3_close(fDb);
    fDb = nullptr;
    throw IndexError(IndexFailure::kIndex, path.string(),
                     "cannot open the offline index " + path.string() + ": " + why);
  }
  // Another process's lock is waited for up to two seconds before a statement fails as busy.
  sqlite3_busy_timeout(fDb, 2000);
}

// close_v2: a statement still alive (a member destroyed after this one) does not keep the file
// open.
Database::~Database() { sqlite3_close_v2(fDb); }

// Runs one or more statements separated by semicolons, stopping at the first that fails; those
// before it have taken effect unless a transaction is rolled back. Rows are discarded, as no
// callback is given.
void Database::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(fDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error != nullptr ? error : sqlite3_errmsg(fDb);
    // The message was allocated by SQLite and must go back through its own free, after the copy
    // into `why`.
    sqlite3_free(error);
    throw IndexError(IndexFailure::kIndex, fPath.string(),
                     "offline index " + fPath.string() + ": " + why);
  }
}

Statement::Statement(Database& db, const char* sql) : fDb(&db) {
  // Compiles only the first statement in the text. PERSISTENT tells SQLite that the statement will
  // be kept and reused. After a failure fStmt is null, so there is nothing to finalize.
  if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &fStmt, nullptr) !=
      SQLITE_OK) {
    throw IndexError(IndexFailure::kIndex, db.Path().string(),
                     "offline index " + db.Path().string() + ": " + sqlite3_errmsg(db.Handle()));
  }
}

Statement::~Statement() { sqlite3_finalize(fStmt); }

Statement& Statement::Bind(int i, const std::string& s) {
  // Parameters count from 1. TRANSIENT makes SQLite copy the text at once, so a temporary may be
  // passed, at the price of that copy.
  sqlite3_bind_text(fStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindKept(int i, const std::string& s) {
  if (s.empty()) {
    sqlite3_bind_null(fStmt, i);
  } else {
    sqlite3_bind_text(fStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  return *this;
}

Statement& Statement::BindNull(int i) {
  sqlite3_bind_null(fStmt, i);
  return *this;
}

Statement& Statement::BindText(int i, const std::string& s) {
  sqlite3_bind_text(fStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::BindBlobKept(int i, const std::string& s) {
  // An empty string still has a non-null data pointer, so it is bound as a blob of length zero and
  // not as NULL.
  sqlite3_bind_blob(fStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::Bind(int i, double v) {
  sqlite3_bind_double(fStmt, i, v);
  return *this;
}
Statement& Statement::Bind(int i, int64_t v) {
  sqlite3_bind_int64(fStmt, i, v);
  return *this;
}

// After the last row the statement stays stepped: Reset it before binding again, since SQLite
// refuses new values until then. On an error it is reset here, after the message has been copied,
// because a reset may change what the connection reports.
bool Statement::Step() {
  const int rc = sqlite3_step(fStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const std::string why = sqlite3_errmsg(fDb->Handle());
  sqlite3_reset(fStmt);
  throw IndexError(IndexFailure::kIndex, fDb->Path().string(),
                   "offline index " + fDb->Path().string() + ": " + why);
}

void Statement::Run() {
  Step();
  Reset();
}

void Statement::Reset() {
  // A reset alone keeps the bound values. Clearing them as well drops the pointers that BindKept,
  // BindText and BindBlobKept borrowed, so the strings may be changed or freed after this.
  sqlite3_reset(fStmt);
  sqlite3_clear_bindings(fStmt);
}

std::string Statement::Text(int col) const {
  // The text is fetched before its size: asking for it may convert the value, and the byte count
  // must be that of the converted form. NULL comes back as an empty string.
  const auto* p = sqlite3_column_text(fStmt, col);
  return p != nullptr ? std::string(reinterpret_cast<const char*>(p),
                                    static_cast<std::size_t>(sqlite3_column_bytes(fStmt, col)))
                      : std::string();
}
std::string_view Statement::Blob(int col) const {
  const void* p = sqlite3_column_blob(fStmt, col);
  return p != nullptr ? std::string_view(static_cast<const char*>(p),
                                         static_cast<std::size_t>(sqlite3_column_bytes(fStmt, col)))
                      : std::string_view();
}
double Statement::Real(int col) const { return sqlite3_column_double(fStmt, col); }
int64_t Statement::Int(int col) const { return sqlite3_column_int64(fStmt, col); }

// ---------------------------------------------------------------------------------------------

namespace {

// Two columns and three rows turn "INSERT INTO t(a, b)" into "INSERT INTO t(a, b)
// VALUES(?,?),(?,?),(?,?)". The parameters are numbered straight through, so the second row starts
// at parameter 3.
std::string ValuesSql(std::string insert, std::size_t columns, std::size_t rows) {
  insert += " VALUES";
  for (std::size_t r = 0; r < rows; ++r) {
    insert += r == 0 ? "(" : ",(";
    for (std::size_t c = 0; c < columns; ++c) insert += c == 0 ? "?" : ",?";
    insert += ')';
  }
  return insert;
}

}  // namespace

// All value slots are allocated here, and their number depends on fColumns and fRows being
// declared before fValues in the class. With 5 columns and 64 rows there are 320.
RowBatch::RowBatch(Database& db, std::string insert, int columns, int rows)
    : fDb(db),
      fInsert(std::move(insert)),
      fColumns(static_cast<std::size_t>(columns)),
      fRows(static_cast<std::size_t>(rows)),
      fValues(fColumns * fRows) {}

// Writes nothing: rows not flushed by now are dropped with the batch.
RowBatch::~RowBatch() = default;

RowBatch::Value& RowBatch::Next() {
  if (fUsed >= fValues.size())
    throw std::logic_error("a row batch was given more values than a row has");
  // The slot still holds what an earlier batch left in it. Each setter therefore sets the type,
  // and Write reads only the member that goes with the type.
  return fValues[fUsed++];
}

RowBatch& RowBatch::Int(int64_t v) {
  Value& x = Next();
  x.type = Value::Type::Int;
  x.i = v;
  return *this;
}

RowBatch& RowBatch::Real(double v) {
  Value& x = Next();
  x.type = Value::Type::Real;
  x.d = v;
  return *this;
}

RowBatch& RowBatch::Text(std::string_view s) {
  Value& x = Next();
  x.type = Value::Type::Text;
  x.s.assign(s);
  return *this;
}

RowBatch& RowBatch::TextOrNull(std::string_view s) { return s.empty() ? Null() : Text(s); }

RowBatch& RowBatch::Null() {
  Next().type = Value::Type::Null;
  return *this;
}

RowBatch& RowBatch::Blob(std::string_view s) {
  Value& x = Next();
  x.type = Value::Type::Blob;
  x.s.assign(s);
  return *this;
}

void RowBatch::EndRow() {
  // Catches a row with too many values as well as one with too few: in a table of 5 columns, 6
  // values leave a remainder of 1.
  if (fUsed % fColumns != 0) throw std::logic_error("a row batch was given a row short of values");
  if (fUsed < fValues.size()) return;
  // The full-size statement is prepared when the first batch fills, so a batch that never fills
  // does not pay for it. Later batches reuse it.
  if (!fFull) fFull = std::make_unique<Statement>(fDb, ValuesSql(fInsert, fColumns, fRows).c_str());
  Write(*fFull, fRows);
}

void RowBatch::Flush() {
  if (fUsed == 0) return;
  if (fUsed == fValues.size()) {
    EndRow();
    return;
  }
  // The rest needs a statement of its own length, used once: 130 rows in batches of 64 are written
  // as 64, 64 and 2. Flush only between rows, as the division counts whole ones.
  const std::size_t rows = fUsed / fColumns;
  Statement part(fDb, ValuesSql(fInsert, fColumns, rows).c_str());
  Write(part, rows);
}

// Binds the first `rows` rows and runs the statement. Text and blobs are bound without a copy, so
// fValues must stay as it is until Run has returned and cleared the bindings.
void RowBatch::Write(Statement& s, std::size_t rows) {
  for (std::size_t k = 0; k < rows * fColumns; ++k) {
    const Value& v = fValues[k];
    const int i = static_cast<int>(k) + 1;
    switch (v.type) {
      case Value::Type::Null:
        s.BindNull(i);
        break;
      case Value::Type::Int:
        s.Bind(i, v.i);
        break;
      case Value::Type::Real:
        s.Bind(i, v.d);
        break;
      case Value::Type::Text:
        s.BindText(i, v.s);
        break;
      case Value::Type::Blob:
        s.BindBlobKept(i, v.s);
        break;
    }
  }
  fUsed = 0;
  s.Run();
  // Callers have already used the row numbers in other tables, so a mismatch here would tie names
  // and positions to the wrong entries. If the next number was 101 and 64 rows went in, it becomes
  // 165 and the last row must be 164. The number is per connection, so it is read before anything
  // else is inserted.
  if (fNextRowid != 0) {
    fNextRowid += static_cast<int64_t>(rows);
    if (sqlite3_last_insert_rowid(fDb.Handle()) != fNextRowid - 1) {
      throw IndexError(
          IndexFailure::kIndex, fDb.Path().string(),
          "offline index " + fDb.Path().string() + ": rows were numbered otherwise than expected");
    }
  }
}

void RowBatch::NumberFrom(int64_t first) { fNextRowid = first; }

// ---------------------------------------------------------------------------------------------

void CheckSchema(Database& db) {
  // A file with no tables yet reads 0 here and would be refused, which is why Tune looks for
  // tables before it calls this.
  Statement version(db, "PRAGMA user_version");
  if (!version.Step() || version.Int(0) != kSchemaVersion) {
    throw IndexError(IndexFailure::kOldIndex, db.Path().string(),
                     "the offline index " + db.Path().string() +
                         " was made by another version of geodemo; move it away and import the "
                         "data again");
  }
}

namespace {

// The full-text table stores no text itself: it reads its columns from name_rows by name, so the
// column names of the two must agree. `cells` and `terms` have no rowid and are laid out in the
// order of their primary keys, which is why Commit writes them sorted. `terms` counts per source,
// so a source's share can be deleted without counting again. A change of layout here needs another
// kSchemaVersion.
constexpr const char* kSchema = R"sql(
CREATE TABLE sources(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL,
  file TEXT, kind TEXT, entries INTEGER, date TEXT, licence TEXT);
CREATE TABLE entries(id INTEGER PRIMARY KEY, source INTEGER NOT NULL,
  kind INTEGER NOT NULL, name TEXT, housenumber TEXT, street TEXT, postcode TEXT, city TEXT,
  region TEXT, country TEXT, country_name TEXT, timezone TEXT, lat REAL, lon REAL,
  importance REAL, ext_id INTEGER, first_number INTEGER, last_number INTEGER, step INTEGER,
  line TEXT, houses BLOB);
CREATE INDEX entries_ext ON entries(ext_id) WHERE ext_id != 0;
CREATE TABLE name_rows(id INTEGER PRIMARY KEY, own TEXT, ctx TEXT, nums TEXT, entry INTEGER,
  tag INTEGER, weight INTEGER);
CREATE VIRTUAL TABLE names USING fts5(own, ctx, nums, entry UNINDEXED,
  tag UNINDEXED, weight UNINDEXED, tokenize = 'unicode61 remove_diacritics 0', detail = none,
  columnsize = 0, content = 'name_rows', content_rowid = 'id');
CREATE VIRTUAL TABLE points USING rtree(id, min_lat, max_lat, min_lon, max_lon);
CREATE TABLE cells(kind INTEGER NOT NULL, cell INTEGER NOT NULL, lat REAL, lon REAL,
  id INTEGER NOT NULL, PRIMARY KEY(kind, cell, id)) WITHOUT ROWID;
CREATE TABLE terms(term TEXT NOT NULL, source INTEGER NOT NULL, docs INTEGER NOT NULL,
  PRIMARY KEY(term, source)) WITHOUT ROWID;
CREATE TABLE regions(code TEXT PRIMARY KEY, name TEXT);
CREATE TABLE countries(iso TEXT PRIMARY KEY, name TEXT);
)sql";

std::string NowUtc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Read-only access is enough for fsync, and it lets the same function serve a folder, which cannot
// be opened for writing.
void SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    throw IndexError(IndexFailure::kIndex, path.string(),
                     "cannot write the offline index " + path.string() + " to disk");
  }
  ::close(fd);
}

// A fresh name beside `target` for the copy being built.
fs::path TempBeside(const fs::path& target) {
  // The name is in the target's own folder, so that the later rename stays within one file system
  // and replaces the file in a single step.
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = target;
    p += ".import-" + std::to_string(rd());
    if (!fs::exists(p)) return p;
  }
  throw IndexError(IndexFailure::kIndex, target.string(),
                   "cannot find a free temporary name beside " + target.string());
}

void Prepare(const fs::path& target, const fs::path& temp) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    throw IndexError(
        IndexFailure::kIndex, target.string(),
        "cannot create the folder " + target.parent_path().string() + ": " + ec.message());
  }
  // With no index yet, nothing is copied and the temporary file is not made here: opening it as a
  // Database creates it empty, and Tune then fills in the schema.
  if (fs::exists(target)) {
    fs::copy_file(target, temp, ec);
    if (ec) {
      throw IndexError(IndexFailure::kIndex, target.string(),
                       "cannot copy the offline index " + target.string() + ": " + ec.message());
    }
  }
}

void Publish(const fs::path& temp, const fs::path& target) {
  // The content reaches the disk before the name points to it; the other way round, a crash could
  // leave the index's name on a file only partly written. Syncing the folder afterwards makes the
  // rename itself last. The connection to `temp` must be closed before this is called.
  SyncFile(temp);
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    throw IndexError(
        IndexFailure::kIndex, target.string(),
        "cannot put the new offline index in place at " + target.string() + ": " + ec.message());
  }
  SyncFile(target.parent_path());
}

// Readies a copy for writing: speed settings first, then the schema for an empty file or the
// version check for an existing one. The cache size is negative, which SQLite takes as KiB: 64
// MiB. Without a journal nothing can be rolled back, so after an error the copy must be discarded.
void Tune(Database& db) {
  // The copy is thrown away unless complete, so it needs no journal of its own.
  db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
  Statement tables(db, "SELECT count(*) FROM sqlite_master");
  const bool fresh = tables.Step() && tables.Int(0) == 0;
  // Ends the read before the tables are created on the same connection.
  tables.Reset();
  if (fresh) {
    db.Exec(kSchema);
    db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  } else {
    CheckSchema(db);
  }
}

}  // namespace

// The writer's long-lived statements, prepared once for the whole import. The column lists fix the
// order in which Add, FlushHouses, AddNameRow, FlushCells and Commit must give their values, and
// the number after each list must equal its columns: 20 for entries.
struct SourceWriter::Statements {
  explicit Statements(Database& db)
      : entry(
            db,
            "INSERT OR FAIL INTO entries(source, kind, name, housenumber, street, postcode, city, "
            "region, country, country_name, timezone, lat, lon, importance, ext_id, "
            "first_number, last_number, step, line, houses)",
            20),
        nameRow(db, "INSERT OR FAIL INTO name_rows(own, ctx, nums, entry, tag, weight)", 6),
        nameWords(db, "INSERT INTO names(rowid, own, ctx, nums) VALUES(?,?,?,?)"),
        point(db, "INSERT OR FAIL INTO points(id, min_lat, max_lat, min_lon, max_lon)", 5),
        cell(db, "INSERT OR FAIL INTO cells(kind, cell, lat, lon, id)", 5),
        byExt(db,
              "SELECT id, kind, street, postcode, city, region, country_name, country, "
              "importance FROM entries WHERE ext_id = ?"),
        setRegion(db, "INSERT OR REPLACE INTO regions(code, name) VALUES(?,?)"),
        setCountry(db, "INSERT OR REPLACE INTO countries(iso, name) VALUES(?,?)"),
        region(db, "SELECT name FROM regions WHERE code = ?"),
        country(db, "SELECT name FROM countries WHERE iso = ?"),
        near(db,
             "SELECT e.name, c.lat, c.lon, e.country FROM cells c JOIN entries e ON e.id = c.id "
             "WHERE c.kind = 0 AND c.cell >= ? AND c.cell <= ? AND c.lat >= ? AND c.lat <= ? "
             "AND c.lon >= ? AND c.lon <= ?") {}
  // The name rows' text is kept in name_rows; the full-text table holds only their words.
  RowBatch entry, nameRow;
  // Given its rowid explicitly, which must be the id of the matching name_rows row; otherwise a
  // match would read another name's text and tag.
  Statement nameWords;
  RowBatch point, cell;
  Statement byExt, setRegion, setCountry, region, country, near;
};

SourceWriter::SourceWriter(const fs::path& indexPath, SourceInfo source,
                           const ImportControl* control)
    : fTarget(indexPath),
      fTemp(TempBeside(indexPath)),
      fSource(std::move(source)),
      fControl(control) {
  Prepare(fTarget, fTemp);
  // The destructor does not run for a constructor that throws, so the handler below closes and
  // deletes the copy itself.
  try {
    fDb = std::make_unique<Database>(fTemp);
    Tune(*fDb);
    {
      Statement has(*fDb, "SELECT 1 FROM sources WHERE name = ?");
      has.Bind(1, fSource.name);
      if (has.Step()) {
        throw IndexError(IndexFailure::kDuplicate, fSource.name,
                         "the offline data already has a source named \"" + fSource.name +
                             "\"; remove it first (geocode --remove-data)");
      }
    }
    // One transaction spans the whole import up to Commit; otherwise each insert would be a
    // transaction of its own.
    fDb->Exec("BEGIN");
    Statement add(*fDb,
                  "INSERT INTO sources(name, file, kind, entries, date, licence) "
                  "VALUES(?,?,?,0,?,?)");
    // The source's row goes in first, with 0 entries, because its id is needed in each entry and
    // tag. Commit fills in the count.
    fSource.date = NowUtc();
    add.Bind(1, fSource.name).Bind(2, fSource.file).Bind(3, fSource.kind);
    add.Bind(4, fSource.date).Bind(5, fSource.licence).Run();
    fSourceId = sqlite3_last_insert_rowid(fDb->Handle());
    // The numbers the rows will get, known before they are written many at a time.
    Statement last(*fDb,
                   "SELECT (SELECT coalesce(max(id), 0) FROM entries), (SELECT coalesce(max(id), "
                   "0) FROM name_rows)");
    // SQLite gives a new row the largest id plus one, so the coming ids can be worked out: a
    // largest id of 120 makes the next 121, and an empty table starts at 1. Add can then refer to
    // an entry whose row is still waiting in its batch.
    if (last.Step()) {
      fNextEntry = last.Int(0) + 1;
      fNextName = last.Int(1) + 1;
    }
    last.Reset();
    fStmts = std::make_unique<Statements>(*fDb);
    fStmts->entry.NumberFrom(fNextEntry);
    fStmts->nameRow.NumberFrom(fNextName);
  } catch (...) {
    // Statements go before their connection, and the connection before the file is removed.
    fStmts.reset();
    fDb.reset();
    std::error_code ec;
    fs::remove(fTemp, ec);
    throw;
  }
}

SourceWriter::~SourceWriter() {
  fStmts.reset();
  fDb.reset();
  // Without a completed Commit the copy is worthless and is deleted; the index itself was never
  // changed.
  if (!fDone) {
    std::error_code ec;
    fs::remove(fTemp, ec);
  }
}

namespace {

void AppendWords(std::string& out, const std::string& text) {
  const std::string folded = FoldText(text);
  // Text that folds to nothing adds no space either, so words stay parted by single joining
  // spaces.
  if (folded.empty()) return;
  if (!out.empty()) out += ' ';
  out += folded;
}

// The words that place an entry: its postcode, settlement, region and country.
std::string ContextWords(const Entry& e) {
  std::string ctx;
  if (e.kind != Kind::Postcode) AppendWords(ctx, e.postcode);
  if (e.kind != Kind::Settlement) AppendWords(ctx, e.city);
  AppendWords(ctx, e.region);
  AppendWords(ctx, e.countryName);
  AppendWords(ctx, e.country);
  return ctx;
}

// A name row's source and kind in one number, and its entry's importance whole, so that a search
// ranks its candidates from the rows it matched.
int64_t NameTag(int64_t source, int64_t kind) { return source * kNameTagKinds + kind; }
// Source 3 and kind 2 give 3 * 8 + 2 = 26; dividing by 8 gives back 3, with 2 left over. Kinds
// must stay within 0 to 7, or a tag would fall into the next source's range, by which RemoveSource
// deletes.
int64_t NameTag(int64_t source, Kind kind) { return NameTag(source, static_cast<int64_t>(kind)); }
int64_t NameRank(double importance) {
  // The fraction is cut off and negatives become 0: 1234.9 is stored as 1234. Infinite and NaN
  // values are caught first, since clamp would let a NaN through to the integer cast, where it has
  // no defined result. The upper bound fits easily into 64 bits.
  return std::isfinite(importance) ? static_cast<int64_t>(std::clamp(importance, 0.0, 1e15)) : 0;
}

std::string OwnWords(const Entry& e, const std::string& name) {
  std::string own;
  AppendWords(own, e.housenumber);
  AppendWords(own, name);
  return own;
}

}  // namespace

namespace {

// Latitude and longitude's bits interleaved: points near each other are mostly near in this order.
uint64_t ZOrder(double lat, double lon) {
  const auto scale = [](double v, double lo, double span) {
    // Maps the range onto 0 to 2^32 - 1. Values outside are pulled to the nearest end, and NaN or
    // infinity becomes 0, so the cast stays in range.
    const double f = std::isfinite(v) ? std::clamp((v - lo) / span, 0.0, 1.0) : 0.0;
    return static_cast<uint32_t>(f * 4294967295.0);
  };
  const uint32_t a = scale(lat, -90, 180), b = scale(lon, -180, 360);
  uint64_t z = 0;
  for (int bit = 31; bit >= 0; --bit) {
    // Latitude's bit goes before longitude's, from the highest bit down. With two bits each, a =
    // 10 and b = 01 give 1001, which is 9.
    z = (z << 2) | (uint64_t{(a >> bit) & 1U} << 1) | ((b >> bit) & 1U);
  }
  return z;
}

}  // namespace

void SourceWriter::CheckCancel() {
  // The count starts again at 4095 after each real check, so the control is asked at one call in
  // 4096. Setting fUntilCheck to 0 forces the check at the next call, as Commit does. Without a
  // control the import cannot be cancelled.
  if (fUntilCheck-- > 0) return;
  // Often enough to stop within a moment, rarely enough to cost nothing.
  fUntilCheck = 4095;
  if (fControl != nullptr && fControl->Cancelled()) {
    throw IndexError(IndexFailure::kCancelled, fSource.file,
                     "import of " + fSource.file + " cancelled; the offline data is as it was");
  }
}

void SourceWriter::FlushCells() {
  // This is the order of the table's primary key, so rows are added in key order instead of all
  // over the tree.
  std::sort(fCells.begin(), fCells.end(), [](const CellPoint& a, const CellPoint& b) {
    return std::tie(a.kind, a.cell, a.id) < std::tie(b.kind, b.cell, b.id);
  });
  for (const CellPoint& c : fCells) {
    CheckCancel();
    fStmts->cell.Int(c.kind).Int(c.cell).Real(c.lat).Real(c.lon).Int(c.id).EndRow();
  }
  fStmts->cell.Flush();
  fCells = {};
}

namespace {

// Adds `rows` to the count of each space-separated word: "new york" with 3 rows adds 3 to both.
// Empty stretches between spaces are skipped, and a key string is stored only for a word not met
// before.
template <typename Terms>
void CountWords(Terms& terms, const std::string& text, int64_t rows) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) {
      const std::string_view word(text.data() + start, end - start);
      if (auto it = terms.find(word); it != terms.end()) {
        it->second += rows;
      } else {
        terms.emplace(std::string(word), rows);
      }
    }
    start = end + 1;
  }
}

}  // namespace

void SourceWriter::CountContext() {
  // The shared context words are counted once for all the name rows that used them: 500 rows with
  // the same four words cost four look-ups instead of 2000. This has to run before fContext
  // changes and before the word counts are written.
  if (fContextRows > 0) CountWords(fTerms, fContext, fContextRows);
  fContextRows = 0;
}

// The reference stays good only until a call with another context replaces fContext. Whoever adds
// a name row with it must also increment fContextRows, or the words go uncounted.
const std::string& SourceWriter::Context(const Entry& e) {
  // Entries come street by street, town by town: most have the words of the one before.
  if (e.kind != fLastContextKind || e.postcode != fLastContext[0] || e.city != fLastContext[1] ||
      e.region != fLastContext[2] || e.countryName != fLastContext[3] ||
      e.country != fLastContext[4] || fContext.empty()) {
    // The old words are counted while fContext still holds them. The kind is part of the
    // comparison above because ContextWords leaves out different fields for postcodes and
    // settlements.
    CountContext();
    fContext = ContextWords(e);
    fLastContextKind = e.kind;
    fLastContext = {e.postcode, e.city, e.region, e.countryName, e.country};
  }
  return fContext;
}

namespace {

// Whether two addresses differ in their numbers and points only, and so are houses of one street.
bool SameStreet(const Entry& a, const Entry& b) {
  return a.street == b.street && a.postcode == b.postcode && a.city == b.city &&
         a.region == b.region && a.country == b.country && a.countryName == b.countryName &&
         a.timezone == b.timezone && a.names == b.names && a.importance == b.importance &&
         a.externalId == b.externalId;
}

}  // namespace

void SourceWriter::Add(const Entry& e) {
  CheckCancel();
  if (e.kind == Kind::Address) {
    // A run of addresses on one street is one row with its houses packed.
    if (!fHouses.empty() && !SameStreet(fHouseStreet, e)) FlushHouses();
    // The first house of a run supplies the fields shared by the row; FlushHouses reads them from
    // this copy later.
    if (fHouses.empty()) fHouseStreet = e;
    fHouses.push_back({e.housenumber, FoldText(e.housenumber), e.lat, e.lon});
    // Each house counts for the source, though a run of them makes a single row: 40 houses on one
    // street add 40.
    ++fCount;
    return;
  }
  // Another kind of entry ends the run. The houses are written before this entry takes its id and
  // starts its row, because both go through the same batch and the same counter.
  FlushHouses();
  RowBatch& s = fStmts->entry;
  const std::string& shown = e.names.empty() ? e.street : e.names.front();
  // The row is queued without its id, so each number taken must be followed by exactly one
  // finished row, in the same order. Write checks the outcome.
  const int64_t id = fNextEntry++;
  s.Int(fSourceId).Int(static_cast<int64_t>(e.kind)).TextOrNull(shown);
  s.TextOrNull(e.housenumber).TextOrNull(e.street).TextOrNull(e.postcode).TextOrNull(e.city);
  s.TextOrNull(e.region).TextOrNull(e.country).TextOrNull(e.countryName);
  s.TextOrNull(e.timezone).Real(e.lat).Real(e.lon).Real(e.importance);
  s.Int(e.externalId).Int(e.firstNumber).Int(e.lastNumber).Int(e.step);
  s.TextOrNull(e.line).Null().EndRow();
  const std::string& ctx = Context(e);
  std::vector<std::string> seen;
  auto addName = [&](const std::string& name) {
    std::string own = OwnWords(e, name);
    // Names that fold to the same words would give duplicate rows, which would inflate the word
    // counts. A name without any words gets no row.
    if (own.empty() || std::find(seen.begin(), seen.end(), own) != seen.end()) return;
    // Most entries have one name: nothing to tell it from.
    const bool more = e.names.size() > 1;
    AddNameRow(own, ctx, std::string(), id, NameTag(fSourceId, e.kind), NameRank(e.importance));
    CountWords(fTerms, own, 1);
    ++fContextRows;
    if (more) seen.push_back(std::move(own));
  };
  for (std::size_t i = 0; i < e.names.size(); ++i) {
    // A name as an earlier one (GeoNames' ASCII name mostly is the name) folds as it did.
    const auto earlier = e.names.begin() + static_cast<std::ptrdiff_t>(i);
    // Comparing the raw names first spares folding the repeats; spellings that differ but fold
    // alike are caught by `seen`.
    if (std::find(e.names.begin(), earlier, e.names[i]) == earlier) addName(e.names[i]);
  }
  if (e.names.empty()) addName(e.street);
  // An entry without an extent is stored as a box of zero size at its own point.
  const bool box = e.minLat < e.maxLat || e.minLon < e.maxLon;
  // Streets and interpolation ways may stretch over some distance and go into the box index; the
  // other kinds are points and go into the grid. Both lists wait in memory for Commit, which sorts
  // them.
  if (e.kind == Kind::Street || e.kind == Kind::Interpolation) {
    fBoxes.push_back({ZOrder(e.lat, e.lon), id, box ? e.minLat : e.lat, box ? e.maxLat : e.lat,
                      box ? e.minLon : e.lon, box ? e.maxLon : e.lon});
  } else {
    fCells.push_back({static_cast<int64_t>(e.kind), CellNumber(CellRow(e.lat), CellColumn(e.lon)),
                      id, e.lat, e.lon});
  }
  ++fCount;
}

void SourceWriter::AddNameRow(const std::string& own, const std::string& ctx,
                              const std::string& nums, int64_t entry, int64_t tag, int64_t weight) {
  // The same number ties the stored text to its words. The text waits in the batch while the words
  // are indexed at once, and the strings are bound without a copy, which holds because Run
  // finishes before they can go away.
  const int64_t row = fNextName++;
  fStmts->nameRow.TextOrNull(own).TextOrNull(ctx).TextOrNull(nums).Int(entry).Int(tag);
  fStmts->nameRow.Int(weight).EndRow();
  fStmts->nameWords.Bind(1, row).BindKept(2, own).BindKept(3, ctx).BindKept(4, nums).Run();
}

void SourceWriter::FlushRows() {
  fStmts->entry.Flush();
  fStmts->nameRow.Flush();
}

void SourceWriter::FlushEntries() { fStmts->entry.Flush(); }

// Writes the waiting run of houses as one entry, with its name rows and grid cells, and empties
// the list. Does nothing when no houses wait. Add calls it when the street changes or another kind
// arrives, and Commit calls it for the last run.
void SourceWriter::FlushHouses() {
  if (fHouses.empty()) return;
  const Entry& e = fHouseStreet;
  fPacked.clear();
  // The numbers' words once each: the name row finds the street for any of them, and a search
  // then looks for the house that has all of the query's words.
  std::vector<std::string_view> words;
  for (const House& h : fHouses) {
    PackHouse(fPacked, h);
    for (std::size_t start = 0; start < h.folded.size();) {
      const std::size_t end = std::min(h.folded.find(' ', start), h.folded.size());
      // These are views into the houses' own strings, so fHouses must not change until `nums` has
      // been put together.
      if (end > start) words.emplace_back(h.folded.data() + start, end - start);
      start = end + 1;
    }
  }
  // Houses folded to "14", "12" and "12 b" give the words 12, 12, 14 and b in order, and then "12
  // 14 b".
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::string nums;
  for (const std::string_view w : words) {
    if (!nums.empty()) nums += ' ';
    nums += w;
  }
  RowBatch& s = fStmts->entry;
  const std::string& shown = e.names.empty() ? e.street : e.names.front();
  const int64_t id = fNextEntry++;
  s.Int(fSourceId).Int(kHousesKind).TextOrNull(shown);
  s.Null().TextOrNull(e.street).TextOrNull(e.postcode).TextOrNull(e.city);
  s.TextOrNull(e.region).TextOrNull(e.country).TextOrNull(e.countryName);
  // The first house's point stands for the whole row; each house's own point is in the packed
  // blob.
  s.TextOrNull(e.timezone).Real(fHouses.front().lat).Real(fHouses.front().lon);
  s.Real(e.importance).Int(e.externalId).Null().Null().Null().Null().Blob(fPacked).EndRow();
  const std::string& ctx = Context(e);
  std::vector<std::string> seen;
  auto addName = [&](const std::string& name) {
    std::string own = FoldText(name);
    // A street without a usable name still gets a row if it has house numbers, so that it can be
    // matched by those.
    if ((own.empty() && nums.empty()) || std::find(seen.begin(), seen.end(), own) != seen.end()) {
      return;
    }
    AddNameRow(own, ctx, nums, id, NameTag(fSourceId, kHousesKind), NameRank(e.importance));
    CountWords(fTerms, own, 1);
    CountWords(fTerms, nums, 1);
    ++fContextRows;
    seen.push_back(std::move(own));
  };
  for (const std::string& n : e.names) addName(n);
  if (e.names.empty()) addName(e.street);
  // One grid row for each cell the street's houses are in; what is here reads their list.
  std::vector<int64_t> cells;
  for (const House& h : fHouses) cells.push_back(CellNumber(CellRow(h.lat), CellColumn(h.lon)));
  std::sort(cells.begin(), cells.end());
  // The key of `cells` is kind, cell and id, so two houses in one cell would otherwise make the
  // insert fail.
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  // SQLite stores NaN as NULL, and a comparison with NULL is not true, so queries that bound lat
  // and lon skip these rows. They are to be found by kind and cell alone.
  for (const int64_t c : cells) fCells.push_back({kHousesKind, c, id, NAN, NAN});
  fHouses.clear();
}

bool SourceWriter::AddName(int64_t externalId, const std::string& name) {
  CheckCancel();
  // The query below reads the entries table, where rows still waiting in the batch would be
  // missing.
  FlushEntries();
  Statement& q = fStmts->byExt;
  q.Bind(1, externalId);
  bool found = false;
  // Several entries may share the external id, and each gets the name. The loop writes only to the
  // name tables, so the query over entries is not disturbed.
  while (q.Step()) {
    Entry e;
    e.kind = static_cast<Kind>(q.Int(1));
    e.postcode = q.Text(3);
    e.city = q.Text(4);
    e.region = q.Text(5);
    e.countryName = q.Text(6);
    e.country = q.Text(7);
    const std::string own = OwnWords(e, name);
    if (!own.empty()) {
      const std::string ctx = ContextWords(e);
      // The tag carries this writer's source even when the entry came from an earlier one, so
      // removing this source takes the added name away and leaves the entry.
      AddNameRow(own, ctx, std::string(), q.Int(0), NameTag(fSourceId, e.kind),
                 NameRank(q.Real(8)));
      CountWords(fTerms, own, 1);
      // Counted here directly, because this context was not made by Context and its rows are not
      // in fContextRows.
      CountWords(fTerms, ctx, 1);
    }
    found = true;
  }
  q.Reset();
  // One name counts once, however many entries received it.
  if (found) ++fCount;
  return found;
}

void SourceWriter::SetRegionName(const std::string& code, const std::string& name) {
  fStmts->setRegion.Bind(1, code).Bind(2, name).Run();
  // The cache is updated too, so that RegionName gives the new name even if it has already
  // remembered another one, or none, for this code.
  fRegionNames[code] = name;
  ++fCount;
}

void SourceWriter::SetCountryName(const std::string& iso, const std::string& name) {
  fStmts->setCountry.Bind(1, iso).Bind(2, name).Run();
  fCountryNames[iso] = name;
  ++fCount;
}

namespace {

std::string LookUp(Statement& s, const std::string& key) {
  s.Bind(1, key);
  std::string out = s.Step() ? s.Text(0) : std::string();
  // Needed before the next look-up can bind its key; the text was copied out first.
  s.Reset();
  return out;
}

}  // namespace

std::string SourceWriter::RegionName(const std::string& code) {
  // A code that is not found is remembered as an empty name, so the table is asked only once for
  // each code.
  auto [it, added] = fRegionNames.try_emplace(code);
  if (added) it->second = LookUp(fStmts->region, code);
  return it->second;
}

std::string SourceWriter::CountryName(const std::string& iso) {
  auto [it, added] = fCountryNames.try_emplace(iso);
  if (added) it->second = LookUp(fStmts->country, iso);
  return it->second;
}

std::string SourceWriter::NearestSettlement(double lat, double lon, double maxKm) {
  return Nearest(lat, lon, maxKm, false).first;
}

std::string SourceWriter::NearestCountry(double lat, double lon, double maxKm) {
  return Nearest(lat, lon, maxKm, true).second;
}

std::pair<std::string, std::string> SourceWriter::Nearest(double lat, double lon, double maxKm,
                                                          bool withCountry) {
  // The sources before this one only: this one's points go in sorted at the commit, and an
  // import asks about its own settlements itself.
  if (fIndexHasSettlements == 0) {
    Statement any(*fDb, "SELECT 1 FROM cells WHERE kind = 0 LIMIT 1");
    fIndexHasSettlements = any.Step() ? 1 : -1;
  }
  if (fIndexHasSettlements < 0) return {};
  Statement& s = fStmts->near;
  // Widening boxes: most addresses have a settlement within a few kilometres.
  for (double km = std::min(2.0, maxKm);; km = std::min(km * 4, maxKm)) {
    // A degree of latitude is about 111 km, so 2 km is about 0.018 degrees. A degree of longitude
    // shrinks with the cosine of the latitude; the floor of 0.01 keeps the division finite at the
    // poles, and the span is capped at 180 degrees.
    const double dLat = km / 111.0;
    const double dLon = std::min(180.0, km / (111.0 * std::max(0.01, std::cos(lat * kPi / 180))));
    std::pair<std::string, std::string> best;
    double bestKm = maxKm;
    const int64_t left = CellColumn(lon - dLon), right = CellColumn(lon + dLon);
    // Each grid row is read as one range of cell numbers from the left column to the right. The
    // bounds on lat and lon then cut off what the outer cells hold beyond the box.
    for (int64_t row = CellRow(lat - dLat); row <= CellRow(lat + dLat); ++row) {
      s.Bind(1, CellNumber(row, left)).Bind(2, CellNumber(row, right)).Bind(3, lat - dLat);
      s.Bind(4, lat + dLat).Bind(5, lon - dLon).Bind(6, lon + dLon);
      while (s.Step()) {
        const double d = DistanceKm(lat, lon, s.Real(1), s.Real(2));
        // bestKm starts at the limit, so a place in the corner of the box but farther away than
        // maxKm is refused. When a country is wanted, places without one are passed over.
        if (d <= bestKm && (!withCountry || !s.Text(3).empty())) {
          bestKm = d;
          best = {s.Text(0), s.Text(3)};
        }
      }
      s.Reset();
    }
    // Stops at the first box that yields an answer, or empty-handed once the box has reached the
    // limit.
    if (!(withCountry ? best.second : best.first).empty() || km >= maxKm) return best;
  }
}

namespace {

// Joins the twelve text fields of a city into one `rec` value. A field containing this character
// would shift those after it, so AddBuiltinCities refuses such a city.
constexpr char kFieldSeparator = '\x1f';

// Made with the first built-in cities put in; older files have the cities only as entries.
constexpr const char* kBuiltinSchema = R"sql(
CREATE TABLE IF NOT EXISTS builtin_cities(id INTEGER PRIMARY KEY, rec TEXT NOT NULL,
  population INTEGER, lat REAL, lon REAL, region_first INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS builtin_words(word TEXT NOT NULL, city INTEGER NOT NULL,
  PRIMARY KEY(word, city)) WITHOUT ROWID;
CREATE VIRTUAL TABLE IF NOT EXISTS builtin_points USING rtree(id, min_lat, max_lat, min_lon,
  max_lon);
CREATE TABLE IF NOT EXISTS builtin_info(key TEXT PRIMARY KEY, value TEXT);
)sql";

}  // namespace

void SourceWriter::AddBuiltinCities(const std::vector<BuiltinCity>& cities,
                                    const std::string& languages) {
  fDb->Exec(kBuiltinSchema);
  // Each call replaces the whole set of cities instead of adding to it.
  fDb->Exec("DELETE FROM builtin_cities; DELETE FROM builtin_words; DELETE FROM builtin_points;");
  Statement city(*fDb,
                 "INSERT INTO builtin_cities(id, rec, population, lat, lon, region_first) "
                 "VALUES(?,?,?,?,?,?)");
  // A city's names often share words, and the key of word and city allows each pair only once;
  // repeats are dropped quietly.
  Statement word(*fDb, "INSERT OR IGNORE INTO builtin_words(word, city) VALUES(?,?)");
  Statement point(*fDb,
                  "INSERT INTO builtin_points(id, min_lat, max_lat, min_lon, max_lon) "
                  "VALUES(?,?,?,?,?)");
  std::unordered_set<std::string> regions;
  for (const BuiltinCity& c : cities) {
    std::string rec;
    for (const std::string* f :
         {&c.name, &c.tName, &c.aName, &c.state, &c.tState, &c.aState, &c.country, &c.tCountry,
          &c.aCountry, &c.code, &c.admin1, &c.timezone}) {
      if (f->find(kFieldSeparator) != std::string::npos) {
        throw IndexError("a built-in city's name holds a control character: " + c.name);
      }
      // A separator goes before each field but the first. The test on `f` matters when the name is
      // empty: `rec` is then still empty at the second field, which needs its separator all the
      // same to keep its place.
      if (!rec.empty() || f != &c.name) rec += kFieldSeparator;
      rec += *f;
    }
    // The first city of each country and state brings its names and codes to every search.
    bool first = false;
    // One key is the country code, the other the code and state together. The first city of US and
    // Texas adds both, a second one there adds none, and the first of US and Ohio is marked for
    // its state alone. Both keys are always tried, so that neither is left for a later city to
    // claim.
    for (std::string key : {c.code, c.state.empty() ? std::string() : c.code + '\x1e' + c.state}) {
      if (!key.empty() && regions.insert(std::move(key)).second) first = true;
    }
    city.Bind(1, c.ordinal).Bind(2, rec).Bind(3, static_cast<int64_t>(c.population));
    city.Bind(4, c.lat).Bind(5, c.lon).Bind(6, static_cast<int64_t>(first ? 1 : 0)).Run();
    for (const std::string* n : {&c.name, &c.tName, &c.aName}) {
      // Each side of "Donostia / San Sebastian" is a name too, of words the whole one has.
      for (const std::string& w : FoldWords(*n)) word.Bind(1, w).Bind(2, c.ordinal).Run();
    }
    // A box of zero size. The R-tree keeps 32-bit coordinates, rounded outwards, so exact
    // distances need the values in builtin_cities.
    point.Bind(1, c.ordinal).Bind(2, c.lat).Bind(3, c.lat).Bind(4, c.lon).Bind(5, c.lon).Run();
  }
  Statement info(*fDb, "INSERT OR REPLACE INTO builtin_info(key, value) VALUES('languages', ?)");
  info.Bind(1, languages).Run();
}

void SourceWriter::Commit() {
  // Goes first, because the last run of houses still adds an entry, name rows, cells and words
  // that the steps below write.
  FlushHouses();
  FlushRows();
  FlushCells();
  // In this order boxes near each other are inserted one after another.
  std::sort(fBoxes.begin(), fBoxes.end(),
            [](const Box& a, const Box& b) { return a.order < b.order; });
  for (const Box& b : fBoxes) {
    CheckCancel();
    fStmts->point.Int(b.id).Real(b.minLat).Real(b.maxLat).Real(b.minLon).Real(b.maxLon).EndRow();
  }
  fStmts->point.Flush();
  fBoxes = {};
  // Adds the words of the last context, which no later change of context has counted, before the
  // counts are written.
  CountContext();
  {
    // In the table's order, so that each of its pages is written once.
    std::vector<const std::pair<const std::string, int64_t>*> sorted;
    sorted.reserve(fTerms.size());
    // Pointers avoid copying the words; they hold because fTerms is not changed until the rows are
    // written.
    for (const auto& t : fTerms) sorted.push_back(&t);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    RowBatch term(*fDb, "INSERT OR FAIL INTO terms(term, source, docs)", 3);
    for (const auto* t : sorted) {
      CheckCancel();
      term.Text(t->first).Int(fSourceId).Int(t->second).EndRow();
    }
    term.Flush();
  }
  fTerms = {};
  {
    Statement count(*fDb, "UPDATE sources SET entries = ? WHERE id = ?");
    count.Bind(1, fCount).Bind(2, fSourceId).Run();
  }
  fStmts.reset();
  // Forces one last look at the control. From the COMMIT on, the import can no longer be
  // cancelled.
  fUntilCheck = 0;
  CheckCancel();
  fDb->Exec("COMMIT");
  // The connection is closed before the file is synced and renamed. fDone is set only after that,
  // so a failure in between leaves the deletion of the copy to the destructor.
  fDb.reset();
  Publish(fTemp, fTarget);
  fDone = true;
}

// ---------------------------------------------------------------------------------------------

std::vector<SourceInfo> ListSources(const fs::path& indexPath) {
  std::vector<SourceInfo> out;
  // A missing index is an index without sources, not an error.
  if (!fs::exists(indexPath)) return out;
  Database db(indexPath, true);
  CheckSchema(db);
  Statement s(db, "SELECT name, file, kind, entries, date, licence FROM sources ORDER BY id");
  while (s.Step()) out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4), s.Text(5)});
  return out;
}

bool HasSourceKind(const fs::path& indexPath, const std::string& kind) {
  if (!fs::exists(indexPath)) return false;
  Database db(indexPath, true);
  CheckSchema(db);
  Statement s(db, "SELECT 1 FROM sources WHERE kind = ?");
  s.Bind(1, kind);
  return s.Step();
}

bool RemoveOutdatedSeed(const fs::path& indexPath) {
  if (!fs::exists(indexPath)) return false;
  try {
    // The version is read without CheckSchema, since an older layout is just what is looked for
    // here. The file is deleted only if it has another layout and no source apart from the
    // built-in ones.
    Database db(indexPath, true);
    Statement version(db, "PRAGMA user_version");
    if (version.Step() && version.Int(0) == kSchemaVersion) return false;
    // IS NOT also counts sources whose kind is NULL; with != the comparison would give NULL and
    // they would be overlooked.
    Statement imported(db, "SELECT count(*) FROM sources WHERE kind IS NOT 'builtin'");
    if (!imported.Step() || imported.Int(0) != 0) return false;
  } catch (const IndexError&) {
    return false;  // not a layout known to hold only the seed: left for the user to move away
  }
  std::error_code ec;
  return fs::remove(indexPath, ec) && !ec;
}

bool RemoveSource(const fs::path& indexPath, const std::string& name) {
  if (!fs::exists(indexPath)) return false;
  const fs::path temp = TempBeside(indexPath);
  // Works on a copy, like an import, so readers keep the old file until the new one is complete.
  Prepare(indexPath, temp);
  bool found = false;
  try {
    {
      // This scope closes the connection before the copy is published or deleted.
      Database db(temp);
      Tune(db);
      Statement id(db, "SELECT id, kind FROM sources WHERE name = ?");
      id.Bind(1, name);
      found = id.Step();
      if (found) {
        // Exec takes no parameters, so the id is put into the text as digits; it comes from an
        // integer column. The kind is read before the reset, which ends the row.
        const std::string sid = std::to_string(id.Int(0));
        const bool builtin = id.Text(1) == "builtin";
        id.Reset();
        db.Exec("BEGIN");
        if (builtin) {
          db.Exec(
              "DROP TABLE IF EXISTS builtin_cities; DROP TABLE IF EXISTS builtin_words; "
              "DROP TABLE IF EXISTS builtin_points; DROP TABLE IF EXISTS builtin_info;");
        }
        // The order matters. Points and cells are found through the source's entries, so entries
        // go after them. The full-text table must be given the exact text to forget, so its
        // 'delete' rows are read from name_rows before those are removed. Name rows are chosen by
        // tag: source 3 has 24 up to 31, which includes names it gave to other sources' entries.
        db.Exec(("DELETE FROM points WHERE id IN (SELECT id FROM entries WHERE source = " + sid +
                 "); DELETE FROM cells WHERE id IN (SELECT id FROM entries WHERE source = " + sid +
                 "); DELETE FROM terms WHERE source = " + sid +
                 "; INSERT INTO names(names, rowid, own, ctx, nums) SELECT 'delete', id, own, "
                 "ctx, nums FROM name_rows WHERE tag >= " +
                 sid + " * 8 AND tag < " + sid + " * 8 + 8" +
                 "; DELETE FROM name_rows WHERE tag >= " + sid + " * 8 AND tag < " + sid +
                 " * 8 + 8" + "; DELETE FROM entries WHERE source = " + sid +
                 "; DELETE FROM sources WHERE id = " + sid + ";")
                    .c_str());
        db.Exec("COMMIT");
        // SQLite refuses VACUUM inside a transaction, so it follows the COMMIT. It rewrites the
        // copy without the space the deleted rows took up.
        db.Exec("VACUUM");
      }
    }
    if (found) Publish(temp, indexPath);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
  std::error_code ec;
  // No source had that name: the copy is discarded and the index stays as it was.
  if (!found) fs::remove(temp, ec);
  return found;
}

}  // namespace gazetteer
