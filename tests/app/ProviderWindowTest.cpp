// The window with each provider: the page it shows, switching between them, and the map and
// the result views linked both ways, in the real pages of both kinds.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QWebEnginePage>

#include "app/ProviderBar.h"
#include "app/MapPage.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ProviderTestSupport.h"
#include "tests/app/TileServer.h"

namespace {

using apptest::Eval;

QString Q(const char16_t* s) { return QString::fromUtf16(s); }

bool IsLeafletPage(TForm1& form) {
  return Eval(*form.MapPage(), QStringLiteral("typeof L !== 'undefined' && map instanceof L.Map"))
      .toBool();
}

bool IsGooglePage(TForm1& form) {
  return Eval(*form.MapPage(),
              QStringLiteral("typeof google !== 'undefined' && map instanceof google.maps.Map"))
      .toBool();
}

// Which row of the value list is current, counted as the list counts (titles are row 0).
int CurrentRow(const TForm1& form) { return form.vlData->currentRow() + 1; }

int RowOfResultado(const TForm1& form, int n) {
  for (int r = 1; r < form.vlData->RowCountWithTitles(); ++r) {
    if (form.vlData->Cells(0, r) == QLatin1String("Resultado") &&
        form.vlData->Cells(1, r) == QString::number(n)) {
      return r;
    }
  }
  return -1;
}

bool RowVisible(const TForm1& form, int row) {
  const QRect cell = form.vlData->visualItemRect(form.vlData->item(row - 1, 1));
  return form.vlData->viewport()->rect().contains(cell.center());
}

// Which markers the page draws distinct from the others.
QString SelectedMarkers(TForm1& form) {
  return Eval(*form.MapPage(),
              QStringLiteral("markerArray.map(function (m, i) {"
                             " var on = m.getElement ? (m.getElement() &&"
                             "   m.getElement().classList.contains('geodemo-selected'))"
                             "   : m.getIcon() !== null; return on ? String(i) : null; })"
                             ".filter(function (x) { return x !== null; }).join(',')"))
      .toString();
}

QString PopupText(TForm1& form) {
  return Eval(*form.MapPage(), QStringLiteral("(function () { var p = document.querySelector("
                                              "'.leaflet-popup-content, .standin-infowindow');"
                                              " return p ? p.innerText : ''; })()"))
      .toString();
}

// Where marker `index` is once the map has stopped moving: zoom animations run on the page's
// own frames, and the engine routes a click by the last frame it drew.
QPoint StillMarkerPoint(TForm1& form, int index) {
  QPoint last(-1, -1);
  int steady = 0;
  const bool still = QTest::qWaitFor(
      [&] {
        QTest::qWait(100);
        const QPoint now = apptest::MarkerPoint(form, index);
        const bool idle =
            Eval(*form.MapPage(), QStringLiteral("typeof L === 'undefined' || !map._animatingZoom"))
                .toBool();
        steady = idle && now == last ? steady + 1 : 0;
        last = now;
        return steady >= 3;
      },
      10000);
  EXPECT_TRUE(still) << "the map kept moving";
  return last;
}

struct ProviderPage {
  const char* provider;
  const char16_t* caption;
  bool leaflet;
};
const ProviderPage kPages[] = {
    {"google", u"Google", false},
    {"osm", u"OpenStreetMap", true},
    {"offline", u"Sin conexión (GeoNames)", true},
};

TEST(ProviderWindow, EachProviderShowsItsPageAndSwitchingLoadsTheOther) {
  apptest::TileServer tiles;
  for (const ProviderPage& start : kPages) {
    SCOPED_TRACE(start.provider);
    apptest::WindowWithProvider w(start.provider, tiles.TileUrl());
    TForm1& form = *w.form;
    ASSERT_TRUE(apptest::WaitForAnyMap(form));
    EXPECT_EQ(form.ProviderName(), start.provider);
    EXPECT_EQ(form.pbProvider->Choice()->currentText(), Q(start.caption));
    EXPECT_EQ(IsLeafletPage(form), start.leaflet);
    EXPECT_EQ(IsGooglePage(form), !start.leaflet);

    for (const ProviderPage& next : kPages) {
      SCOPED_TRACE(next.provider);
      QWebEnginePage* before = form.MapPage();
      form.pbProvider->Choice()->setCurrentIndex(
          form.pbProvider->Choice()->findText(Q(next.caption)));
      EXPECT_EQ(form.ProviderName(), next.provider);
      ASSERT_TRUE(apptest::WaitForAnyMap(form));
      EXPECT_EQ(IsLeafletPage(form), next.leaflet);
      EXPECT_EQ(IsGooglePage(form), !next.leaflet);
      // osm and offline share the page: switching between them keeps it.
      const bool sameKind = (start.leaflet && next.leaflet) || (!start.leaflet && !next.leaflet);
      EXPECT_EQ(form.MapPage() == before, sameKind);
      // The choice is kept for the next start.
      if (&next != &start) {
        EXPECT_EQ(QSettings(QStringLiteral("geodemo"), QStringLiteral("geodemo"))
                      .value(QStringLiteral("provider"))
                      .toString(),
                  QString::fromLatin1(next.provider));
      }
      form.pbProvider->Choice()->setCurrentIndex(
          form.pbProvider->Choice()->findText(Q(start.caption)));
      ASSERT_TRUE(apptest::WaitForAnyMap(form));
    }
  }
}

// Both kinds of page: a click on a marker selects its tab, and a tab selects its marker and
// its "Resultado" row.
class LinkedViews : public ::testing::TestWithParam<const char*> {};

TEST_P(LinkedViews, MarkerClickSelectsItsTabAndTheTabItsRowAndMarker) {
  apptest::TileServer tiles;
  apptest::WindowWithProvider w(GetParam(), tiles.TileUrl());
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  apptest::ErrorCatcher errors;
  apptest::Search(form, QStringLiteral("Gran Via"));
  ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  const int places = form.tsPlaces->count();
  ASSERT_GE(places, 3);
  EXPECT_EQ(form.tsPlaces->TabIndex(), 0);
  EXPECT_EQ(CurrentRow(form), RowOfResultado(form, 1));
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("0"));

  // All places in view, so that every marker can be clicked.
  QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
  const QPoint at = StillMarkerPoint(form, 2);
  if (qgetenv("JSCLICK") == "2") { Eval(*form.MapPage(), QStringLiteral("markerArray[2].openPopup(); 1")); try { RunMapScript(*form.MapPage(), CenterMapScript(u"43.26301", u"-2.93499")); fprintf(stderr, "DEBUG centre ok\n"); } catch (const std::exception& e) { fprintf(stderr, "DEBUG %s\n", e.what()); } }
  if (qgetenv("JSCLICK") == "3") { try { RunMapScript(*form.MapPage(), u"markerArray[2].fire('click')"); fprintf(stderr, "DEBUG fire ok\n"); } catch (const std::exception& e) { fprintf(stderr, "DEBUG %s\n", e.what()); } }
  if (qEnvironmentVariableIsSet("JSCLICK")) Eval(*form.MapPage(), QStringLiteral("typeof L !== 'undefined' ? markerArray[2].fire('click') : google.maps.event.trigger(markerArray[2], 'click'); 1")); else apptest::ClickMap(form, at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.tsPlaces->TabIndex() == 2; }, 10000))
      << errors.Messages().join('|').toStdString();
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  EXPECT_EQ(form.tsPlaces->Hint().left(9), QStringLiteral("Latitud=4"));
  EXPECT_EQ(CurrentRow(form), RowOfResultado(form, 3));
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("2"));
  // The popup names the place and where it is, as text.
  const QString popup = PopupText(form);
  EXPECT_TRUE(
      popup.contains(QString::fromStdU16String(form.GeoCode().GeoList()[2]->GeoFormatedAddr())))
      << popup.toStdString();
  EXPECT_TRUE(popup.contains(QStringLiteral("43.26301, -2.93499"))) << popup.toStdString();

  // A tab click: its row is selected and scrolled into view, its marker drawn distinct.
  form.vlData->parentWidget()->resize(form.vlData->width(), 120);
  form.vlData->resize(form.vlData->width(), 80);
  form.vlData->scrollToTop();
  QTest::mouseClick(form.tsPlaces, Qt::LeftButton, {}, form.tsPlaces->tabRect(1).center());
  EXPECT_EQ(form.tsPlaces->TabIndex(), 1);
  EXPECT_EQ(CurrentRow(form), RowOfResultado(form, 2));
  EXPECT_TRUE(RowVisible(form, RowOfResultado(form, 2)));
  EXPECT_EQ(form.vlData->horizontalScrollBar()->value(), 0);  // the keys stay in view
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("1"));

  // And the other way: the row's value selects the tab, the row stays the one chosen.
  const int row = RowOfResultado(form, 3);
  form.vlData->scrollToItem(form.vlData->item(row - 1, 1));
  QTest::mouseClick(form.vlData->viewport(), Qt::LeftButton, {},
                    form.vlData->visualItemRect(form.vlData->item(row - 1, 1)).center());
  EXPECT_EQ(form.tsPlaces->TabIndex(), 2);
  EXPECT_EQ(CurrentRow(form), row);
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("2"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
}

TEST_P(LinkedViews, FitToResultsBringsEveryMarkerIntoView) {
  apptest::TileServer tiles;
  apptest::WindowWithProvider w(GetParam(), tiles.TileUrl());
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  apptest::ErrorCatcher errors;
  form.bFit->click();  // nothing to fit yet: nothing happens
  apptest::Search(form, QStringLiteral("Gran Via"));
  ASSERT_GE(form.tsPlaces->count(), 3);
  const QString inView = QStringLiteral(
      "(function () { var w = document.getElementById('map_canvas');"
      " var W = w.clientWidth, H = w.clientHeight;"
      " return markerArray.every(function (m, i) {"
      "   var p = typeof L !== 'undefined' ? map.latLngToContainerPoint(m.getLatLng())"
      "     : map._toPixel(m.getPosition());"
      "   return p.x >= 0 && p.y >= 0 && p.x <= W && p.y <= H; }); })()");
  // Centred on the first place at zoom 8, Barcelona and Bilbao are out of view.
  EXPECT_FALSE(Eval(*form.MapPage(), inView).toBool());
  QTest::mouseClick(form.bFit, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval(*form.MapPage(), inView).toBool(); }, 5000));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  // A tab change still only pans.
  const int zoom = Eval(*form.MapPage(), QStringLiteral("map.getZoom()")).toInt();
  QTest::mouseClick(form.tsPlaces, Qt::LeftButton, {}, form.tsPlaces->tabRect(1).center());
  QTest::qWait(300);
  EXPECT_EQ(Eval(*form.MapPage(), QStringLiteral("map.getZoom()")).toInt(), zoom);
}

INSTANTIATE_TEST_SUITE_P(BothPages, LinkedViews, ::testing::Values("google", "osm"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

}  // namespace
