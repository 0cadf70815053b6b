#pragma once
// RFC 4180 text: reading a whole document into records (through libcsv) and writing one record.
// Cells are raw bytes (UTF-8 in practice), passed through unchanged.
#include <cstddef>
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

// Reads every record of `text`. A leading UTF-8 byte-order mark is skipped, blank lines are
// skipped, cells keep their blanks, and a quoted cell may hold the delimiter, doubled quotes
// and line breaks. A stray quote raises ECsvError with the line it is on.
std::vector<CsvRow> ReadCsv(std::string_view text, char delimiter = ',');

// Appends one record ended by CR LF. A cell is quoted only when it holds the delimiter, a quote,
// a line break or leading/trailing blanks; inner quotes are doubled.
void AppendCsvRecord(std::string& out, const CsvRecord& cells, char delimiter = ',');
void AppendCsvCell(std::string& out, std::string_view cell, char delimiter);

}  // namespace geocode
