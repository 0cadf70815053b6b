#pragma once
// Answers kept on disk between runs, in SQLite, for the services whose terms allow it (the
// public OpenStreetMap server asks for caching; Google's terms forbid keeping its answers).
// Only final answers are kept: a status of "OK" or "ZERO_RESULTS".
#include <memory>
#include <optional>
#include <string>

#include "geocode/Place.h"
#include "geocode/Status.h"

struct sqlite3;

namespace geocode::batch {

struct CachedAnswer {
  ServiceStatus status;
  TObjectList places;  // formatted address, types and coordinates
};

class AnswerCache {
 public:
  // Opens (or creates) the file; raises EGeoCodeError with the path when it cannot. Entries
  // are kept apart by `provider`: the provider's id, followed by its server's URL for a server
  // other than the public one.
  AnswerCache(const std::string& path, std::string provider);
  ~AnswerCache();
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  // `key` is the folded address the batch matches rows by. A damaged entry is a miss; a file
  // that cannot be read or written raises EGeoCodeError with the path.
  std::optional<CachedAnswer> Get(const std::string& key);
  void Put(const std::string& key, const ServiceStatus& status, const TObjectList& places);

 private:
  struct DbDeleter {
    void operator()(sqlite3* db) const noexcept;
  };
  std::unique_ptr<sqlite3, DbDeleter> fDb;
  std::string fProvider;
  std::string fPath;
};

}  // namespace geocode::batch
