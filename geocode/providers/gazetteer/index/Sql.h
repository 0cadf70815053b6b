#pragma once
// A prepared statement of the index's connection (inside the library only).
#include <cstdint>
#include <string>
#include <string_view>

#include "geocode/providers/gazetteer/index/Store.h"

struct sqlite3_stmt;

namespace gazetteer {

// The layout of the index's tables, in its user_version; a file of another is refused.
inline constexpr int64_t kSchemaVersion = 3;
// Raises IndexError unless the file has kSchemaVersion's layout.
void CheckSchema(Database& db);

// The names table's tag is source * kNameTagKinds + kind.
inline constexpr int64_t kNameTagKinds = 8;

class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, const std::string& s);
  // The text without a copy, NULL when empty (read back as empty): `s` outlives the step.
  Statement& BindKept(int i, const std::string& s);
  // Bytes without a copy, as a blob: `s` outlives the step.
  Statement& BindBlobKept(int i, const std::string& s);
  Statement& Bind(int i, double v);
  Statement& Bind(int i, int64_t v);
  // True while there is a row; an error raises IndexError.
  bool Step();
  // Step once and reset, for statements without rows.
  void Run();
  void Reset();
  std::string Text(int col) const;
  // Valid until the next step or reset.
  std::string_view Blob(int col) const;
  double Real(int col) const;
  int64_t Int(int col) const;

 private:
  Database* fDb;
  sqlite3_stmt* fStmt = nullptr;
};

}  // namespace gazetteer
