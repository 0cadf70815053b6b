/*
 * Writes result rows as CSV or JSON Lines and reads them back so that a later run can keep them. A
 * row is put together from an input part, a result part and an end, so that the result text can be
 * reused where only the input differs. Reading goes the other way: a line becomes an Earlier, and
 * only one whose status settles the row yields an outcome to keep. Earlier output can be read
 * whole and matched to the input rows, or in pieces through EarlierReader, which reports each row
 * with its byte offset. Both directions depend on the same column order and layout.
 */
#include "geocode/batch/BatchOutput.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <system_error>

#include <xxhash.h>

#include "geocode/Errors.h"
#include "geocode/batch/PlaceJson.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode::batch {
namespace {

// Counts from 0 after the input cells: lat, lon, formatted_address, status. It has to follow the
// order in which RenderResult writes its cells.
constexpr std::size_t kStatusCell = 3;  // within kResultColumns

// Each cell is stored as a JSON string, even one that looks like a number, because TextsOf accepts
// nothing else when the row is read back.
std::unique_ptr<TvxJSONlist> TextList(const CsvRecord& cells) {
  auto list = TvxJSONlist::Generate();
  for (const std::string& c : cells) list->Add(rtl::DecodeUtf8(c));
  return list;
}

const TvxJSONbase* Field(const TvxJSONobject& obj, const char16_t* name) {
  return obj.OldGetField(name);
}

// A missing field and one that is not a string both read as empty. This suits "error", which is
// written only when there is one.
std::string TextOf(const TvxJSONbase* v) {
  if (v == nullptr || v->SelfType() != jsString) return {};
  return rtl::EncodeUtf8(v->Value().ToString());
}

// One item that is not a string spoils the whole list, since a partly read input could match the
// wrong row. An empty list is valid and gives an empty record.
std::optional<CsvRecord> TextsOf(const TvxJSONbase* v) {
  const auto* list = dynamic_cast<const TvxJSONlist*>(v);
  if (list == nullptr) return std::nullopt;
  CsvRecord cells;
  for (int i = 0; i < list->Count(); ++i) {
    if (list->Item(i) == nullptr || list->Item(i)->SelfType() != jsString) return std::nullopt;
    cells.push_back(TextOf(list->Item(i)));
  }
  return cells;
}

struct Earlier {
  CsvRecord input;
  RowOutcome outcome;
};

// Splits the record in place and leaves it emptied. With 2 input columns, cells 0 and 1 are the
// input, the rest are results, and the status is cell 5.
Earlier CsvEarlier(CsvRow& record, std::size_t inputColumns) {
  CsvRecord& cells = record.cells;
  if (cells.size() != inputColumns + kResultColumns.size()) {
    throw ECsvError("line " + std::to_string(record.line) + " has " + std::to_string(cells.size()) +
                    " cells where this input gives " +
                    std::to_string(inputColumns + kResultColumns.size()));
  }
  Earlier e;
  e.outcome.source = RowOutcome::Source::kKept;
  // The result cells are copied before the resize cuts them off. They are kept as text, so the row
  // can be written again without being parsed into places.
  e.outcome.keptCells =
      CsvRecord(cells.begin() + static_cast<std::ptrdiff_t>(inputColumns), cells.end());
  e.outcome.status = (*e.outcome.keptCells)[kStatusCell];
  cells.resize(inputColumns);
  e.input = std::move(cells);
  return e;
}

// One line of JSON Lines, its line end taken off; nullopt for a blank line.
std::optional<Earlier> JsonlEarlier(std::string_view line, std::size_t lineNo) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  const std::unique_ptr<TvxJSONbase> root = TvxJSON::ParseUtf8(line);
  const auto* obj = dynamic_cast<const TvxJSONobject*>(root.get());
  // Text whose root is not an object and an object without a usable "input" end in the same error.
  std::optional<CsvRecord> input = obj != nullptr ? TextsOf(Field(*obj, u"input")) : std::nullopt;
  if (!input) {
    throw EGeoCodeError("line " + std::to_string(lineNo) +
                        " is not a row this command wrote (no \"input\" list)");
  }
  Earlier e;
  e.input = std::move(*input);
  e.outcome.source = RowOutcome::Source::kKept;
  e.outcome.status = TextOf(Field(*obj, u"status"));
  e.outcome.error = TextOf(Field(*obj, u"error"));
  // Adds the line number, which the reader of places does not know.
  try {
    e.outcome.places = std::make_shared<const TObjectList>(PlacesFromJson(Field(*obj, u"places")));
  } catch (const EGeoCodeError& err) {
    throw EGeoCodeError("line " + std::to_string(lineNo) + ": " + err.what());
  }
  return e;
}

// A row without a status, or whose lookup failed, has to be asked again.
bool Settles(const RowOutcome& o) {
  return o.status.Code() != StatusCode::kNone && !o.status.IsLookupFailure();
}

// The input is passed on even when the outcome is dropped, so the receiver can still tell which
// row it was.
EarlierRow ToEarlierRow(Earlier e) {
  EarlierRow r;
  r.input = std::move(e.input);
  if (Settles(e.outcome)) r.settled = std::move(e.outcome);
  return r;
}

std::vector<Earlier> ReadEarlierCsv(std::string_view text, const OutputLayout& layout,
                                    std::size_t inputColumns) {
  std::vector<CsvRow> records = ReadCsv(text, layout.delimiter);
  std::vector<Earlier> out;
  std::size_t first = 0;
  // The header is skipped by position and not compared with the input's.
  if (layout.header && !records.empty()) first = 1;
  for (std::size_t r = first; r < records.size(); ++r) {
    out.push_back(CsvEarlier(records[r], inputColumns));
  }
  return out;
}

std::vector<Earlier> ReadEarlierJsonl(std::string_view text) {
  std::vector<Earlier> out;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    // Without a final line feed nl is npos, and substr then takes all that is left. Blank lines
    // yield no row but still count, so error messages name the real line.
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (std::optional<Earlier> e = JsonlEarlier(line, lineNo)) out.push_back(std::move(*e));
  }
  return out;
}

// A JSON object's text without its closing brace, or without its opening one.
std::string_view OpenObject(std::string_view json) { return json.substr(0, json.size() - 1); }
// Takes {"a":1} to "a":1} and needs a text that is not empty.
std::string_view ObjectMembers(std::string_view json) { return json.substr(1); }

}  // namespace

std::string RenderHead(const OutputLayout& layout) {
  // JSON Lines has no head, and CSV without input column names gets none, which is why the readers
  // skip a first record only when the layout has a header.
  if (layout.format != OutputFormat::kCsv || !layout.header) return {};
  CsvRecord head = *layout.header;
  head.insert(head.end(), kResultColumns.begin(), kResultColumns.end());
  std::string out;
  AppendCsvRecord(out, head, layout.delimiter);
  return out;
}

// Uses nothing of the input row, so the text also fits any other row with the same outcome. It has
// no line end and, in JSON, no braces.
std::string RenderResult(const OutputLayout& layout, const RowOutcome& outcome) {
  static const TObjectList kNoPlaces;
  const TObjectList& places = outcome.places ? *outcome.places : kNoPlaces;
  std::string out;
  if (layout.format == OutputFormat::kCsv) {
    // The first cell is marked by the caller and not recognised by an empty out: with no place the
    // first cell is itself empty, and the delimiter after it would be lost.
    const auto cell = [&out, &layout](std::string_view c, bool first = false) {
      if (!first) out += layout.delimiter;
      AppendCsvCell(out, c, layout.delimiter);
    };
    // Kept cells go out as they were read, so repeated resumes do not change them.
    if (outcome.keptCells) {
      for (std::size_t k = 0; k < outcome.keptCells->size(); ++k) {
        cell((*outcome.keptCells)[k], k == 0);
      }
      return out;
    }
    // CSV shows only the first place and the number of all. With none, the coordinates, the
    // address and the partial cell are blank and the count is 0.
    const TPlace* first = places.empty() ? nullptr : places.front().get();
    cell(first != nullptr ? FormatCoordinate(first->GeoGeometry().Lat) : "", true);
    cell(first != nullptr ? FormatCoordinate(first->GeoGeometry().Lon) : "");
    cell(first != nullptr ? OutsideCell(rtl::EncodeUtf8(first->GeoFormatedAddr())) : "");
    cell(OutsideCell(outcome.status.Text()));
    cell(std::to_string(places.size()));
    cell(first == nullptr ? "" : first->PartialMatch() ? "true" : "false");
    cell(OutsideCell(outcome.error));
    return out;
  }
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(u"status", rtl::DecodeUtf8(outcome.status.Text()));
  if (!outcome.error.empty()) obj->Add(u"error", rtl::DecodeUtf8(outcome.error));
  obj->Add(u"places", PlacesToJson(places));
  // The view is copied in the same statement that makes the text it points into.
  // {"status":"OK","places":[]} loses its opening brace here and its closing one on the next line.
  out = ObjectMembers(JsonToUtf8(*obj));
  out.pop_back();  // the closing brace: RowEnd's
  return out;
}

std::string RenderInput(const OutputLayout& layout, const CsvRecord& input,
                        const std::string& address) {
  std::string out;
  if (layout.format == OutputFormat::kCsv) {
    // Each cell is followed by a delimiter, the last one too, because the result cells come
    // straight after it. The joined address appears only in JSON.
    for (const std::string& c : input) {
      AppendCsvCell(out, c, layout.delimiter);
      out += layout.delimiter;
    }
    return out;
  }
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(u"input", TextList(input));
  obj->Add(u"address", rtl::DecodeUtf8(address));
  // Leaves the object open with a trailing comma, as in {"input":["x"],"address":"x", so that the
  // result members can follow.
  out = OpenObject(JsonToUtf8(*obj));
  out += ',';
  return out;
}

std::string_view RowEnd(const OutputLayout& layout) {
  return layout.format == OutputFormat::kCsv ? "\r\n" : "}\n";
}

std::string RenderRow(const OutputLayout& layout, const CsvRecord& input,
                      const std::string& address, const RowOutcome& outcome) {
  std::string out = RenderInput(layout, input, address);
  // remembered stands where RenderResult's text would, so it must come from the same layout. The
  // input part is still rendered from this row's own cells.
  if (outcome.repeats) {
    out += outcome.remembered;
  } else {
    out += RenderResult(layout, outcome);
  }
  out += RowEnd(layout);
  return out;
}

std::uint64_t InputKey(const CsvRecord& cells) {
  // Each cell with its length, so that no two records hash the same by moving a boundary.
  std::string bytes;
  // "ab","c" becomes 2:ab1:c and "a","bc" becomes 1:a2:bc. Different records can still share a
  // 64-bit hash, so equal keys alone do not prove equal cells.
  for (const std::string& c : cells) {
    bytes += std::to_string(c.size());
    bytes += ':';
    bytes += c;
  }
  return XXH3_64bits(bytes.data(), bytes.size());
}

CsvRecord AsWritten(const OutputLayout& layout, const CsvRecord& cells) {
  if (layout.format == OutputFormat::kCsv) return cells;
  // JSON holds text, not bytes: input cells that are not UTF-8 were written, and so read back,
  // with U+FFFD in place of what does not decode.
  CsvRecord texts;
  texts.reserve(cells.size());
  for (const std::string& c : cells) texts.push_back(rtl::EncodeUtf8(rtl::DecodeUtf8(c)));
  return texts;
}

EarlierReader::EarlierReader(const OutputLayout& layout, std::size_t inputColumns, RowFn row)
    : fLayout(layout), fColumns(inputColumns), fRow(std::move(row)) {
  // A null fCsv marks JSON Lines in the methods below.
  if (fLayout.format == OutputFormat::kCsv) fCsv = std::make_unique<CsvReader>(fLayout.delimiter);
}

EarlierReader::~EarlierReader() = default;

// Cuts the stream into complete records wherever the pieces happen to be split. Bytes after the
// last record end stay in fCarry, and fScan remembers how far they were examined, so no quote is
// counted twice.
void EarlierReader::Feed(std::string_view bytes) {
  const bool csv = fLayout.format == OutputFormat::kCsv;
  fCarry.append(bytes);
  std::size_t start = 0;
  std::size_t i = fScan;
  for (; i < fCarry.size(); ++i) {
    const char c = fCarry[i];
    // A doubled quote inside a quoted cell flips the state twice and so changes nothing.
    if (c == '"' && csv) fQuoted = !fQuoted;
    bool lineEnd = c == '\n';
    if (csv && c == '\r') {
      // The CR stays unexamined until the next piece shows whether a line feed follows; Finish
      // deals with one that nothing follows.
      if (i + 1 == fCarry.size()) break;  // a CR LF may be split between two pieces
      lineEnd = fCarry[i + 1] != '\n';
    }
    if (!lineEnd) continue;
    // Line ends inside quotes are counted but do not end the record. A record spanning three lines
    // moves fLine on by 3 once it is complete.
    ++fLinesInCarry;
    if (fQuoted) continue;
    // Record reads fCarryAt and fLine as the start of this row, so they move only afterwards. The
    // view points into fCarry, which is why erasing waits until the loop is over.
    Record(std::string_view(fCarry).substr(start, i + 1 - start));
    fCarryAt += i + 1 - start;
    fLine += fLinesInCarry;
    fLinesInCarry = 0;
    start = i + 1;
  }
  fCarry.erase(0, start);
  // For "a,b", CR, LF, "c,d" the erase removes 5 bytes and fScan becomes 8 - 5 = 3, the end of
  // what is left.
  fScan = i - start;
}

std::optional<EarlierReader::Cut> EarlierReader::Finish() {
  const bool csv = fLayout.format == OutputFormat::kCsv;
  // A CR left at the very end ends its line.
  if (csv && fScan < fCarry.size() && fCarry[fScan] == '\r' && !fQuoted) {
    Record(fCarry);
    fCarryAt += fCarry.size();
    fCarry.clear();
    fScan = 0;
  }
  if (fCsv) {
    fCsv->Finish(fParsed);
    fParsed.clear();
  }
  // Leftover text is a last row without its line end, as an interrupted write leaves it. It is not
  // handed to fRow; the Cut tells the offset and line where it begins.
  if (fCarry.empty()) return std::nullopt;
  return Cut{fCarryAt, fLine};
}

void EarlierReader::Record(std::string_view bytes) {
  if (!fCsv) {
    // In this format a record ends in a line feed, which is removed here; a blank line gives no
    // row.
    if (std::optional<Earlier> e = JsonlEarlier(bytes.substr(0, bytes.size() - 1), fLine)) {
      EarlierRow r = ToEarlierRow(std::move(*e));
      fRow(r, fCarryAt, bytes);
    }
    return;
  }
  fCsv->Feed(bytes, fParsed);
  for (CsvRow& rec : fParsed) {
    // The count is raised first and runs across calls, so only the very first record of the stream
    // is taken as the header.
    if (++fRecords == 1 && fLayout.header) continue;
    EarlierRow r = ToEarlierRow(CsvEarlier(rec, fColumns));
    fRow(r, fCarryAt, bytes);
  }
  fParsed.clear();
}

// Reads again one row from the bytes that were handed to fRow. Anything but exactly one row is an
// error, as the bytes then do not cover a single row.
EarlierRow ReadEarlierRow(std::string_view bytes, const OutputLayout& layout,
                          std::size_t inputColumns) {
  if (layout.format == OutputFormat::kCsv) {
    std::vector<CsvRow> records = ReadCsv(bytes, layout.delimiter);
    if (records.size() != 1) throw ECsvError("the row read back is not one CSV record");
    return ToEarlierRow(CsvEarlier(records.front(), inputColumns));
  }
  if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  std::optional<Earlier> e = JsonlEarlier(bytes, 1);
  if (!e) throw EGeoCodeError("the row read back is blank");
  return ToEarlierRow(std::move(*e));
}

std::vector<std::optional<RowOutcome>> ReadEarlierOutput(std::string_view text,
                                                         const OutputLayout& layout,
                                                         const std::vector<CsvRow>& rows) {
  std::vector<std::optional<RowOutcome>> slots(rows.size());
  // Also protects rows.front() below.
  if (rows.empty()) return slots;
  std::vector<Earlier> earlier = layout.format == OutputFormat::kCsv
                                     ? ReadEarlierCsv(text, layout, rows.front().cells.size())
                                     : ReadEarlierJsonl(text);
  // Each input row takes the next earlier row with the same cells that follows the last match.
  std::map<CsvRecord, std::deque<std::size_t>> byInput;
  // Indexes go in ascending order, so the front of each queue is the earliest row not yet used.
  for (std::size_t k = 0; k < earlier.size(); ++k) byInput[earlier[k].input].push_back(k);
  std::size_t after = 0;  // earlier rows before this one are used up
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto it = layout.format == OutputFormat::kCsv
                        ? byInput.find(rows[i].cells)
                        : byInput.find(AsWritten(layout, rows[i].cells));
    if (it == byInput.end()) continue;
    std::deque<std::size_t>& q = it->second;
    while (!q.empty() && q.front() < after) q.pop_front();
    if (q.empty()) continue;
    const std::size_t k = q.front();
    q.pop_front();
    after = k + 1;
    RowOutcome& o = earlier[k].outcome;
    // A row that settles nothing still uses up its match, which keeps later repeats of the same
    // cells aligned.
    if (!Settles(o)) continue;
    slots[i] = std::move(o);
  }
  return slots;
}

}  // namespace geocode::batch
