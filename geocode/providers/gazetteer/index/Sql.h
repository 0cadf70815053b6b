#pragma once
// A prepared statement of the index's connection (inside the library only).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/providers/gazetteer/index/Store.h"

struct sqlite3_stmt;

namespace gazetteer {

// The layout of the index's tables, in its user_version; a file of another is refused.
inline constexpr int64_t kSchemaVersion = 4;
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
  Statement& BindNull(int i);
  // The text without a copy, '' when empty: `s` outlives the step.
  Statement& BindText(int i, const std::string& s);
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

// Rows put in many to a statement: starting, ending and resetting a statement costs as much as
// writing a small row. Values are kept until the rows are written, when the batch is full or
// flushed; whoever reads the table must flush first. The statement should be an INSERT OR FAIL:
// one of many rows that may abort opens a statement journal, and that makes the full-text table
// write out the words it holds in memory, a segment for every few rows. (For the same reason
// the full-text table's own rows go in one to a statement.)
class RowBatch {
 public:
  // `insert` is the statement up to its values: "INSERT INTO t(a, b)".
  RowBatch(Database& db, std::string insert, int columns, int rows = 64);
  ~RowBatch();
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

  RowBatch& Int(int64_t v);
  RowBatch& Real(double v);
  // Text, '' when empty.
  RowBatch& Text(std::string_view s);
  // Text, NULL when empty (read back as empty).
  RowBatch& TextOrNull(std::string_view s);
  RowBatch& Blob(std::string_view s);
  RowBatch& Null();
  // The row is complete; the batch is written when it is full.
  void EndRow();
  // Writes the rows so far.
  void Flush();
  // The rows are given no number of their own: the table numbers them from `first` on (one
  // past its largest, as SQLite does), which is checked as they are written.
  void NumberFrom(int64_t first);

 private:
  struct Value {
    enum class Type { Null, Int, Real, Text, Blob } type = Type::Null;
    int64_t i = 0;
    double d = 0;
    std::string s;  // its capacity kept from row to row
  };
  Value& Next();
  void Write(Statement& s, std::size_t rows);
  Database& fDb;
  std::string fInsert;
  std::size_t fColumns, fRows;
  std::unique_ptr<Statement> fFull;
  std::vector<Value> fValues;
  std::size_t fUsed = 0;   // values given so far
  int64_t fNextRowid = 0;  // the number the next row written gets; 0 when not told
};

}  // namespace gazetteer
