/*
 * Keeps geocoding answers in an SQLite table, one row per provider and address key, with the
 * places stored as JSON text. The constructor opens or creates the database and its table, and Get
 * and Put each prepare, bind and step a statement of their own on that connection. Database errors
 * are raised as EGeoCodeError, which BatchRunner catches to go on without the cache, while an
 * empty result from Get is just a miss.
 */
#include "geocode/batch/Cache.h"

#include <sqlite3.h>

#include <exception>
#include <new>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/batch/PlaceJson.h"

namespace geocode::batch {
namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

Stmt Prepare(sqlite3* db, const char* sql, const std::string& path) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    // Finalizes whatever was prepared when the throw unwinds; a null statement is a harmless
    // no-op.
    Stmt guard(raw);
    throw EGeoCodeError("the cache " + path + " cannot be used: " + sqlite3_errmsg(db));
  }
  return Stmt(raw);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary, such as the JSON text in
// Put, may be gone before the statement is stepped.
void BindText(sqlite3_stmt* s, int idx, const std::string& text) {
  sqlite3_bind_text(s, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void AnswerCache::DbDeleter::operator()(sqlite3* db) const noexcept { sqlite3_close(db); }

AnswerCache::AnswerCache(const std::string& path, std::string provider)
    : fProvider(std::move(provider)), fPath(path) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands back a handle even when opening fails, so it is owned before the check
  // and closed when the constructor throws. It is null only when memory ran out, hence the
  // sqlite3_errstr fallback.
  fDb.reset(raw);
  if (rc != SQLITE_OK) {
    throw EGeoCodeError("cannot open the cache " + path + ": " +
                        (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(fDb.get(), 5000);
  char* message = nullptr;
  if (sqlite3_exec(fDb.get(),
                   "CREATE TABLE IF NOT EXISTS answers (provider TEXT NOT NULL, address TEXT NOT "
                   "NULL, status TEXT NOT NULL, places TEXT NOT NULL, stored INTEGER NOT NULL, "
                   "PRIMARY KEY (provider, address))",
                   nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied first, because sqlite3_free releases the message.
    const std::string why = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw EGeoCodeError("the cache " + path + " cannot be used: " + why);
  }
}

AnswerCache::~AnswerCache() = default;

std::optional<CachedAnswer> AnswerCache::Get(const std::string& key) {
  const Stmt s = Prepare(
      fDb.get(), "SELECT status, places FROM answers WHERE provider = ?1 AND address = ?2", fPath);
  BindText(s.get(), 1, fProvider);
  BindText(s.get(), 2, key);
  const int rc = sqlite3_step(s.get());
  // The primary key allows one row at most, so finishing on the first step means no entry.
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    throw EGeoCodeError("cannot read the cache " + fPath + ": " + sqlite3_errmsg(fDb.get()));
  }
  const auto text = [&s](int col) {
    const auto* p = sqlite3_column_text(s.get(), col);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(s.get(), col)));
  };
  CachedAnswer a;
  a.status = text(0);
  try {
    const std::unique_ptr<TvxJSONbase> places = TvxJSON::ParseUtf8(text(1));
    a.places = PlacesFromJson(places.get());
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the entry, so it is not taken for damage.
    throw;
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged entry is asked again and overwritten
  }
  return a;
}

void AnswerCache::Put(const std::string& key, const ServiceStatus& status,
                      const TObjectList& places) {
  // Other statuses are not stored, and a row already there stays as it was.
  if (!status.IsSuccess()) return;
  const Stmt s = Prepare(fDb.get(),
                         "INSERT OR REPLACE INTO answers (provider, address, status, places, "
                         "stored) VALUES (?1, ?2, ?3, ?4, strftime('%s','now'))",
                         fPath);
  BindText(s.get(), 1, fProvider);
  BindText(s.get(), 2, key);
  BindText(s.get(), 3, status.Text());
  BindText(s.get(), 4, JsonToUtf8(*PlacesToJson(places)));
  if (sqlite3_step(s.get()) != SQLITE_DONE) {
    throw EGeoCodeError("cannot write to the cache " + fPath + ": " + sqlite3_errmsg(fDb.get()));
  }
}

}  // namespace geocode::batch
