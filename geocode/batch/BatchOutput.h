#pragma once
// The rows a batch writes: every input cell unchanged, then the result (CSV: lat, lon,
// formatted_address, status, places, partial, error; JSON Lines: one object a row with every
// place), and the reading of such a file back for --resume.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/batch/BatchRunner.h"
#include "geocode/text/CoordinateText.h"
#include "geocode/text/Csv.h"
#include "geocode/text/CsvCell.h"

namespace geocode::batch {

enum class OutputFormat { kCsv, kJsonl };

struct OutputLayout {
  OutputFormat format = OutputFormat::kCsv;
  char delimiter = ',';
  std::optional<CsvRecord> header;  // the input's header, when it has one
};

// "partial": "true" when the first place matched only part of the address, "false" when it
// matched all of it, empty without a place.
inline const CsvRecord kResultColumns = {"lat",     "lon",  "formatted_address", "status", "places",
                                         "partial", "error"};

// The header line of the output (CSV with a header only; empty otherwise).
std::string RenderHead(const OutputLayout& layout);
// One row with its outcome, line end included.
std::string RenderRow(const OutputLayout& layout, const CsvRecord& input,
                      const std::string& address, const RowOutcome& outcome);

// Reads an earlier output for `rows` and returns one slot per row: filled for the rows it
// settled (a status other than ERROR), matched by their input cells in order. Raises
// EGeoCodeError naming the line when the file does not have the layout's shape.
std::vector<std::optional<RowOutcome>> ReadEarlierOutput(std::string_view text,
                                                         const OutputLayout& layout,
                                                         const std::vector<CsvRow>& rows);

}  // namespace geocode::batch
