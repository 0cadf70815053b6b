#include "geocode/batch/BatchOutput.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <system_error>

#include "geocode/Errors.h"
#include "geocode/batch/PlaceJson.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode::batch {
namespace {

constexpr std::size_t kStatusCell = 3;  // within kResultColumns

std::unique_ptr<TvxJSONlist> TextList(const CsvRecord& cells) {
  auto list = TvxJSONlist::Generate();
  for (const std::string& c : cells) list->Add(rtl::DecodeUtf8(c));
  return list;
}

const TvxJSONbase* Field(const TvxJSONobject& obj, const char16_t* name) {
  return obj.OldGetField(name);
}

std::string TextOf(const TvxJSONbase* v) {
  if (v == nullptr || v->SelfType() != jsString) return {};
  return rtl::EncodeUtf8(v->Value().ToString());
}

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

std::vector<Earlier> ReadEarlierCsv(std::string_view text, const OutputLayout& layout,
                                    std::size_t inputColumns) {
  std::vector<CsvRow> records = ReadCsv(text, layout.delimiter);
  std::vector<Earlier> out;
  std::size_t first = 0;
  if (layout.header && !records.empty()) first = 1;
  for (std::size_t r = first; r < records.size(); ++r) {
    CsvRecord& cells = records[r].cells;
    if (cells.size() != inputColumns + kResultColumns.size()) {
      throw ECsvError("line " + std::to_string(records[r].line) + " has " +
                      std::to_string(cells.size()) + " cells where this input gives " +
                      std::to_string(inputColumns + kResultColumns.size()));
    }
    Earlier e;
    e.outcome.source = RowOutcome::Source::kKept;
    e.outcome.keptCells =
        CsvRecord(cells.begin() + static_cast<std::ptrdiff_t>(inputColumns), cells.end());
    e.outcome.status = (*e.outcome.keptCells)[kStatusCell];
    cells.resize(inputColumns);
    e.input = std::move(cells);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Earlier> ReadEarlierJsonl(std::string_view text) {
  std::vector<Earlier> out;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::unique_ptr<TvxJSONbase> root = TvxJSON::ParseUtf8(line);
    const auto* obj = dynamic_cast<const TvxJSONobject*>(root.get());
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
    try {
      e.outcome.places =
          std::make_shared<const TObjectList>(PlacesFromJson(Field(*obj, u"places")));
    } catch (const EGeoCodeError& err) {
      throw EGeoCodeError("line " + std::to_string(lineNo) + ": " + err.what());
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::string RenderHead(const OutputLayout& layout) {
  if (layout.format != OutputFormat::kCsv || !layout.header) return {};
  CsvRecord head = *layout.header;
  head.insert(head.end(), kResultColumns.begin(), kResultColumns.end());
  std::string out;
  AppendCsvRecord(out, head, layout.delimiter);
  return out;
}

std::string RenderRow(const OutputLayout& layout, const CsvRecord& input,
                      const std::string& address, const RowOutcome& outcome) {
  static const TObjectList kNoPlaces;
  const TObjectList& places = outcome.places ? *outcome.places : kNoPlaces;
  std::string out;
  if (layout.format == OutputFormat::kCsv) {
    CsvRecord cells = input;
    if (outcome.keptCells) {
      cells.insert(cells.end(), outcome.keptCells->begin(), outcome.keptCells->end());
    } else {
      const TPlace* first = places.empty() ? nullptr : places.front().get();
      cells.push_back(first != nullptr ? FormatCoordinate(first->GeoGeometry().Lat) : "");
      cells.push_back(first != nullptr ? FormatCoordinate(first->GeoGeometry().Lon) : "");
      cells.push_back(first != nullptr ? OutsideCell(rtl::EncodeUtf8(first->GeoFormatedAddr()))
                                       : "");
      cells.push_back(OutsideCell(outcome.status.Text()));
      cells.push_back(std::to_string(places.size()));
      cells.push_back(first == nullptr ? "" : first->PartialMatch() ? "true" : "false");
      cells.push_back(OutsideCell(outcome.error));
    }
    AppendCsvRecord(out, cells, layout.delimiter);
    return out;
  }
  auto obj = TvxJSONobject::Generate(true);
  obj->Add(u"input", TextList(input));
  obj->Add(u"address", rtl::DecodeUtf8(address));
  obj->Add(u"status", rtl::DecodeUtf8(outcome.status.Text()));
  if (!outcome.error.empty()) obj->Add(u"error", rtl::DecodeUtf8(outcome.error));
  obj->Add(u"places", PlacesToJson(places));
  out = JsonToUtf8(*obj);
  out += '\n';
  return out;
}

std::vector<std::optional<RowOutcome>> ReadEarlierOutput(std::string_view text,
                                                         const OutputLayout& layout,
                                                         const std::vector<CsvRow>& rows) {
  std::vector<std::optional<RowOutcome>> slots(rows.size());
  if (rows.empty()) return slots;
  std::vector<Earlier> earlier = layout.format == OutputFormat::kCsv
                                     ? ReadEarlierCsv(text, layout, rows.front().cells.size())
                                     : ReadEarlierJsonl(text);
  // Each input row takes the next earlier row with the same cells that follows the last match.
  std::map<CsvRecord, std::deque<std::size_t>> byInput;
  for (std::size_t k = 0; k < earlier.size(); ++k) byInput[earlier[k].input].push_back(k);
  std::size_t after = 0;  // earlier rows before this one are used up
  // JSON holds text, not bytes: input cells that are not UTF-8 were written, and so read back,
  // with U+FFFD in place of what does not decode.
  const auto asWritten = [](const CsvRecord& cells) {
    CsvRecord texts;
    for (const std::string& c : cells) texts.push_back(rtl::EncodeUtf8(rtl::DecodeUtf8(c)));
    return texts;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto it = layout.format == OutputFormat::kCsv ? byInput.find(rows[i].cells)
                                                        : byInput.find(asWritten(rows[i].cells));
    if (it == byInput.end()) continue;
    std::deque<std::size_t>& q = it->second;
    while (!q.empty() && q.front() < after) q.pop_front();
    if (q.empty()) continue;
    const std::size_t k = q.front();
    q.pop_front();
    after = k + 1;
    RowOutcome& o = earlier[k].outcome;
    if (o.status.Code() == StatusCode::kNone || o.status.IsLookupFailure()) continue;
    slots[i] = std::move(o);
  }
  return slots;
}

}  // namespace geocode::batch
