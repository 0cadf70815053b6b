// The window with each provider: the page it shows, switching between them, and the map and
// the result views linked both ways, in the real pages of both kinds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <memory>
#include <string>

#include "FormControls.h"
#include "app/map/MapScript.h"
#include "app/widgets/ProviderBar.h"
#include "rtl/NumberFormat.h"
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
int CurrentRow(const TForm1& form) { return vlData(form)->currentRow() + 1; }

int RowOfResultado(const TForm1& form, int n) {
  for (int r = 1; r < vlData(form)->RowCountWithTitles(); ++r) {
    if (vlData(form)->Cells(0, r) == QLatin1String("Resultado") &&
        vlData(form)->Cells(1, r) == QString::number(n)) {
      return r;
    }
  }
  return -1;
}

bool RowVisible(const TForm1& form, int row) {
  const QRect cell = vlData(form)->visualItemRect(vlData(form)->item(row - 1, 1));
  return vlData(form)->viewport()->rect().contains(cell.center());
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

// The centre of the page's first element that `selector` finds, for a click there.
QPoint ElementCentre(TForm1& form, const QString& selector) {
  const QJsonArray c =
      apptest::EvalJson(
          *form.MapPage(),
          QStringLiteral("(function () { var r = document.querySelector(%1)"
                         ".getBoundingClientRect(); return JSON.stringify("
                         "[r.left + r.width / 2, r.top + r.height / 2]); })()")
              .arg(QString::fromStdU16String(ui::JsStringLiteral(selector.toStdU16String()))))
          .array();
  return {static_cast<int>(c.at(0).toDouble()), static_cast<int>(c.at(1).toDouble())};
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
    EXPECT_EQ(form.Session().Provider(), start.provider);
    EXPECT_EQ(pbProvider(form)->Choice()->currentText(), Q(start.caption));
    EXPECT_EQ(IsLeafletPage(form), start.leaflet);
    EXPECT_EQ(IsGooglePage(form), !start.leaflet);

    for (const ProviderPage& next : kPages) {
      SCOPED_TRACE(next.provider);
      QWebEnginePage* before = form.MapPage();
      pbProvider(form)->Choice()->setCurrentIndex(
          pbProvider(form)->Choice()->findText(Q(next.caption)));
      EXPECT_EQ(form.Session().Provider(), next.provider);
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
      pbProvider(form)->Choice()->setCurrentIndex(
          pbProvider(form)->Choice()->findText(Q(start.caption)));
      ASSERT_TRUE(apptest::WaitForAnyMap(form));
    }
  }
}

// The offline places are credited to GeoNames on the map; switching to OpenStreetMap keeps the
// page and takes the credit away, since its tiles credit its data.
TEST(ProviderWindow, OfflinePlacesAreCreditedOnTheMap) {
  apptest::TileServer tiles;
  apptest::WindowWithProvider w("offline", tiles.TileUrl());
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  const auto credits = [&] {
    return Eval(
               *form.MapPage(),
               QStringLiteral("document.querySelector('.leaflet-control-attribution').textContent"))
        .toString();
  };
  const QString geonames = QStringLiteral("Lugares: GeoNames (CC BY 4.0)");
  EXPECT_TRUE(QTest::qWaitFor([&] { return credits().contains(geonames); }, 5000))
      << credits().toStdString();
  EXPECT_TRUE(credits().contains(QStringLiteral("OpenStreetMap contributors")));
  form.Session().SetProvider("osm");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !credits().contains(geonames); }, 5000))
      << credits().toStdString();
  form.Session().SetProvider("offline");
  EXPECT_TRUE(QTest::qWaitFor([&] { return credits().contains(geonames); }, 5000))
      << credits().toStdString();
}

// Both kinds of page: a click on a marker selects its tab, and a tab selects its marker and
// its "Resultado" row.
// Each test starts with that provider's page loaded and the window's messages caught.
class LinkedViews : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    fWindow = std::make_unique<apptest::WindowWithProvider>(GetParam(), fTiles.TileUrl());
    ASSERT_TRUE(apptest::WaitForAnyMap(Form()));
    fErrors = std::make_unique<apptest::ErrorCatcher>();
  }
  void TearDown() override {
    fErrors.reset();
    fWindow.reset();
  }
  TForm1& Form() { return *fWindow->form; }

  apptest::TileServer fTiles;
  std::unique_ptr<apptest::WindowWithProvider> fWindow;
  std::unique_ptr<apptest::ErrorCatcher> fErrors;
};

TEST_P(LinkedViews, MarkerClickSelectsItsTabAndTheTabItsRowAndMarker) {
  TForm1& form = Form();
  const apptest::ErrorCatcher& errors = *fErrors;
  apptest::Search(form, QStringLiteral("Gran Via"));
  ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  const int places = tsPlaces(form)->count();
  ASSERT_GE(places, 3);
  EXPECT_EQ(tsPlaces(form)->TabIndex(), 0);
  EXPECT_EQ(CurrentRow(form), RowOfResultado(form, 1));
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("0"));

  // All places in view, so that every marker can be clicked.
  QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
  const QPoint at = StillMarkerPoint(form, 2);
  apptest::ClickMap(form, at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tsPlaces(form)->TabIndex() == 2; }, 10000))
      << errors.Messages().join('|').toStdString();
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  EXPECT_EQ(tsPlaces(form)->Hint().left(9), QStringLiteral("Latitud=4"));
  EXPECT_EQ(CurrentRow(form), RowOfResultado(form, 3));
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("2"));
  // The popup names the place and where it is, as text.
  const QString popup = PopupText(form);
  EXPECT_TRUE(popup.contains(
      QString::fromStdU16String(form.Session().GeoCode().GeoList()[2]->GeoFormatedAddr())))
      << popup.toStdString();
  EXPECT_TRUE(popup.contains(QStringLiteral("43.26301, -2.93499"))) << popup.toStdString();

  // A tab click: its row is selected and scrolled into view, its marker drawn distinct.
  vlData(form)->parentWidget()->resize(vlData(form)->width(), 120);
  vlData(form)->resize(vlData(form)->width(), 80);
  vlData(form)->scrollToTop();
  QTest::mouseClick(tsPlaces(form), Qt::LeftButton, {}, tsPlaces(form)->tabRect(1).center());
  EXPECT_EQ(tsPlaces(form)->TabIndex(), 1);
  EXPECT_EQ(CurrentRow(form), RowOfResultado(form, 2));
  EXPECT_TRUE(RowVisible(form, RowOfResultado(form, 2)));
  EXPECT_EQ(vlData(form)->horizontalScrollBar()->value(), 0);  // the keys stay in view
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("1"));

  // And the other way: the row's value selects the tab, the row stays the one chosen.
  const int row = RowOfResultado(form, 3);
  vlData(form)->scrollToItem(vlData(form)->item(row - 1, 1));
  QTest::mouseClick(vlData(form)->viewport(), Qt::LeftButton, {},
                    vlData(form)->visualItemRect(vlData(form)->item(row - 1, 1)).center());
  EXPECT_EQ(tsPlaces(form)->TabIndex(), 2);
  EXPECT_EQ(CurrentRow(form), row);
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("2"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
}

TEST_P(LinkedViews, FitToResultsBringsEveryMarkerIntoView) {
  TForm1& form = Form();
  const apptest::ErrorCatcher& errors = *fErrors;
  bFit(form)->click();  // nothing to fit yet: nothing happens
  apptest::Search(form, QStringLiteral("Gran Via"));
  ASSERT_GE(tsPlaces(form)->count(), 3);
  const QString inView = QStringLiteral(
      "(function () { var w = document.getElementById('map_canvas');"
      " var W = w.clientWidth, H = w.clientHeight;"
      " return markerArray.every(function (m, i) {"
      "   var p = typeof L !== 'undefined' ? map.latLngToContainerPoint(m.getLatLng())"
      "     : map._toPixel(m.getPosition());"
      "   return p.x >= 0 && p.y >= 0 && p.x <= W && p.y <= H; }); })()");
  // Centred on the first place at zoom 8, Barcelona and Bilbao are out of view.
  EXPECT_FALSE(Eval(*form.MapPage(), inView).toBool());
  QTest::mouseClick(bFit(form), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Eval(*form.MapPage(), inView).toBool(); }, 5000));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  // A tab change still only pans.
  const int zoom = Eval(*form.MapPage(), QStringLiteral("map.getZoom()")).toInt();
  QTest::mouseClick(tsPlaces(form), Qt::LeftButton, {}, tsPlaces(form)->tabRect(1).center());
  QTest::qWait(300);
  EXPECT_EQ(Eval(*form.MapPage(), QStringLiteral("map.getZoom()")).toInt(), zoom);
}

// A right-click on the map asks what is there, and fills every view as a search does; one in a
// marker's popup offers that place's copy menu.
TEST_P(LinkedViews, RightClickAsksWhatIsHereAndThePopupOffersCopy) {
  TForm1& form = Form();
  const apptest::ErrorCatcher& errors = *fErrors;
  rtl::SetDecimalSeparator(u',');
  eDireccion(form)->setText(QStringLiteral("Calle inventada 1"));
  ui::RunMapScript(*form.MapPage(), ui::CenterMapScript(u"40.41680", u"-3.70380"));
  Eval(*form.MapPage(), QStringLiteral("map.setZoom(17, { animate: false }); 1"));
  QTest::qWait(300);
  const QPoint at = ElementCentre(form, QStringLiteral("#map_canvas"));

  // A right-click at a point: the captions of the menu it opens, whose first entry is taken.
  QStringList captions;
  const auto rightClickMenu = [&](QPoint point) {
    captions.clear();
    return apptest::WithModal<QMenu>([&] { apptest::ClickMap(form, point, Qt::RightButton); },
                                     [&](QMenu& menu) {
                                       for (QAction* a : menu.actions()) captions << a->text();
                                       menu.actions().value(0)->trigger();
                                       menu.close();
                                     });
  };
  ASSERT_TRUE(rightClickMenu(at));
  EXPECT_EQ(captions, QStringList({QStringLiteral("¿Qué hay aquí?")}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return form.Session().GeoCode().Count() > 0 &&
               tsPlaces(form)->count() == form.Session().GeoCode().Count();
      },
      10000))
      << errors.Messages().join('|').toStdString();
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  EXPECT_EQ(eDireccion(form)->text(), QStringLiteral("Calle inventada 1"));
  EXPECT_EQ(Eval(*form.MapPage(), QStringLiteral("markerArray.length")).toInt(),
            form.Session().GeoCode().Count());
  // Line 1: the point asked, as "0.00000" with the user's separator.
  EXPECT_EQ(vlData(form)->Cells(0, 1), QStringLiteral("Dirección buscada"));
  const QString asked = vlData(form)->Cells(1, 1);
  const QRegularExpression shape(QStringLiteral("^(-?\\d+,\\d{5}), (-?\\d+,\\d{5})$"));
  const QRegularExpressionMatch m = shape.match(asked);
  ASSERT_TRUE(m.hasMatch()) << asked.toStdString();
  EXPECT_NEAR(m.captured(1).replace(u',', u'.').toDouble(), 40.4168, 0.001);
  EXPECT_NEAR(m.captured(2).replace(u',', u'.').toDouble(), -3.7038, 0.001);
  rtl::SetDecimalSeparator(u'.');

  // The popup of the marker: its own menu copies that place.
  apptest::ClickMap(form, StillMarkerPoint(form, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupText(form).isEmpty(); }, 10000));
  const QPoint inPopup =
      ElementCentre(form, QStringLiteral(".leaflet-popup-content div, .standin-infowindow div"));
  QClipboard& clipboard = *QGuiApplication::clipboard();
  clipboard.clear();
  ASSERT_TRUE(rightClickMenu(inPopup));
  EXPECT_EQ(captions.value(0), QStringLiteral("Copiar coordenadas"));
  // The place whose popup is open: the click on its marker selected its tab.
  const auto shownPlace = static_cast<size_t>(tsPlaces(form)->TabIndex());
  const TGeoGeometry g = form.Session().GeoCode().GeoList()[shownPlace]->GeoGeometry();
  EXPECT_EQ(clipboard.text(), QString::asprintf("%.5f, %.5f", g.Lat, g.Lon));
  EXPECT_EQ(tsPlaces(form)->count(),
            form.Session().GeoCode().Count());  // the popup's menu asked nothing
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
}

// An empty search, a provider change and accepted preferences leave no view showing places
// that the others no longer have; a marker's popup closes when another place is selected or a
// new search starts.
TEST_P(LinkedViews, EveryViewAgreesAfterAnEmptySearchAProviderChangeAndPreferences) {
  TForm1& form = Form();
  const apptest::ErrorCatcher& errors = *fErrors;
  const bool leaflet = std::string(GetParam()) != "google";
  // The stand-in and the tiles for the whole session, as `make demo` sets them: accepting the
  // preferences reads the environment again.
  apptest::SetEnv("GEODEMO_NOMINATIM_URL", fWindow->server->BaseUrl().c_str());
  apptest::SetEnv("GEODEMO_TILE_URL", fTiles.TileUrl().toUtf8().constData());
  // Leaflet fades a closed popup out before it leaves the page.
  const auto popupGone = [&] {
    return QTest::qWaitFor([&] { return PopupText(form).isEmpty(); }, 3000);
  };
  const auto showPlaces = [&] {
    apptest::Search(form, QStringLiteral("Gran Via"));
    ASSERT_GE(tsPlaces(form)->count(), 3);
  };
  // Gran Via's places on every view, and the popup of place `k` (not the first) open: selecting
  // its own place leaves it open. Two clicks in a row at one point would make a double click.
  const auto showPlacesWithAPopup = [&](int k) {
    showPlaces();
    QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
    apptest::ClickMap(form, StillMarkerPoint(form, k));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tsPlaces(form)->TabIndex() == k && !PopupText(form).isEmpty(); }, 10000))
        << errors.Messages().join('|').toStdString();
  };
  const auto expectNothingShown = [&](const char* after) {
    EXPECT_TRUE(mJson(form)->toPlainText().isEmpty()) << after;
    EXPECT_EQ(vlData(form)->RowCountWithTitles(), 1) << after;
    EXPECT_EQ(tsPlaces(form)->count(), 0) << after;
    EXPECT_EQ(form.Session().GeoCode().Count(), 0) << after;
    EXPECT_EQ(sgDetalles(form)->rowCount(), 0) << after;
    EXPECT_FALSE(bExportar(form)->isEnabled()) << after;
    EXPECT_TRUE(StatusBar1(form)->Message().isEmpty()) << after;
    EXPECT_EQ(Eval(*form.MapPage(), QStringLiteral("markerArray.length")).toInt(), 0) << after;
    EXPECT_TRUE(popupGone()) << after;
    EXPECT_TRUE(errors.Messages().isEmpty()) << after << errors.Messages().join('|').toStdString();
  };
  auto* choice = pbProvider(form)->findChild<QComboBox*>(QStringLiteral("cbProvider"));
  ASSERT_NE(choice, nullptr);
  const auto choose = [&](const char* provider) {
    choice->setCurrentIndex(choice->findData(QString::fromLatin1(provider)));
    ASSERT_EQ(form.Session().Provider(), provider);
    ASSERT_TRUE(apptest::WaitForAnyMap(form));
  };
  const auto acceptPreferences = [&] {
    QTimer::singleShot(0, &form, [] {
      if (auto* dialog = QApplication::activeModalWidget()) {
        static_cast<QDialog*>(dialog)->accept();
      }
    });
    form.ShowPreferences();
    // As the desktop does once the dialog has gone; the offscreen platform leaves no window
    // active, and a page that came while none was gets no mouse input until one is.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(apptest::WaitForAnyMap(form));
  };

  showPlacesWithAPopup(2);
  QTest::mouseClick(tsPlaces(form), Qt::LeftButton, {}, tsPlaces(form)->tabRect(0).center());
  EXPECT_TRUE(popupGone()) << "another place selected";
  EXPECT_EQ(SelectedMarkers(form), QStringLiteral("0"));

  showPlacesWithAPopup(1);
  apptest::Search(form, QStringLiteral("Nowhere"));
  EXPECT_EQ(tsPlaces(form)->count(), 0);
  EXPECT_TRUE(popupGone()) << "a search without places";

  showPlacesWithAPopup(2);
  apptest::Search(form, QString());
  expectNothingShown("an empty search");

  showPlacesWithAPopup(1);
  if (leaflet) {
    choose("offline");  // the page stays
    expectNothingShown("a change to the provider on the same page");
    choose("osm");
    showPlaces();
  }
  acceptPreferences();
  expectNothingShown("accepting the preferences");

  // The page that came with the preferences hears its markers' clicks too.
  showPlacesWithAPopup(2);
  choose(leaflet ? "google" : "osm");
  expectNothingShown("a change to the other page's provider");
  if (!leaflet) {
    showPlacesWithAPopup(1);
    choose("offline");
    expectNothingShown("a change to the provider on the same page");
  }
  apptest::SetEnv("GEODEMO_NOMINATIM_URL", "http://127.0.0.1:9");
  apptest::SetEnv("GEODEMO_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png");
}

INSTANTIATE_TEST_SUITE_P(BothPages, LinkedViews, ::testing::Values("google", "osm"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

}  // namespace
