/*
 * Keeps a batch's points by row number and mirrors them on the map page through script calls. The
 * stored points are the reference: changes are made there first and sent only when the page is
 * loaded, and a page that loads later is drawn from them. Clicks and drags come back through the
 * map's callbacks, are matched against the stored points and then passed on to the owner.
 */
#include "app/map/BatchMapLayer.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "app/MessageLoop.h"
#include "app/map/MapScript.h"
#include "app/map/MapView.h"
#include "geocode/Place.h"
#include "rtl/Exceptions.h"

namespace ui {
namespace {

// Each byte becomes one UTF-16 unit, which is right only for ASCII, such as the digits written
// below.
void AppendAscii(rtl::UString& out, std::string_view text) { out.append(text.begin(), text.end()); }

// The shortest text that reads back as the same double.
void AppendNumber(rtl::UString& out, double value) {
  // The longest shortest form of a double takes 24 characters, for example
  // -2.2250738585072014e-308, so 32 are enough.
  char buffer[32];
  const std::to_chars_result r = std::to_chars(std::begin(buffer), std::end(buffer), value);
  if (r.ec != std::errc()) {
    throw rtl::Exception("A batch point's coordinate could not be written for the map");
  }
  AppendAscii(out, std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

void AppendNumber(rtl::UString& out, int value) {
  char buffer[16];
  const std::to_chars_result r = std::to_chars(std::begin(buffer), std::end(buffer), value);
  if (r.ec != std::errc()) {
    throw rtl::Exception("A batch row's number could not be written for the map");
  }
  AppendAscii(out, std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

int MarkNumber(BatchMark mark) {
  switch (mark) {
    case BatchMark::kFound:
      return 0;
    case BatchMark::kDoubtful:
      return 1;
    case BatchMark::kFailed:
      return 2;
    case BatchMark::kManual:
      return 3;
  }
  // Reached only by a value outside the enumeration, which then gets the same number as kFound.
  return 0;
}

// "GeodemoBatchAdd([[row, lat, lng, mark, "title"], ...])"
rtl::UString AddScript(const std::map<int, BatchPoint>& points, const int* first, const int* last) {
  // Each row must be in `points`, since at() throws otherwise. Row 4 at 40.5, -3.25, doubtful and
  // titled Sol, gives [4,40.5,-3.25,1,"Sol"].
  rtl::UString script = u"GeodemoBatchAdd([";
  for (const int* row = first; row != last; ++row) {
    const BatchPoint& p = points.at(*row);
    if (row != first) script += u',';
    script += u'[';
    AppendNumber(script, p.row);
    script += u',';
    AppendNumber(script, p.lat);
    script += u',';
    AppendNumber(script, p.lon);
    script += u',';
    AppendNumber(script, MarkNumber(p.mark));
    script += u',';
    // Invalid UTF-8 becomes U+FFFD: the title is only shown.
    script += JsStringLiteral(QString::fromStdString(p.title).toStdU16String());
    script += u']';
  }
  script += u"])";
  return script;
}

rtl::UString RowCall(const char16_t* function, int row) {
  rtl::UString script = function;
  script += u'(';
  AppendNumber(script, row);
  script += u')';
  return script;
}

}  // namespace

// The layer takes over these three callbacks of the map, and they capture `this`. The destructor
// empties them, so the map must outlive the layer.
BatchMapLayer::BatchMapLayer(MapView& map) : fMap(map) {
  fMap.OnLoaded = [this] { Redraw(); };
  fMap.OnBatchMarkerClick = [this](int row) {
    // A click on a row that is no longer stored is dropped.
    if (fPoints.contains(row) && OnClick) OnClick(row);
  };
  fMap.OnBatchMarkerMoved = [this](int row, double lat, double lon) {
    auto at = fPoints.find(row);
    if (at == fPoints.end()) return;
    // The new place is stored before the owner hears of it, so a later redraw puts the marker
    // where it was dropped.
    at->second.lat = lat;
    at->second.lon = lon;
    if (OnMoved) OnMoved(row, lat, lon);
  };
}

BatchMapLayer::~BatchMapLayer() {
  fMap.OnLoaded = nullptr;
  fMap.OnBatchMarkerClick = nullptr;
  fMap.OnBatchMarkerMoved = nullptr;
}

void BatchMapLayer::Clear() {
  fPoints.clear();
  fSelected = -1;
  if (fMap.Loaded()) fMap.Call(u"GeodemoBatchClear()");
}

void BatchMapLayer::Add(const std::vector<BatchPoint>& points) {
  // All points are checked before the first is stored, so a throw leaves the layer and the page as
  // they were.
  for (const BatchPoint& p : points) {
    if (p.row < 0) {
      throw rtl::Exception("A batch row's number is negative: " + std::to_string(p.row));
    }
    if (!IsOnEarth(p.lat, p.lon)) {
      // The message counts rows from 1: index 0 is reported as row 1.
      throw rtl::Exception("Row " + std::to_string(p.row + 1) +
                           " of the batch has no point on the earth to show on the map");
    }
  }
  std::vector<int> rows;
  rows.reserve(points.size());
  // A row given twice keeps its last point but is sent once: rows 4, 7, 4 send 4 and 7, with 4 at
  // its last position.
  std::set<int> seen;
  for (const BatchPoint& p : points) {
    fPoints[p.row] = p;
    if (seen.insert(p.row).second) rows.push_back(p.row);
  }
  if (fMap.Loaded()) Draw(rows);
}

void BatchMapLayer::Draw(const std::vector<int>& rows) {
  std::vector<rtl::UString> scripts;
  // With 5000 rows to a chunk, 12000 rows make three scripts of 5000, 5000 and 2000.
  for (std::size_t at = 0; at < rows.size(); at += kChunkRows) {
    const std::size_t end = std::min(rows.size(), at + kChunkRows);
    scripts.push_back(AddScript(fPoints, rows.data() + at, rows.data() + end));
  }
  fMap.CallAll(scripts);
}

void BatchMapLayer::Redraw() {
  if (fPoints.empty() || !fMap.Loaded()) return;
  // Nobody asked for this drawing: a failure is shown, not thrown.
  ui::Guarded([this] {
    std::vector<int> rows;
    rows.reserve(fPoints.size());
    for (const auto& entry : fPoints) rows.push_back(entry.first);
    Draw(rows);
    // The selection is sent after the markers, because the freshly loaded page has to have the
    // marker before it can be selected.
    if (fSelected != -1) fMap.Call(RowCall(u"GeodemoBatchSelect", fSelected));
  });
}

void BatchMapLayer::Remove(int row) {
  if (fPoints.erase(row) == 0) return;
  if (fSelected == row) fSelected = -1;
  if (fMap.Loaded()) fMap.Call(RowCall(u"GeodemoBatchRemove", row));
}

void BatchMapLayer::Select(int row) {
  // A row that is not stored turns into -1, so asking for it clears the selection.
  fSelected = fPoints.contains(row) ? row : -1;
  if (fMap.Loaded()) fMap.Call(RowCall(u"GeodemoBatchSelect", fSelected));
}

void BatchMapLayer::FitToAll() {
  if (!fPoints.empty() && fMap.Loaded()) fMap.Call(u"GeodemoBatchFit()");
}

std::size_t BatchMapLayer::Size() const { return fPoints.size(); }

}  // namespace ui
