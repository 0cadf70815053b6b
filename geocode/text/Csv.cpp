#include "geocode/text/Csv.h"

#include <csv.h>

#include <algorithm>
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
    csv_free(p);
    delete p;  // NOLINT(cppcoreguidelines-owning-memory)
  }
};

// Where a quoted cell that is never closed opened, or 0 when every quote is closed.
std::size_t UnclosedQuoteLine(std::string_view text) {
  Collector c;
  bool quoted = false;
  std::size_t openedAt = 0;
  char prev = '\0';
  for (const char ch : text) {
    if (ch == '"') {
      if (!quoted && prev != '"') openedAt = c.line;
      quoted = !quoted;
    }
    c.CountBreaks(std::string_view(&ch, 1));
    prev = ch;
  }
  return quoted ? openedAt : 0;
}

std::size_t LineAt(std::string_view text, std::size_t offset, std::size_t firstLine) {
  Collector c;
  c.line = firstLine;
  c.CountBreaks(text.substr(0, offset));
  return c.line;
}

}  // namespace

std::vector<CsvRow> ReadCsv(std::string_view text, char delimiter) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser);
  if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
    throw ECsvError("cannot set up the CSV reader");
  }
  csv_set_delim(parser.get(), static_cast<unsigned char>(delimiter));
  csv_set_space_func(parser.get(), &NoSpace);

  Collector c;
  const std::size_t done =
      csv_parse(parser.get(), text.data(), text.size(), &OnCell, &OnRecordEnd, &c);
  if (done != text.size() || csv_fini(parser.get(), &OnCell, &OnRecordEnd, &c) != 0) {
    const int err = csv_error(parser.get());
    if (done == text.size()) {
      if (const std::size_t line = UnclosedQuoteLine(text); line > 0) {
        throw ECsvError("line " + std::to_string(line) + ": a quoted cell is never closed");
      }
    }
    if (err == CSV_EPARSE) {
      throw ECsvError("line " + std::to_string(LineAt(text, std::min(done, text.size()), 1)) +
                      ": a quote that neither opens nor closes a cell (quote the cell and "
                      "double the quotes inside it)");
    }
    throw ECsvError(std::string("cannot read the CSV: ") + csv_strerror(err));
  }
  return std::move(c.rows);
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
  out += '"';
  for (const char ch : cell) {
    if (ch == '"') out += '"';
    out += ch;
  }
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
