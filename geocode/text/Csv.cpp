/*
 * Streams CSV through libcsv and writes cells back with the quoting they need. Feed holds back the
 * first three bytes to drop a byte-order mark; Parse then runs libcsv, whose callbacks gather
 * cells into records in one Collector, and hands finished records to the caller. A second
 * Collector counts line breaks over the raw bytes, so that errors can name a line. Finish must
 * follow the last Feed, since it releases a short held-back start and an unterminated last record.
 */
#include "geocode/text/Csv.h"

#include <csv.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace geocode {
namespace {

// libcsv calls back per cell and per record end; this keeps the records and the line count.
struct Collector {
  std::vector<CsvRow> rows;
  CsvRecord current;
  std::size_t line = 1;        // line the parser has reached
  std::size_t recordLine = 0;  // line where `current` began
  bool afterCr = false;        // the last thing seen ended in CR (a following LF adds no line)

  // The CR of a CR LF adds the line and the LF adds none, even when it comes in a later call:
  // "a\r\nb\n" takes line from 1 to 3.
  void CountBreaks(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        if (!afterCr) ++line;
        afterCr = false;
      } else if (c == '\r') {
        ++line;
        afterCr = true;
      } else {
        afterCr = false;
      }
    }
  }
};

void OnCell(void* data, std::size_t len, void* ctx) {
  auto& c = *static_cast<Collector*>(ctx);
  if (c.current.empty()) c.recordLine = c.line;
  const std::string_view cell(static_cast<const char*>(data), data == nullptr ? 0 : len);
  c.current.emplace_back(cell);
  c.afterCr = false;
  c.CountBreaks(cell);
}

// Blank lines arrive here with no cells: they give no row but still count. From csv_fini term is
// -1, which adds no line.
void OnRecordEnd(int term, void* ctx) {
  auto& c = *static_cast<Collector*>(ctx);
  if (!c.current.empty()) {
    c.rows.push_back(CsvRow{std::move(c.current), c.recordLine});
    c.current.clear();
  }
  if (term == '\r' || term == '\n') c.CountBreaks(std::string_view(term == '\r' ? "\r" : "\n"));
}

int NoSpace(unsigned char) { return 0; }  // cells keep their blanks (and tabs)

struct ParserDeleter {
  void operator()(csv_parser* p) const noexcept {
    // csv_free releases the parser's buffer, not the struct itself.
    csv_free(p);
    delete p;  // NOLINT(cppcoreguidelines-owning-memory)
  }
};

}  // namespace

struct CsvReader::State {
  std::unique_ptr<csv_parser, ParserDeleter> parser{new csv_parser};
  Collector c;
  Collector raw;             // every byte fed: where an error is
  bool quoted = false;       // inside a quoted cell, as far as the quotes tell
  std::size_t openedAt = 0;  // the line the open quoted cell began on
  char prev = '\0';
  std::string head;  // the first bytes, until a byte-order mark is ruled out
  bool started = false;
};

CsvReader::CsvReader(char delimiter) : fState(std::make_unique<State>()) {
  // CSV_REPALL_NL reports the breaks of blank lines too, without which c.line would fall behind.
  // CSV_STRICT_FINI makes csv_fini fail on an open quote.
  if (csv_init(fState->parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
    throw ECsvError("cannot set up the CSV reader");
  }
  csv_set_delim(fState->parser.get(), static_cast<unsigned char>(delimiter));
  // libcsv would otherwise trim blanks around unquoted cells. Now a blank between a closing quote
  // and the delimiter is an error.
  csv_set_space_func(fState->parser.get(), &NoSpace);
}

CsvReader::~CsvReader() = default;

void CsvReader::Feed(std::string_view bytes, std::vector<CsvRow>& rows) {
  State& s = *fState;
  if (!s.started) {
    s.head.append(bytes);
    if (s.head.size() < 3) return;
    s.started = true;
    std::string head = std::move(s.head);
    std::string_view text = head;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Parse(text, rows);
    return;
  }
  Parse(bytes, rows);
}

void CsvReader::Parse(std::string_view bytes, std::vector<CsvRow>& rows) {
  State& s = *fState;
  // The loop below takes raw past all of bytes, so an error's line is recounted from this copy.
  const Collector before = s.raw;
  for (const char ch : bytes) {
    if (ch == '"') {
      // A doubled quote toggles twice; its second half follows a quote, so openedAt keeps the
      // cell's real start.
      if (!s.quoted && s.prev != '"') s.openedAt = s.raw.line;
      s.quoted = !s.quoted;
    }
    s.raw.CountBreaks(std::string_view(&ch, 1));
    s.prev = ch;
  }
  const std::size_t done =
      csv_parse(s.parser.get(), bytes.data(), bytes.size(), &OnCell, &OnRecordEnd, &s.c);
  // Moved out before any throw, so records completed ahead of a bad quote still reach the caller.
  std::move(s.c.rows.begin(), s.c.rows.end(), std::back_inserter(rows));
  s.c.rows.clear();
  if (done == bytes.size()) return;
  const int err = csv_error(s.parser.get());
  if (err == CSV_EPARSE) {
    Collector at = before;
    at.CountBreaks(bytes.substr(0, done));
    throw ECsvError("line " + std::to_string(at.line) +
                    ": a quote that neither opens nor closes a cell (quote the cell and "
                    "double the quotes inside it)");
  }
  throw ECsvError(std::string("cannot read the CSV: ") + csv_strerror(err));
}

void CsvReader::Finish(std::vector<CsvRow>& rows) {
  State& s = *fState;
  // A text under three bytes is still waiting in head.
  if (!s.started) {
    s.started = true;
    std::string head = std::move(s.head);
    std::string_view text = head;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Parse(text, rows);
  }
  const int fini = csv_fini(s.parser.get(), &OnCell, &OnRecordEnd, &s.c);
  std::move(s.c.rows.begin(), s.c.rows.end(), std::back_inserter(rows));
  s.c.rows.clear();
  if (fini == 0) return;
  if (s.quoted) {
    throw ECsvError("line " + std::to_string(s.openedAt) + ": a quoted cell is never closed");
  }
  const int err = csv_error(s.parser.get());
  if (err == CSV_EPARSE) {
    throw ECsvError("line " + std::to_string(s.raw.line) +
                    ": a quote that neither opens nor closes a cell (quote the cell and "
                    "double the quotes inside it)");
  }
  throw ECsvError(std::string("cannot read the CSV: ") + csv_strerror(err));
}

std::vector<CsvRow> ReadCsv(std::string_view text, char delimiter) {
  CsvReader reader(delimiter);
  std::vector<CsvRow> rows;
  reader.Feed(text, rows);
  reader.Finish(rows);
  return rows;
}

void AppendCsvCell(std::string& out, std::string_view cell, char delimiter) {
  const bool quote =
      cell.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != std::string_view::npos ||
      (!cell.empty() &&
       (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t' || cell.back() == '\t'));
  if (!quote) {
    out += cell;
    return;
  }
  // For a"b this writes the opening quote, then a" and a second quote, then b and the closing
  // quote: "a""b".
  out += '"';
  // The runs between quotes whole: a byte at a time was most of writing an address.
  for (std::size_t q = cell.find('"'); q != std::string_view::npos; q = cell.find('"')) {
    out.append(cell.substr(0, q + 1));
    out += '"';
    cell.remove_prefix(q + 1);
  }
  out.append(cell);
  out += '"';
}

void AppendCsvRecord(std::string& out, const CsvRecord& cells, char delimiter) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += delimiter;
    AppendCsvCell(out, cells[i], delimiter);
  }
  out += "\r\n";
}

}  // namespace geocode
