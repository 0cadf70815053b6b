#pragma once
// The rows a batch writes: every input cell unchanged, then the result (CSV: lat, lon,
// formatted_address, status, places, partial, error; JSON Lines: one object a row with every
// place), and the reading of such a file back for --resume.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
// One row with its outcome, line end included (a repeat's result is the one it remembered).
std::string RenderRow(const OutputLayout& layout, const CsvRecord& input,
                      const std::string& address, const RowOutcome& outcome);
// The part of a row its outcome decides, the same for every row of an address: CSV the result
// cells, JSON Lines the members from "status" on. A row is its input's part, then this, then
// RowEnd.
std::string RenderResult(const OutputLayout& layout, const RowOutcome& outcome);
std::string RenderInput(const OutputLayout& layout, const CsvRecord& input,
                        const std::string& address);
std::string_view RowEnd(const OutputLayout& layout);

// One row of an earlier output: its input cells (as a JSON row holds them: text) and, when
// its status settles it, its outcome.
struct EarlierRow {
  CsvRecord input;
  std::optional<RowOutcome> settled;
};

// Reads an earlier output a row at a time, in pieces of any size, keeping only the row under
// way: `row` is called with each row's input and outcome, its bytes and where they begin.
// Finish returns where a last row cut short (no line end) begins, with its line, if there is
// one. Raises EGeoCodeError naming the line when the file does not have the layout's shape.
class EarlierReader {
 public:
  using RowFn = std::function<void(EarlierRow&, std::uint64_t offset, std::string_view bytes)>;
  EarlierReader(const OutputLayout& layout, std::size_t inputColumns, RowFn row);
  ~EarlierReader();
  EarlierReader(const EarlierReader&) = delete;
  EarlierReader& operator=(const EarlierReader&) = delete;

  void Feed(std::string_view bytes);
  struct Cut {
    std::uint64_t offset = 0;
    std::size_t line = 0;
  };
  std::optional<Cut> Finish();

 private:
  void Record(std::string_view bytes);
  OutputLayout fLayout;
  std::size_t fColumns;
  RowFn fRow;
  std::unique_ptr<CsvReader> fCsv;
  std::string fCarry;          // bytes of the row under way
  std::size_t fScan = 0;       // how far into the carry the line ends are counted
  std::uint64_t fCarryAt = 0;  // where they begin
  bool fQuoted = false;        // the carry ends inside a quoted cell
  std::size_t fLine = 1;       // the line the carry begins on
  std::size_t fLinesInCarry = 0;
  std::size_t fRecords = 0;  // CSV records read, the header included
  std::vector<CsvRow> fParsed;
};

// The row of an earlier output in `bytes` (one row, as EarlierReader gave it).
EarlierRow ReadEarlierRow(std::string_view bytes, const OutputLayout& layout,
                          std::size_t inputColumns);

// A hash of input cells, for matching an earlier output's rows to the input's.
std::uint64_t InputKey(const CsvRecord& cells);

// The input cells as a row of this layout holds them (JSON Lines: text).
CsvRecord AsWritten(const OutputLayout& layout, const CsvRecord& cells);

// Reads an earlier output for `rows` and returns one slot per row: filled for the rows it
// settled (a status other than ERROR), matched by their input cells in order. Raises
// EGeoCodeError naming the line when the file does not have the layout's shape.
std::vector<std::optional<RowOutcome>> ReadEarlierOutput(std::string_view text,
                                                         const OutputLayout& layout,
                                                         const std::vector<CsvRow>& rows);

}  // namespace geocode::batch
