// The Leaflet page in the real browser engine: the three script functions as the Google page
// has them, the tile requests it makes, and what it shows when no tile can be fetched.
#include <gtest/gtest.h>

#include <QTest>
#include <QWebEnginePage>

#include "app/map/LeafletMapPage.h"
#include "app/map/MapScript.h"
#include "geodemo/BuildConfig.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ProviderTestSupport.h"
#include "tests/app/TileServer.h"

namespace {

using apptest::Eval;
using apptest::LeafletCentre;
using apptest::LeafletMarkers;
using apptest::LeafletView;

// Drives the Leaflet page inside a whole window. Script texts go in through RunIn, and the page's
// state comes back through Eval and the LeafletMarkers and LeafletCentre helpers, once
// WaitForAnyMap has succeeded. A local tile server records the requests, or a closed address makes
// the tiles fail. The last test needs no browser and checks the page text alone.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

void RunIn(TForm1& form, const rtl::UString& script) { ui::RunMapScript(*form.MapPage(), script); }

bool NoticeShown(TForm1& form) {
  return Eval(*form.MapPage(),
              QStringLiteral("document.getElementById('geodemo_notice').style.display"))
             .toString() == QLatin1String("block");
}

TEST(LeafletPage, OffersTheThreeFunctionsOfTheGooglePage) {
  // Declared before the window and so destroyed after it: the page does not outlive the server it
  // fetches from.
  apptest::TileServer tiles;
  apptest::WindowWithProvider w("osm", tiles.TileUrl());
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  // Leaflet from the program's own resources, the page no web page of any host.
  EXPECT_EQ(form.MapPage()->url().scheme(), QStringLiteral("qrc"));
  EXPECT_EQ(Eval(*form.MapPage(), QStringLiteral("typeof L.map")).toString(),
            QStringLiteral("function"));
  // At latitude 0, longitude 0 (to Leaflet's pixel rounding), zoom 8.
  LeafletView start = LeafletCentre(form);
  // At zoom 8 the world is 256 * 256 = 65536 pixels wide, so a pixel is 360 / 65536, about 0.0055
  // degrees; 0.01 allows less than two pixels.
  EXPECT_NEAR(start.lat, 0, 0.01);
  EXPECT_NEAR(start.lng, 0, 0.01);
  EXPECT_EQ(start.zoom, 8);
  EXPECT_TRUE(LeafletMarkers(form).empty());

  RunIn(form, ui::DeleteMarkersScript());  // nothing to delete
  // Quotes, a backslash and a line break have to survive being written as a JavaScript literal and
  // read back.
  const char16_t* const title = u"Gran Vía \"1\", a\\b\nMadrid";
  RunIn(form, ui::MakeMarkerScript(u"40.42003", u"-3.70585", title));
  RunIn(form, ui::MakeMarkerScript(u"0.00000", u"0.00000", u"Origen"));
  std::vector<apptest::LeafletMarker> markers = LeafletMarkers(form);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].title, Q(title));
  EXPECT_DOUBLE_EQ(markers[0].lat, 40.42003);
  EXPECT_DOUBLE_EQ(markers[0].lng, -3.70585);
  EXPECT_TRUE(markers[0].onMap);
  // Zero counts as false in JavaScript, so a marker at 0, 0 shows that the page does not take it
  // for a missing coordinate.
  EXPECT_EQ(markers[1].lat, 0);
  EXPECT_TRUE(markers[1].onMap);

  // The zoom the user chose stays.
  Eval(*form.MapPage(), QStringLiteral("map.setZoom(11, {animate: false}); 1"));
  RunIn(form, ui::CenterMapScript(u"41.38506", u"2.17340"));
  // The move may take a while to finish, so the centre is polled until it is within 1e-6 degrees.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const LeafletView v = LeafletCentre(form);
    return std::abs(v.lat - 41.38506) < 1e-6 && std::abs(v.lng - 2.17340) < 1e-6;
  }));
  EXPECT_EQ(LeafletCentre(form).zoom, 11);

  RunIn(form, ui::DeleteMarkersScript());
  EXPECT_TRUE(LeafletMarkers(form).empty());
  // The page's list and the drawn icons are checked separately: a marker could be forgotten by one
  // and still be present in the other.
  EXPECT_EQ(Eval(*form.MapPage(), QStringLiteral("document.querySelectorAll("
                                                 "'.leaflet-marker-icon').length"))
                .toInt(),
            0);

  // Failures come back as the Google page's do: the function and the page's message.
  try {
    RunIn(form, ui::MakeMarkerScript(u"norte", u"-3.70585", u"x"));
    ADD_FAILURE() << "no error";
  } catch (const ui::EMapScriptError& e) {
    // rfind with position 0 tests for a prefix. The rest of the text comes from the page and is
    // not compared.
    EXPECT_EQ(std::string(e.what()).rfind("The map could not run MakeMarker: ", 0), 0u) << e.what();
  }
  try {
    RunIn(form, u"FitBounds(1)");
    ADD_FAILURE() << "no error";
  } catch (const ui::EMapScriptError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("The map could not run FitBounds: ", 0), 0u) << e.what();
  }
}

TEST(LeafletPage, TileRequestsCarryTheRefererAndTheProgramsUserAgent) {
  apptest::TileServer tiles;
  apptest::WindowWithProvider w("osm", tiles.TileUrl());
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  // Waiting for four requests also keeps the loop below from passing over an empty list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Requests().size() >= 4; }, 30000));
  const QByteArray agent = QByteArrayLiteral("geodemo/") + geodemo::build::kVersion + " (+" +
                           geodemo::build::kProjectUrl + ")";
  for (const apptest::TileRequest& r : tiles.Requests()) {
    // The 8 in the path is the zoom level the page starts with.
    EXPECT_TRUE(r.target.startsWith("/tiles/8/")) << r.target.constData();
    EXPECT_EQ(r.headers.value("referer"), QByteArray(geodemo::build::kProjectUrl));
    EXPECT_EQ(r.headers.value("user-agent"), agent);
  }
  // Tiles came: no word of missing ones, and the attribution is on the map.
  EXPECT_FALSE(NoticeShown(form));
  EXPECT_TRUE(
      Eval(*form.MapPage(), QStringLiteral("document.querySelector('.leaflet-control-attribution')"
                                           ".textContent"))
          .toString()
          .contains(Q(u"\u00a9 OpenStreetMap contributors")));
}

TEST(LeafletPage, WithoutTilesAGridAndOneLineSayWhyAndEveryCallStillWorks) {
  apptest::WindowWithProvider w("offline", apptest::TileServer::ClosedTileUrl());
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  // The notice depends on fetches that have to fail first, so it is polled for up to 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return NoticeShown(form); }, 30000));
  EXPECT_EQ(
      Eval(*form.MapPage(), QStringLiteral("document.getElementById('geodemo_notice').textContent"))
          .toString(),
      QStringLiteral("No se pueden cargar los mapas de fondo"));
  // The grid's tiles are drawn canvases with lines on them, beneath the failed tiles.
  EXPECT_GT(
      Eval(*form.MapPage(), QStringLiteral("Array.prototype.filter.call(document.querySelectorAll("
                                           "'canvas.leaflet-tile'), function (c) {"
                                           " var d = c.getContext('2d').getImageData(0, 0, c.width,"
                                           " c.height).data; for (var i = 0; i < d.length; i += 4)"
                                           " if (d[i] < 220) return true; return false; }).length"))
          .toInt(),
      0);

  RunIn(form, ui::MakeMarkerScript(u"40.42003", u"-3.70585", u"Gran Vía, Madrid"));
  RunIn(form, ui::CenterMapScript(u"40.42003", u"-3.70585"));
  const std::vector<apptest::LeafletMarker> markers = LeafletMarkers(form);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].title, Q(u"Gran Vía, Madrid"));  // the tooltip
  EXPECT_TRUE(markers[0].onMap);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(LeafletCentre(form).lat - 40.42003) < 1e-6; }));
  RunIn(form, ui::DeleteMarkersScript());
  EXPECT_TRUE(LeafletMarkers(form).empty());
}

TEST(LeafletPage, TileAddressIsAStringInThePageWhateverItHolds) {
  const QString page = ui::LeafletPageHtml("http://127.0.0.1:9/\"+alert(1)+\"</script>{z}");
  EXPECT_TRUE(page.contains(QStringLiteral(
      "var geodemoTileUrl = \"http://127.0.0.1:9/\\\"+alert(1)+\\\"\\u003c/script>{z}\";")))
      << page.toStdString();
  // With its "<" escaped, the address adds nothing to the page's own four closing tags; a fifth
  // would mean that it got through.
  EXPECT_EQ(page.count(QStringLiteral("</script>")), 4);
}

}  // namespace
