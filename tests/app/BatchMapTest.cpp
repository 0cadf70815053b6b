// A batch's rows on real map pages: Leaflet with its clustering, and the Google page on the
// stand-in's map script; what the user does to a marker coming back to the layer's owner.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "app/map/BatchMapLayer.h"
#include "app/map/MapScript.h"
#include "app/map/MapView.h"
#include "rtl/Exceptions.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/TileServer.h"
#include "tools/standin/StandInServer.h"

namespace {

using apptest::Eval;
using apptest::EvalJson;
using ui::BatchMark;
using ui::BatchPoint;

// The page's own tally from GeodemoBatchCounts(): rows counts everything it holds, in view or not.
struct Counts {
  int rows = 0;
  int markers = 0;   // single markers drawn in the view
  int clusters = 0;  // clusters drawn in the view
};

// One OnMoved call, kept in order of arrival.
struct Moved {
  int row;
  double lat;
  double lon;
};

// A 100 x 100 grid of rows 0.001 degrees apart around Madrid, every fourth mark the same.
std::vector<BatchPoint> Grid(int side = 100) {
  std::vector<BatchPoint> points;
  const BatchMark marks[] = {BatchMark::kFound, BatchMark::kDoubtful, BatchMark::kFailed,
                             BatchMark::kManual};
  for (int i = 0; i < side * side; ++i) {
    // Rows fill west to east, then north. In Grid(30), row 437 is 437 / 30 = 14 steps north and
    // 437 % 30 = 17 steps east: 40.414, -3.733, with mark 437 % 4 = 1, kDoubtful.
    points.push_back({i, 40.4 + 0.001 * (i / side), -3.75 + 0.001 * (i % side), marks[i % 4],
                      "Fila " + std::to_string(i)});
  }
  return points;
}

// Shows one map view with a batch layer on it and records what the layer reports back. A test may
// add rows before or after Load, and may call Load again to replace the page; the layer and its
// rows stay the same throughout.
class BatchMap : public ::testing::Test {
 protected:
  BatchMap() {
    // The size matters: the tests count what is drawn in the view and click at pixel positions in
    // it.
    fView.resize(800, 600);
    fView.show();
    fLayer.OnClick = [this](int row) { fClicks.push_back(row); };
    fLayer.OnMoved = [this](int row, double lat, double lon) { fMoves.push_back({row, lat, lon}); };
  }

  void Load(ui::MapKind kind) {
    ui::MapPageSettings settings;
    settings.tileUrl = apptest::TileServer::ClosedTileUrl().toStdString();
    if (kind == ui::MapKind::Google) {
      // Made on the first Google load and reused by later ones, so Leaflet-only tests start no
      // server.
      if (!fServer) {
        fServer =
            std::make_unique<standin::StandInServer>(apptest::FixtureDir(), apptest::WwwDir());
        fServer->Start();
      }
      settings.mapsUrl = fServer->BaseUrl();
    }
    fMap.Load(kind, settings);
    // A failed ASSERT returns from Load only; the calling test runs on, already marked as failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fMap.Loaded(); }, 60000));
    ASSERT_TRUE(ui::WaitForMapObject(Page(), std::chrono::seconds(30)));
  }

  QWebEnginePage& Page() { return *fMap.Page(); }

  QVariant Js(const QString& js) { return Eval(Page(), js); }

  // Once the page's chunked adds and cluster animations are over.
  Counts Settled() {
    // Declared outside the poll so that the counts returned come from the same answer that said
    // nothing was pending.
    QJsonObject o;
    const bool settled = QTest::qWaitFor(
        [&] {
          o = EvalJson(Page(), QStringLiteral("GeodemoBatchCounts()")).object();
          // An empty object means the script gave no usable answer yet, which counts as unsettled
          // rather than as zero rows.
          return !o.isEmpty() && !o[QStringLiteral("pending")].toBool();
        },
        30000);
    // A timeout fails the test but still returns the last counts seen, so the caller's own checks
    // report too.
    EXPECT_TRUE(settled);
    return {o[QStringLiteral("rows")].toInt(), o[QStringLiteral("markers")].toInt(),
            o[QStringLiteral("clusters")].toInt()};
  }

  // Leaflet: where the view is, without animation.
  void View(double lat, double lon, int zoom) {
    // Seventeen significant digits carry a double over unchanged. The trailing 1 makes the
    // script's result a plain number instead of the map object setView returns.
    Js(QStringLiteral("map.setView([%1, %2], %3, {animate: false}); 1")
           .arg(lat, 0, 'g', 17)
           .arg(lon, 0, 'g', 17)
           .arg(zoom));
  }

  // The row's marker as the page holds it: [lat, lng] or an empty array.
  QJsonArray Position(int row) {
    // Serves both pages: Leaflet has getLatLng() with lat and lng as numbers, the Google API has
    // getPosition() with lat() and lng() as functions.
    return EvalJson(Page(),
                    QStringLiteral("(function () { var m = geodemoBatch.rows.get(%1);"
                                   " if (!m) return '[]';"
                                   " var p = m.getLatLng ? m.getLatLng() : m.getPosition();"
                                   " var lat = typeof p.lat === 'function' ? p.lat() : p.lat;"
                                   " var lng = typeof p.lng === 'function' ? p.lng() : p.lng;"
                                   " return JSON.stringify([lat, lng]); })()")
                        .arg(row))
        .array();
  }

  bool WaitForMoves(std::size_t n) {
    // At least n, so a test that needs exactly n checks the size afterwards.
    return QTest::qWaitFor([&] { return fMoves.size() >= n; }, 10000);
  }

  // Declaration order counts: fMap holds on to fView and fLayer to fMap, so each must be built
  // after, and destroyed before, what it uses.
  QWebEngineView fView;
  ui::MapView fMap{fView};
  ui::BatchMapLayer fLayer{fMap};
  std::unique_ptr<standin::StandInServer> fServer;
  std::vector<int> fClicks;
  std::vector<Moved> fMoves;
};

TEST_F(BatchMap, TenThousandRowsClusterFarOffAndSpreadOutClose) {
  Load(ui::MapKind::Leaflet);
  fLayer.Add(Grid());
  EXPECT_EQ(fLayer.Size(), 10000u);
  // The grid runs from 40.4 to 40.499 north and from -3.75 to -3.651 east, so this centre is close
  // to its middle.
  View(40.45, -3.7, 3);
  Counts world = Settled();
  EXPECT_EQ(world.rows, 10000);
  EXPECT_GE(world.clusters, 1);
  // Drawing every row singly would give 10000 here; fewer shows that clustering took place.
  EXPECT_LT(world.clusters + world.markers, 10000);
  // Every row is in one of the clusters or markers drawn.
  EXPECT_EQ(
      Js(QStringLiteral(
             "(function () { var n = 0; geodemoBatch.group._featureGroup.eachLayer("
             "function (l) { n += l.getChildCount ? l.getChildCount() : 1; }); return n; })()"))
          .toInt(),
      10000);

  // Close up no cluster is left: every row in the view is its own marker, drawn.
  View(40.45, -3.7, 18);
  const Counts close = Settled();
  EXPECT_EQ(close.clusters, 0);
  const QJsonArray inView =
      EvalJson(Page(), QStringLiteral("(function () { var b = map.getBounds(), n = 0, d = 0;"
                                      " geodemoBatch.rows.forEach(function (m) {"
                                      " if (b.contains(m.getLatLng())) { n++; if (m._icon) d++; }"
                                      " }); return JSON.stringify([n, d]); })()"))
          .array();
  // Keeps the comparisons below from passing on an empty view, where both numbers would be 0.
  EXPECT_GT(inView[0].toInt(), 4);
  EXPECT_EQ(close.markers, inView[0].toInt());
  // A Leaflet marker has _icon only while it is drawn, so this shows that no row in view was left
  // out.
  EXPECT_EQ(inView[1].toInt(), inView[0].toInt());

  // The search's markers are another matter: deleting them leaves the batch alone.
  ui::RunMapScript(Page(), ui::MakeMarkerScript(u"40.45000", u"-3.70000", u"Búsqueda"));
  fMap.ClearPlaces();
  EXPECT_EQ(Js(QStringLiteral("markerArray.length")).toInt(), 0);
  EXPECT_EQ(Settled().rows, 10000);
}

TEST_F(BatchMap, MarkersTakeTheirRowsColourAndAddMovesAndRecoloursARowShown) {
  Load(ui::MapKind::Leaflet);
  fLayer.Add({{0, 40.0, -3.0, BatchMark::kFound, "a"},
              {1, 40.0, 3.0, BatchMark::kDoubtful, "b"},
              {2, 44.0, -3.0, BatchMark::kFailed, "c"},
              {3, 44.0, 3.0, BatchMark::kManual, "d"}});
  // At zoom 6 a degree of longitude is 256 * 64 / 360, about 45 pixels. The two columns are thus
  // some 270 pixels apart: inside the 800 pixel view, yet far enough apart to stay single.
  View(42.0, 0.0, 6);
  ASSERT_EQ(Settled().markers, 4);
  const auto colour = [&](int row) {
    // getComputedStyle gives the colour as rgb() however the style sheet writes it; a marker that
    // is not drawn gives an empty string.
    return Js(QStringLiteral(
                  "(function () { var m = geodemoBatch.rows.get(%1);"
                  " return m._icon ? getComputedStyle(m._icon).backgroundColor : ''; })()")
                  .arg(row))
        .toString();
  };
  EXPECT_EQ(colour(0), QStringLiteral("rgb(46, 125, 50)"));
  EXPECT_EQ(colour(1), QStringLiteral("rgb(249, 168, 37)"));
  EXPECT_EQ(colour(2), QStringLiteral("rgb(198, 40, 40)"));
  EXPECT_EQ(colour(3), QStringLiteral("rgb(21, 101, 192)"));

  // Row 2 fixed by hand: the same marker, elsewhere and in the manual colour.
  Js(QStringLiteral("geodemoBatch.rows.get(2).geodemoTag = 'same'; 1"));
  fLayer.Add({{2, 41.0, 1.5, BatchMark::kManual, "c, corregida"}});
  EXPECT_EQ(fLayer.Size(), 4u);
  EXPECT_EQ(Settled().markers, 4);
  EXPECT_EQ(Position(2), (QJsonArray{41.0, 1.5}));
  EXPECT_EQ(colour(2), QStringLiteral("rgb(21, 101, 192)"));
  EXPECT_EQ(Js(QStringLiteral("geodemoBatch.rows.get(2).geodemoTag")).toString(),
            QStringLiteral("same"));
  EXPECT_EQ(Js(QStringLiteral("geodemoBatch.rows.get(2)._icon.title")).toString(),
            QStringLiteral("c, corregida"));
  // The group found it where it is now: it can take it out again.
  fLayer.Remove(2);
  EXPECT_EQ(Settled().markers, 3);
}

TEST_F(BatchMap, ATitleIsTextAndAClickReachesTheOwner) {
  Load(ui::MapKind::Leaflet);
  // Quotes and a line break would end a script string that was not escaped, and the tags would
  // become elements if the title were inserted as HTML.
  const std::string title = "<b>Calle</b> \"Mayor\" 1\n<img src=x onerror=alert(1)>";
  fLayer.Add(
      {{5, 40.4168, -3.7038, BatchMark::kDoubtful, title}, {6, 0, 0, BatchMark::kFound, ""}});
  // Row 6 at 0, 0 is far outside this view, so one marker is drawn; the row is there to show that
  // an empty title is accepted.
  View(40.4168, -3.7038, 12);
  ASSERT_EQ(Settled().markers, 1);
  EXPECT_EQ(Js(QStringLiteral("geodemoBatch.rows.get(5)._icon.title")).toString(),
            QString::fromStdString(title));

  // A click with the mouse: the popup shows the title as text, and the owner hears of row 5.
  const QJsonArray at =
      EvalJson(Page(), QStringLiteral("(function () { var r = geodemoBatch.rows.get(5)."
                                      "_icon.getBoundingClientRect(); return JSON.stringify("
                                      "[r.left + r.width / 2, r.top + r.height / 2]); })()"))
          .array();
  const QPoint point(static_cast<int>(at[0].toDouble()), static_cast<int>(at[1].toDouble()));
  // The web engine takes input in a child widget, which is the view's focus proxy; events sent to
  // the view itself would not reach the page.
  QWidget* target = fView.focusProxy() != nullptr ? fView.focusProxy() : &fView;
  QTest::mouseMove(target, point);
  QTest::mouseClick(target, Qt::LeftButton, {}, point);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fClicks.empty(); }, 10000));
  EXPECT_EQ(fClicks, std::vector<int>{5});
  // Only the start is compared, as the popup may show more after the title.
  EXPECT_TRUE(Js(QStringLiteral("document.querySelector('.leaflet-popup-content').textContent"))
                  .toString()
                  .startsWith(QString::fromStdString(title)));
  // Had the title been parsed as markup, its b and img tags would be found as elements here.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#map_canvas b, img[src=\"x\"]').length"))
                .toInt(),
            0);
}

TEST_F(BatchMap, SelectingARowOpensItsClusterAndMarksIt) {
  Load(ui::MapKind::Leaflet);
  fLayer.Add(Grid(30));
  // At zoom 4 a degree of longitude is about 11 pixels, so the whole 0.029 degree grid is less
  // than a pixel wide and no marker can stand alone.
  View(40.41, -3.74, 4);
  ASSERT_EQ(Settled().markers, 0);  // all in clusters
  // True once the row has its own icon, lies within the view and carries the selected class; %1 is
  // filled in with the row at each use.
  const QString shown = QStringLiteral(
      "(function () { var m = geodemoBatch.rows.get(%1);"
      " return !!m._icon && map.hasLayer(m) && map.getBounds().contains(m.getLatLng())"
      " && m._icon.classList.contains('geodemo-batch-selected'); })()");
  fLayer.Select(437);
  // Polled because opening a cluster moves and zooms the map, which takes several frames.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(shown.arg(437)).toBool(); }, 20000));
  EXPECT_GT(Js(QStringLiteral("map.getZoom()")).toInt(), 4);
  // Counted over the whole document, so a mark left on another row would show as 2.
  EXPECT_EQ(
      Js(QStringLiteral("document.querySelectorAll('.geodemo-batch-selected').length")).toInt(), 1);

  // Another row: the first one plain again.
  fLayer.Select(12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(shown.arg(12)).toBool(); }, 20000));
  EXPECT_EQ(
      Js(QStringLiteral("document.querySelectorAll('.geodemo-batch-selected').length")).toInt(), 1);
  // -1 is no row: it takes the selection away.
  fLayer.Select(-1);
  // Waits for the page to answer, so the count below is taken after the deselection.
  Settled();
  EXPECT_EQ(
      Js(QStringLiteral("document.querySelectorAll('.geodemo-batch-selected').length")).toInt(), 0);
}

TEST_F(BatchMap, ADroppedMarkerReachesTheOwnerAndStaysWhereItWasDropped) {
  Load(ui::MapKind::Leaflet);
  fLayer.Add(Grid(10));
  View(40.405, -3.745, 17);
  Settled();
  // As Leaflet's dragging does it; the second drop is on the next copy of the world.
  const QString drag = QStringLiteral(
      "(function () { var m = geodemoBatch.rows.get(%1); m.fire('dragstart');"
      " m.setLatLng([%2, %3]); m.fire('drag'); m.fire('dragend', {distance: 50}); return 1; })()");
  Js(drag.arg(7).arg(41.5).arg(2.25));
  // Longitude 511.25 is one full turn past 151.25, and the owner must hear 151.25. Both are exact
  // in binary, so the comparison is not blurred by rounding.
  Js(drag.arg(8).arg(-33.5).arg(360 + 151.25));
  ASSERT_TRUE(WaitForMoves(2));
  // Must be an ASSERT: the lines below index into fMoves.
  ASSERT_EQ(fMoves.size(), 2u);
  EXPECT_EQ(fMoves[0].row, 7);
  EXPECT_DOUBLE_EQ(fMoves[0].lat, 41.5);
  EXPECT_DOUBLE_EQ(fMoves[0].lon, 2.25);
  EXPECT_EQ(fMoves[1].row, 8);
  EXPECT_DOUBLE_EQ(fMoves[1].lat, -33.5);
  EXPECT_DOUBLE_EQ(fMoves[1].lon, 151.25);

  // The group moved it: at the new place it is on its own, the old one lacks it.
  View(41.5, 2.25, 17);
  // The undragged rows are more than a degree to the south, far outside a view at zoom 17, so only
  // row 7 can be drawn.
  EXPECT_EQ(Settled().markers, 1);
  // A new page draws it where it was dropped.
  Load(ui::MapKind::Leaflet);
  // The layer redraws from its own rows, so the drops must have been stored there and not only in
  // the old page.
  EXPECT_EQ(Settled().rows, 100);
  EXPECT_EQ(Position(7), (QJsonArray{41.5, 2.25}));
  EXPECT_EQ(Position(8), (QJsonArray{-33.5, 151.25}));
}

TEST_F(BatchMap, WhatThePageReportsIsCheckedBeforeTheOwnerHearsOfIt) {
  Load(ui::MapKind::Leaflet);
  // Rows 0 to 8: 8 is the last valid row and 9 the first unknown one in the calls below.
  fLayer.Add(Grid(3));
  Settled();
  // Off the earth, a row below zero, a row the layer does not have.
  const char* const ignored[] = {
      "batchMarkerMoved(3, 90.5, 0)",  "batchMarkerMoved(3, -91, 0)",
      "batchMarkerMoved(3, 0, 180.5)", "batchMarkerMoved(3, 0, -1e300)",
      "batchMarkerMoved(-1, 10, 10)",  "batchMarkerMoved(9, 10, 10)",
      "batchMarkerClicked(-1)",        "batchMarkerClicked(9)",
  };
  for (const char* call : ignored) {
    // Calls the bridge directly, past the page's marker handlers, so the checks under test have to
    // be on the C++ side.
    Js(QStringLiteral("geodemoBridge.%1; 1").arg(QLatin1String(call)));
  }
  // Delivered in order: once these arrive, the ones before would have.
  Js(QStringLiteral(
      "geodemoBridge.batchMarkerMoved(4, -90, 180); geodemoBridge.batchMarkerClicked(8); 1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fClicks.empty(); }, 10000));
  // Exactly one: any ignored call that got through would have been recorded before it.
  ASSERT_EQ(fMoves.size(), 1u);
  EXPECT_EQ(fMoves[0].row, 4);
  // -90 and 180 are the very edges of the range and count as valid.
  EXPECT_EQ(fMoves[0].lat, -90);
  EXPECT_EQ(fMoves[0].lon, 180);
  EXPECT_EQ(fClicks, std::vector<int>{8});
}

TEST_F(BatchMap, RowsOffTheEarthAreRefusedAndNothingChanges) {
  Load(ui::MapKind::Leaflet);
  fLayer.Add({{0, 1, 1, BatchMark::kFound, "a"}});
  // Every ordered comparison with NaN is false, so a test for "less than -90 or more than 90"
  // alone would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const BatchPoint bad[] = {
      {-1, 1, 1, BatchMark::kFound, "negative row"}, {1, nan, 1, BatchMark::kFound, "NaN"},
      {1, 1, inf, BatchMark::kFound, "infinite"},    {1, 90.01, 1, BatchMark::kFound, "north"},
      {1, 1, -180.01, BatchMark::kFound, "west"},
  };
  for (const BatchPoint& p : bad) {
    // The good row comes first, so a layer that stored rows while checking them would keep row 2.
    // A refused Add must leave neither of the two behind.
    EXPECT_THROW(fLayer.Add({{2, 2, 2, BatchMark::kFound, "fine"}, p}), rtl::Exception) << p.title;
  }
  EXPECT_EQ(fLayer.Size(), 1u);
  EXPECT_EQ(Settled().rows, 1);
}

TEST_F(BatchMap, RemoveAndClearTakeRowsOffAndUnknownRowsAreNoError) {
  Load(ui::MapKind::Leaflet);
  fLayer.Add(Grid(10));
  // Selected first, so that removing the row also has to clear the page's selection, checked below
  // as -1.
  fLayer.Select(3);
  fLayer.Remove(3);
  fLayer.Remove(3);
  fLayer.Remove(1000);
  EXPECT_EQ(fLayer.Size(), 99u);
  EXPECT_EQ(Settled().rows, 99);
  EXPECT_TRUE(Position(3).isEmpty());
  EXPECT_EQ(Js(QStringLiteral("geodemoBatch.selected")).toInt(), -1);
  // The page keeps rows in its own table and in the cluster group; a marker dropped from one but
  // not the other would still be drawn or still be counted.
  EXPECT_EQ(Js(QStringLiteral("geodemoBatch.group.getLayers().length")).toInt(), 99);

  fLayer.Clear();
  EXPECT_EQ(fLayer.Size(), 0u);
  EXPECT_EQ(Settled().rows, 0);
  EXPECT_EQ(Js(QStringLiteral("geodemoBatch.group.getLayers().length")).toInt(), 0);
  // Looks for icons left in the document after both tables are empty.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('.geodemo-batch, .marker-cluster')"
                              ".length"))
                .toInt(),
            0);
  // Cleared, a row comes back as new.
  fLayer.Add({{3, 40.4, -3.7, BatchMark::kFound, "otra vez"}});
  EXPECT_EQ(Settled().rows, 1);
}

TEST_F(BatchMap, RowsAddedBeforeThePageLoadedAndAcrossReloadsAreDrawn) {
  fLayer.Add(Grid(20));  // no page yet
  // Row 21 rather than 0, because an absent selection also converts to 0 in the check below.
  fLayer.Select(21);
  Load(ui::MapKind::Leaflet);
  EXPECT_EQ(Settled().rows, 400);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // While geodemoBatch is null the expression is false, which toInt() turns into 0, so polling
    // goes on.
    return Js(QStringLiteral("geodemoBatch !== null && geodemoBatch.selected")).toInt() == 21;
  }));

  // The provider changed the map kind: the other page draws the same rows.
  Load(ui::MapKind::Google);
  EXPECT_EQ(Settled().rows, 400);
  // Row 399 is 399 / 20 = 19 north and 399 % 20 = 19 east. The expected value repeats Grid's
  // arithmetic, so the doubles match exactly.
  EXPECT_EQ(Position(399), (QJsonArray{40.4 + 0.001 * 19, -3.75 + 0.001 * 19}));
  // Removed while the Google page is up; the Leaflet page loaded next must not bring it back.
  fLayer.Remove(0);
  Load(ui::MapKind::Leaflet);
  EXPECT_EQ(Settled().rows, 399);
}

TEST_F(BatchMap, TheGooglePageDrawsPlainColouredMarkersThatMove) {
  Load(ui::MapKind::Google);
  fLayer.Add({{0, 40.0, -3.0, BatchMark::kFound, "a <b>"},
              {1, 41.0, 2.0, BatchMark::kDoubtful, "b"},
              {2, 42.0, 1.0, BatchMark::kFailed, "c"}});
  const Counts c = Settled();
  EXPECT_EQ(c.rows, 3);
  EXPECT_EQ(c.clusters, 0);
  // A marker without an icon reads as colour '' and scale 0 instead of making the script fail.
  const auto marker = [&](int row) {
    return EvalJson(Page(), QStringLiteral(
                                "(function () { var m = geodemoBatch.rows.get(%1);"
                                " var i = m.getIcon() || {}; return JSON.stringify({title:"
                                " m.getTitle(), onMap: m.getMap() === map, colour: i.fillColor ||"
                                " '', scale: i.scale || 0}); })()")
                                .arg(row))
        .object();
  };
  EXPECT_EQ(marker(0)[QStringLiteral("title")].toString(), QStringLiteral("a <b>"));
  EXPECT_TRUE(marker(0)[QStringLiteral("onMap")].toBool());
  // The same colours as on the Leaflet page, written in hex: 2e, 7d, 32 is 46, 125, 50.
  EXPECT_EQ(marker(0)[QStringLiteral("colour")].toString(), QStringLiteral("#2e7d32"));
  EXPECT_EQ(marker(1)[QStringLiteral("colour")].toString(), QStringLiteral("#f9a825"));
  EXPECT_EQ(marker(2)[QStringLiteral("colour")].toString(), QStringLiteral("#c62828"));
  // Batch markers stay out of markerArray, the search's list, so clearing a search cannot take
  // them.
  EXPECT_EQ(Js(QStringLiteral("markerArray.length")).toInt(), 0);

  fLayer.Add({{1, 41.5, 2.5, BatchMark::kManual, "b"}});
  EXPECT_EQ(Position(1), (QJsonArray{41.5, 2.5}));
  EXPECT_EQ(marker(1)[QStringLiteral("colour")].toString(), QStringLiteral("#1565c0"));
  fLayer.Select(1);
  // On this page selection shows as a larger symbol, and the map is centred on the row, as checked
  // next.
  EXPECT_GT(marker(1)[QStringLiteral("scale")].toDouble(),
            marker(0)[QStringLiteral("scale")].toDouble());
  EXPECT_EQ(Position(1), (QJsonArray{Js(QStringLiteral("map.getCenter().lat()")).toDouble(),
                                     Js(QStringLiteral("map.getCenter().lng()")).toDouble()}));

  // Dragged as the map script reports it, and clicked.
  Js(
      QStringLiteral("(function () { var m = geodemoBatch.rows.get(2);"
                     " m.setPosition(new google.maps.LatLng(43.25, -1.5));"
                     " google.maps.event.trigger(m, 'dragend', {latLng: m.getPosition()});"
                     " google.maps.event.trigger(m, 'click'); return 1; })()"));
  ASSERT_TRUE(WaitForMoves(1));
  // The position arrives through the dragend event, as it would at the end of a real drag.
  EXPECT_EQ(fMoves[0].row, 2);
  EXPECT_DOUBLE_EQ(fMoves[0].lat, 43.25);
  EXPECT_DOUBLE_EQ(fMoves[0].lon, -1.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fClicks.empty(); }, 10000));
  EXPECT_EQ(fClicks, std::vector<int>{2});

  fLayer.Remove(0);
  EXPECT_EQ(Settled().rows, 2);
  fLayer.Clear();
  EXPECT_EQ(Settled().rows, 0);
  // Asks the map rather than the batch's table, so a marker forgotten by the batch but left on the
  // map would be found.
  EXPECT_EQ(Js(QStringLiteral("map._markers.size")).toInt(), 0);
}

}  // namespace
