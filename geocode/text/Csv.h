#pragma once
// RFC 4180 text: reading a whole document into records (through libcsv) and writing one record.
// Cells are raw bytes (UTF-8 in practice), passed through unchanged.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/base/GeoCodeError.h"

namespace geocode {

using CsvRecord = std::vector<std::string>;

struct CsvRow {
  CsvRecord cells;
  std::size_t line = 0;  // where the record starts, from 1
};

// A document that is not well-formed CSV; the message names the line.
class ECsvError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

// Reads records as their bytes come, in pieces of any size, keeping only the record under way.
// The records, their lines and the errors are those ReadCsv gives for the whole text.
class CsvReader {
 public:
  explicit CsvReader(char delimiter = ',');
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Appends to `rows` the records `bytes` completes.
  void Feed(std::string_view bytes, std::vector<CsvRow>& rows);
  // The end of the text: appends the last record when no line break ended it.
  void Finish(std::vector<CsvRow>& rows);

 private:
  struct State;
  void Parse(std::string_view bytes, std::vector<CsvRow>& rows);
  std::unique_ptr<State> fState;
};

// Reads every record of `text`. A leading UTF-8 byte-order mark is skipped, blank lines are
// skipped, cells keep their blanks, and a quoted cell may hold the delimiter, doubled quotes
// and line breaks. A stray quote raises ECsvError with the line it is on.
std::vector<CsvRow> ReadCsv(std::string_view text, char delimiter = ',');

// Appends one record ended by CR LF. A cell is quoted only when it holds the delimiter, a quote,
// a line break or leading/trailing blanks; inner quotes are doubled.
void AppendCsvRecord(std::string& out, const CsvRecord& cells, char delimiter = ',');
void AppendCsvCell(std::string& out, std::string_view cell, char delimiter);

}  // namespace geocode
