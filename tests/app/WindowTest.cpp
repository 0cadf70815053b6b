// The window driven as a user drives it, against the local stand-in service and map script in
// a real browser engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>
#include <memory>

#include "FormControls.h"
#include "app/Unit1.h"
#include "rtl/NumberFormat.h"
#include "tests/app/AppTestSupport.h"
#include "tools/standin/StandInServer.h"

namespace {

using apptest::Centre;
using apptest::ErrorCatcher;
using apptest::Markers;
using apptest::Search;

// Checks that a search reaches the window's views together: the place tabs with their hint, the
// value list, the memo, and the markers and centre read back from the map page. Expected places
// come from kGranVia and are compared through ExpectMarkersAre and ExpectCentredOn. The search
// tests share one window, so what one leaves behind is there for the next, and those that need a
// known start call SearchGranVia first. The map failure tests build their own window against a map
// host without the script or one that stays silent. The status bar tests share a second window and
// need no map.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

// The coordinates stand twice, as numbers for the map and as text in the hint, so the two outputs
// are checked independently of each other.
struct Place {
  // May be null when a test has no fixed title to expect; such a place must not go to
  // ExpectMarkersAre, which converts the address without checking it.
  const char16_t* address;
  double lat;
  double lng;
  const char* hint;  // with "." as separator
};

// The three places of the stand-in's answer for "Gran Via", coordinates as the window writes
// them (five decimals).
const Place kGranVia[] = {
    {u"Gran Vía, Madrid, España", 40.42003, -3.70585, "Latitud=40.42003\rLongitud=-3.70585"},
    {u"Gran Via de les Corts Catalanes, Barcelona, España", 41.38506, 2.17340,
     "Latitud=41.38506\rLongitud=2.17340"},
    {u"Gran Vía de Don Diego López de Haro, Bilbao, España", 43.26301, -2.93499,
     "Latitud=43.26301\rLongitud=-2.93499"},
};

// A window on the stand-in service and map script, shown and with its map drawn.
using apptest::WindowOnStandIn;

// Order counts: marker i must belong to place i, with the same title and position, and still be on
// the map.
void ExpectMarkersAre(TForm1& form, const std::vector<const Place*>& places) {
  const std::vector<apptest::MarkerInfo> markers = Markers(form);
  // On a mismatch this leaves only the helper, before the loop could index past the shorter
  // vector; the calling test goes on.
  ASSERT_EQ(markers.size(), places.size());
  for (size_t i = 0; i < markers.size(); ++i) {
    EXPECT_EQ(markers[i].title, Q(places[i]->address)) << i;
    EXPECT_DOUBLE_EQ(markers[i].lat, places[i]->lat) << i;
    EXPECT_DOUBLE_EQ(markers[i].lng, places[i]->lng) << i;
    EXPECT_TRUE(markers[i].onMap) << i;
  }
}

// Leaves the zoom out of the comparison; a test that cares about it reads Centre itself.
void ExpectCentredOn(TForm1& form, const Place& place) {
  const apptest::MapView view = Centre(form);
  EXPECT_DOUBLE_EQ(view.lat, place.lat);
  EXPECT_DOUBLE_EQ(view.lng, place.lng);
}

// Gives each data row as "key=value", such as "Resultado=1". Row 0 holds the titles and is
// skipped, so a list with a row count of 1 gives no rows.
QStringList Rows(const ui::ValueList& list) {
  QStringList rows;
  for (int r = 1; r < list.RowCountWithTitles(); ++r) {
    rows << list.Cells(0, r) + QLatin1Char('=') + list.Cells(1, r);
  }
  return rows;
}

// The row of the value list with that key and value, or -1.
int RowOf(const ui::ValueList& list, const QString& key, const QString& value) {
  // The returned number counts the title row, as Cells does, so the first data row is 1. When
  // several rows match, the first one wins.
  for (int r = 1; r < list.RowCountWithTitles(); ++r) {
    if (list.Cells(0, r) == key && list.Cells(1, r) == value) return r;
  }
  return -1;
}

// Takes row numbers as RowOf gives them. The table's own items do not count the title row, hence
// row - 1: row 1 is item 0.
void ClickCell(ui::ValueList& list, int col, int row) {
  QTableWidgetItem* cell = list.item(row - 1, col);
  // A row that was not found, -1 from RowOf, has no item and ends here instead of being
  // dereferenced below.
  ASSERT_NE(cell, nullptr);
  // The item's rectangle is in viewport coordinates, so a row scrolled out of sight has to be
  // brought in first or the click would land outside the viewport.
  list.scrollToItem(cell);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(cell).center());
}

// The button is a parameter so that a test can also show which buttons the strip ignores.
void ClickTab(ui::TabStrip& strip, int index, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(&strip, button, {}, strip.tabRect(index).center());
}

// ---------------------------------------------------------------------------------------------

TEST(WindowStart, ShowsTheDefaultAddressAnEmptyMemoAndTheMapPage) {
  WindowOnStandIn w;
  TForm1& form = *w.form;
  EXPECT_EQ(eDireccion(form)->text(), Q(u"Plaza España"));
  EXPECT_TRUE(mJson(form)->toPlainText().isEmpty());
  EXPECT_EQ(pcPaginas(form)->currentWidget(), tsWeb(form));
  EXPECT_EQ(pcPaginas(form)->tabText(0), QStringLiteral("Web"));
  EXPECT_EQ(pcPaginas(form)->tabText(1), QStringLiteral("JSON"));
  // A count of 1 is the title row alone.
  EXPECT_EQ(vlData(form)->RowCountWithTitles(), 1);
  EXPECT_EQ(vlData(form)->Cells(0, 0), QStringLiteral("Calve"));
  EXPECT_EQ(vlData(form)->Cells(1, 0), QStringLiteral("Valor"));
  EXPECT_EQ(tsPlaces(form)->count(), 0);
  EXPECT_EQ(tsPlaces(form)->TabIndex(), -1);
  EXPECT_EQ(tsPlaces(form)->Hint(), QStringLiteral("coorenadas no definidas"));

  // Centre and Markers read the map page, so nothing about the map can be checked before it has
  // loaded; the checks above do not depend on it.
  ASSERT_TRUE(apptest::WaitForMap(form));
  const apptest::MapView view = Centre(form);
  EXPECT_EQ(view.lat, 0);
  EXPECT_EQ(view.lng, 0);
  EXPECT_EQ(view.zoom, 8);
  EXPECT_TRUE(Markers(form).empty());
  // The page is no local file, and the map script was asked for as the page names it.
  EXPECT_EQ(form.MapPage()->url().scheme(), QStringLiteral("http"));
  // No key parameter is in the expected target; the test with a missing map script covers a window
  // that is given a key.
  const std::vector<std::string> targets = w.server->RequestTargets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/maps/api/js?sensor=false"), targets.end());
}

TEST(WindowStart, FollowsTheWindowDescription) {
  WindowOnStandIn w;
  TForm1& form = *w.form;
  // Sizes and positions are settled only once the window is on screen, so the geometry checks wait
  // for that.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
  EXPECT_EQ(form.size(), QSize(797, 543));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(187, 219, 255));
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(Label1(form)->text(), Q(u"Dirección"));
  EXPECT_EQ(bSearch(form)->text(), QStringLiteral("Buscar"));

  struct Box {
    QWidget* widget;
    QRect geometry;  // in the window's client area
  };
  // The parts tile the client area without overlap. From top to bottom 81 + 422 + 21 + 19 = 543;
  // across the middle 568 for the pages, 3 for the splitter handle and 226 for the list make 797.
  const Box boxes[] = {
      {Panel1(form), QRect(0, 0, 797, 81)},      {eDireccion(form), QRect(8, 24, 781, 21)},
      {bSearch(form), QRect(8, 51, 75, 25)},     {Panel2(form), QRect(0, 81, 797, 422)},
      {pcPaginas(form), QRect(0, 81, 568, 422)}, {vlData(form), QRect(571, 81, 226, 422)},
      {tsPlaces(form), QRect(0, 503, 797, 21)},  {StatusBar1(form), QRect(0, 524, 797, 19)},
  };
  for (const Box& b : boxes) {
    // A widget's own position is relative to its parent, so nested ones are mapped to the form
    // before the comparison.
    const QRect got(b.widget->mapTo(&form, QPoint(0, 0)), b.widget->size());
    EXPECT_EQ(got, b.geometry) << b.widget->objectName().toStdString();
  }
  EXPECT_EQ(Label1(form)->pos(), QPoint(8, 8));
  EXPECT_EQ(Splitter1(form)->handleWidth(), 3);
  EXPECT_EQ(vlData(form)->columnWidth(0), 131);
  // The value column has no fixed width of its own: it takes what the key column leaves of the
  // viewport.
  EXPECT_EQ(vlData(form)->columnWidth(0) + vlData(form)->columnWidth(1),
            vlData(form)->viewport()->width());
  // Monospaced as the user sees it: fontconfig's fixed-pitch flag is wrong for some faces.
  const QFontInfo memoFont(mJson(form)->font());
  const QFontMetrics memoMetrics(mJson(form)->font());
  EXPECT_EQ(memoMetrics.horizontalAdvance(QStringLiteral("iii")),
            memoMetrics.horizontalAdvance(QStringLiteral("MMM")))
      << memoFont.family().toStdString();
  EXPECT_EQ(memoFont.pixelSize(), 13);
  EXPECT_TRUE(mJson(form)->isReadOnly());

  // Wider: the address field and the map page stretch, the list keeps its width.
  form.resize(997, 643);
  // Layouts follow a resize through posted events, so these must run before any width is read.
  QApplication::processEvents();
  // The window grew by 200: 781 + 200 = 981 here and 568 + 200 = 768 for the pages, while the list
  // stays at 226.
  EXPECT_EQ(eDireccion(form)->width(), 981);
  EXPECT_EQ(vlData(form)->width(), 226);
  EXPECT_EQ(pcPaginas(form)->width(), 768);
  EXPECT_EQ(tsPlaces(form)->height(), 21);
  // Dragging the splitter: the value column still fills the list.
  Splitter1(form)->setSizes({568, 426});
  // The sizes set add up to 994, which is 997 less the 3 of the handle. The list grows from 226 to
  // 426, and the key column must still be 131 afterwards.
  QApplication::processEvents();
  EXPECT_EQ(vlData(form)->columnWidth(0), 131);
  EXPECT_EQ(vlData(form)->columnWidth(0) + vlData(form)->columnWidth(1),
            vlData(form)->viewport()->width());
}

// ---------------------------------------------------------------------------------------------

class WindowSearch : public ::testing::Test {
 public:
  // Starts the window and its browser page once for the whole suite. Whether the map came up is
  // kept in ready, so that SetUp can fail each test with a clear message.
  static void SetUpTestSuite() {
    window = new WindowOnStandIn();
    ready = apptest::WaitForMap(*window->form);
  }
  // Deleting here ends the window inside RUN_ALL_TESTS, while the QApplication made in main still
  // exists; a widget must not outlive it.
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

 protected:
  void SetUp() override {
    // Stops the test body from running on a page without a map, where every script check would
    // fail for the same reason.
    ASSERT_TRUE(ready) << "the map page did not load";
    // The separator is global to the process, so each test begins with the point whatever ran
    // before.
    rtl::SetDecimalSeparator(u'.');
  }
  // Runs after a failed assertion too, so a test may set the comma and return early without
  // passing it on to other suites.
  void TearDown() override { rtl::SetDecimalSeparator(u'.'); }

  TForm1& Form() { return *window->form; }

  // Brings the shared window to a known state: three places, three tabs, no error. Its
  // ErrorCatcher ends with the call, so a test that creates its own afterwards starts with no
  // messages from this search.
  void SearchGranVia() {
    ErrorCatcher errors;
    Search(Form(), QStringLiteral("Gran Via"));
    ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
    ASSERT_EQ(tsPlaces(Form())->count(), 3);
  }

  // Static because the framework makes a new fixture object for each test, while the window has to
  // last through all of them.
  static WindowOnStandIn* window;
  static bool ready;
};

WindowOnStandIn* WindowSearch::window = nullptr;
bool WindowSearch::ready = false;

TEST_F(WindowSearch, ThreePlacesGiveThreeTabsAndMarkersCentredOnTheFirst) {
  ErrorCatcher errors;
  Search(Form(), QStringLiteral("Gran Via"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();

  // Asserted, not just expected, as the loop below reads three tabs by index.
  ASSERT_EQ(tsPlaces(Form())->count(), 3);
  // Tabs are numbered from 1 for the user: index 0 reads "Resultado 1".
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tsPlaces(Form())->tabText(i), QStringLiteral("Resultado %1").arg(i + 1));
  }
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);
  ExpectMarkersAre(Form(), {&kGranVia[0], &kGranVia[1], &kGranVia[2]});
  ExpectCentredOn(Form(), kGranVia[0]);
  EXPECT_EQ(tsPlaces(Form())->Hint(), QString::fromLatin1(kGranVia[0].hint));
  // The tool tip carries the same two lines as the hint, but parted by a line feed where the hint
  // has a carriage return.
  EXPECT_EQ(tsPlaces(Form())->toolTip(), QStringLiteral("Latitud=40.42003\nLongitud=-3.70585"));

  // The memo holds the answer line by line, the list the summary.
  QStringList answer;
  // The expected memo text is built from the lines the session holds, so this compares the view
  // with the data behind it.
  for (const rtl::UString& line : Form().Session().GeoCode().Data().Items()) {
    answer << QString::fromStdU16String(line);
  }
  // Every line ends with a break, the last one too: lines a and b give "a\nb\n".
  EXPECT_EQ(mJson(Form())->toPlainText(), answer.join(u'\n') + u'\n');
  EXPECT_TRUE(mJson(Form())->toPlainText().contains(QStringLiteral("\"status\" : \"OK\"")));
  const QStringList rows = Rows(*vlData(Form()));
  // Detail rows follow these three, so only a minimum is asked for; it also guards the indexing
  // below.
  ASSERT_GE(rows.size(), 3);
  EXPECT_EQ(rows[0], Q(u"Dirección buscada=Gran Via"));
  EXPECT_EQ(rows[1], QStringLiteral("Resultado consulta=OK"));
  EXPECT_EQ(rows[2], QStringLiteral("Resultado=1"));
  EXPECT_EQ(pcPaginas(Form())->currentWidget(), tsWeb(Form()));
}

TEST_F(WindowSearch, ResultadoValueCellSelectsItsPlaceKeyCellDoesNothing) {
  SearchGranVia();
  ui::ValueList& list = *vlData(Form());
  // The value of a "Resultado" row is the place's number counted from 1, so the row with value 2
  // belongs to tab index 1.
  const int row2 = RowOf(list, QStringLiteral("Resultado"), QStringLiteral("2"));
  const int row3 = RowOf(list, QStringLiteral("Resultado"), QStringLiteral("3"));
  // Rules out both -1, not found, and 0, the title row.
  ASSERT_GT(row2, 0);
  ASSERT_GT(row3, 0);
  ErrorCatcher errors;

  // The first place is still selected after the search, so a reaction to the key column would show
  // as a move to the second.
  ClickCell(list, 0, row2);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);
  ExpectCentredOn(Form(), kGranVia[0]);

  ClickCell(list, 1, row2);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 1);
  ExpectCentredOn(Form(), kGranVia[1]);
  EXPECT_EQ(tsPlaces(Form())->Hint(), QString::fromLatin1(kGranVia[1].hint));

  // The place already chosen, or a row of another key: the map stays where the user put it.
  apptest::Eval(*Form().MapPage(), QStringLiteral("map.panTo(new google.maps.LatLng(1, 2))"));
  // The centre was just moved to 1, 2, which is none of the places, so any recentring by the next
  // three clicks would be seen.
  ClickCell(list, 1, row2);
  // This key begins with the same word as the place rows; only a match on the whole key keeps it
  // from selecting anything.
  ClickCell(list, 1, RowOf(list, QStringLiteral("Resultado consulta"), QStringLiteral("OK")));
  ClickCell(list, 1, row3 + 4);  // a detail row of place 3
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 1);
  EXPECT_DOUBLE_EQ(Centre(Form()).lat, 1);
  EXPECT_DOUBLE_EQ(Centre(Form()).lng, 2);

  // After the clicks without effect, a click on another place's value cell must still select and
  // centre it.
  ClickCell(list, 1, row3);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 2);
  ExpectCentredOn(Form(), kGranVia[2]);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
}

TEST_F(WindowSearch, TabClickCentresOnItsPlaceAndKeepsTheZoom) {
  SearchGranVia();
  ErrorCatcher errors;
  // Set to a level other than the starting 8, so that a click which resets the zoom would be
  // noticed.
  apptest::Eval(*Form().MapPage(), QStringLiteral("map.setZoom(12)"));

  // A right click on another tab must leave the first one selected.
  ClickTab(*tsPlaces(Form()), 2, Qt::RightButton);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);

  ClickTab(*tsPlaces(Form()), 2);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 2);
  ExpectCentredOn(Form(), kGranVia[2]);
  EXPECT_EQ(Centre(Form()).zoom, 12);
  EXPECT_EQ(tsPlaces(Form())->Hint(), QString::fromLatin1(kGranVia[2].hint));

  apptest::Eval(*Form().MapPage(), QStringLiteral("map.panTo(new google.maps.LatLng(1, 2))"));
  ClickTab(*tsPlaces(Form()), 2);  // already selected
  // Clicking the selected tab is no change of tab, so the centre stays where the script put it.
  EXPECT_DOUBLE_EQ(Centre(Form()).lat, 1);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  // The window is shared by the suite, so the starting zoom is put back for the tests that follow.
  apptest::Eval(*Form().MapPage(), QStringLiteral("map.setZoom(8)"));
}

TEST_F(WindowSearch, AnswerWithoutPlacesLeavesNoTabsNoMarkersAndNoError) {
  struct Case {
    const char* address;
    const char* status;
  };
  // Both are well-formed answers that hold no place. Their status belongs in the list and the memo
  // and is not reported as an error.
  for (const Case c : {Case{"Nowhere", "ZERO_RESULTS"}, Case{"denied", "REQUEST_DENIED"}}) {
    SCOPED_TRACE(c.address);
    // Fills every view first, in each round, so that the empty ones below prove clearing and not
    // just a fresh window.
    SearchGranVia();
    ErrorCatcher errors;
    Search(Form(), QString::fromLatin1(c.address));
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
    EXPECT_TRUE(mJson(Form())->toPlainText().contains(QString::fromLatin1(c.status)));
    // The whole list is compared: the two summary rows and no "Resultado" row.
    EXPECT_EQ(Rows(*vlData(Form())),
              QStringList({Q(u"Dirección buscada=") + QString::fromLatin1(c.address),
                           QStringLiteral("Resultado consulta=") + QString::fromLatin1(c.status)}));
    EXPECT_EQ(tsPlaces(Form())->count(), 0);
    EXPECT_EQ(tsPlaces(Form())->TabIndex(), -1);
    EXPECT_TRUE(Markers(Form()).empty());
    // Only a tab change replaces the hint.
    EXPECT_EQ(tsPlaces(Form())->Hint(), QString::fromLatin1(kGranVia[0].hint));
  }
}

TEST_F(WindowSearch, FailedFetchKeepsThePreviousViewsAndShowsTheStatusLine) {
  SearchGranVia();
  // Memo and rows are copied before the failing search, to be compared with what is on screen
  // after it.
  const QString memo = mJson(Form())->toPlainText();
  const QStringList rows = Rows(*vlData(Form()));

  ErrorCatcher errors;
  Search(Form(), QStringLiteral("fault:404"));
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].contains(QStringLiteral("404 Not Found")))
      << errors.Messages()[0].toStdString();
  // The tabs go even though the fetch fails, while memo, list and markers keep the last good
  // answer.
  EXPECT_EQ(tsPlaces(Form())->count(), 0);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), -1);
  EXPECT_EQ(mJson(Form())->toPlainText(), memo);
  EXPECT_EQ(Rows(*vlData(Form())), rows);
  ExpectMarkersAre(Form(), {&kGranVia[0], &kGranVia[1], &kGranVia[2]});

  // The window stays usable.
  errors.Clear();
  // A full search must work again at once, with three new tabs and the first selected.
  SearchGranVia();
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);
}

// Nothing is asked, and nothing of the last answer stays on any view: markers left beside no
// tabs would belong to no place.
TEST_F(WindowSearch, EmptyAddressEmptiesEveryViewAndAsksNothing) {
  SearchGranVia();
  // The server's count of requests is taken before the search; an equal count afterwards shows
  // that the service was not called.
  const size_t asked = window->server->RequestTargets().size();
  ErrorCatcher errors;
  Search(Form(), QString());
  EXPECT_TRUE(errors.Messages().isEmpty());
  EXPECT_EQ(window->server->RequestTargets().size(), asked);
  EXPECT_EQ(tsPlaces(Form())->count(), 0);
  EXPECT_TRUE(mJson(Form())->toPlainText().isEmpty());
  EXPECT_EQ(vlData(Form())->RowCountWithTitles(), 1);
  EXPECT_TRUE(Markers(Form()).empty());
}

TEST_F(WindowSearch, SinglePlaceReachesTheMapUnchanged) {
  // The title holds double quotes, a backslash, a line break and accented letters, which would end
  // or alter a script string unless they were escaped on the way to the map.
  const Place comillas{u"Rúa \"Ñandú\" 1\\B\nCoruña", 43.36234, -8.41154,
                       "Latitud=43.36234\rLongitud=-8.41154"};
  // Zero for both coordinates is a real position and must give a marker, a centre and a hint like
  // any other. The address is null as its title is checked only against the session.
  const Place origen{nullptr, 0, 0, "Latitud=0.00000\rLongitud=0.00000"};
  struct Case {
    const char* address;
    const Place* place;
  };
  for (const Case c : {Case{"comillas", &comillas}, Case{"origen", &origen}}) {
    SCOPED_TRACE(c.address);
    SearchGranVia();  // whose markers must all go
    ErrorCatcher errors;
    Search(Form(), QString::fromLatin1(c.address));
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
    // Guards the access to the first place of the list below.
    ASSERT_EQ(Form().Session().GeoCode().Count(), 1);
    const std::vector<apptest::MarkerInfo> markers = Markers(Form());
    ASSERT_EQ(markers.size(), 1u);
    const QString title =
        QString::fromStdU16String(Form().Session().GeoCode().GeoList()[0]->GeoFormatedAddr());
    // The marker must carry what the session parsed; where a fixed address is known, the next
    // check also ties that to the expected text.
    EXPECT_EQ(markers[0].title, title);
    if (c.place->address != nullptr) {
      EXPECT_EQ(markers[0].title, Q(c.place->address));
    }
    EXPECT_DOUBLE_EQ(markers[0].lat, c.place->lat);
    EXPECT_DOUBLE_EQ(markers[0].lng, c.place->lng);
    ExpectCentredOn(Form(), *c.place);
    EXPECT_EQ(tsPlaces(Form())->Hint(), QString::fromLatin1(c.place->hint));
  }
}

TEST_F(WindowSearch, CommaSeparatorForTheHintPointsForTheMap) {
  // The hint follows the user's separator, but script text must not: 40,42003 and -3,70585 written
  // into a call would be read as four arguments instead of two.
  rtl::SetDecimalSeparator(u',');
  ErrorCatcher errors;
  Search(Form(), QStringLiteral("Gran Via"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_EQ(tsPlaces(Form())->Hint(), QStringLiteral("Latitud=40,42003\rLongitud=-3,70585"));
  ExpectMarkersAre(Form(), {&kGranVia[0], &kGranVia[1], &kGranVia[2]});
  ExpectCentredOn(Form(), kGranVia[0]);
  // Whatever the search does to get points into the script, the global separator must be the comma
  // again when it returns.
  EXPECT_EQ(rtl::DecimalSeparator(), u',');

  // A tab click centres the map without a new search, so the same rule is checked again on that
  // path.
  ClickTab(*tsPlaces(Form()), 1);
  EXPECT_EQ(tsPlaces(Form())->Hint(), QStringLiteral("Latitud=41,38506\rLongitud=2,17340"));
  ExpectCentredOn(Form(), kGranVia[1]);
  EXPECT_EQ(rtl::DecimalSeparator(), u',');
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
}

// ---------------------------------------------------------------------------------------------

TEST(WindowMapFailure, MissingMapScriptIsShownAsAnErrorWithoutTheKey) {
  // The ampersand is there on purpose: unencoded it would end the parameter, so the request below
  // must show it as %26.
  const char* key = "s3cr3t&key";
  // The first argument becomes a path prefix of the script request, as the expected target below
  // shows; the script is not found there.
  WindowOnStandIn w("/missing", key);
  TForm1& form = *w.form;
  // Waits for the page only. The map can never be drawn without its script, so waiting for it
  // would not succeed.
  ASSERT_TRUE(apptest::WaitForLoad(form));
  rtl::SetDecimalSeparator(u',');

  ErrorCatcher errors;
  Search(form, QStringLiteral("Gran Via"));
  // One message for the whole search: the first failing script call ends it, with no further error
  // for the other places.
  ASSERT_EQ(errors.Messages().size(), 1);
  const QString message = errors.Messages()[0];
  // The message names the page function that failed and the object it lacked.
  EXPECT_TRUE(message.contains(QStringLiteral("MakeMarker"))) << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("google"))) << message.toStdString();
  // What came before the failing call shows the new answer; the separator is the user's again.
  EXPECT_EQ(Rows(*vlData(form)).value(0), Q(u"Dirección buscada=Gran Via"));
  // One tab for three places: a place's tab is added before its marker is made, and the failure on
  // the first marker stops the rest.
  EXPECT_EQ(tsPlaces(form)->count(), 1);
  EXPECT_EQ(rtl::DecimalSeparator(), u',');
  // This is a plain test without the fixture's TearDown, so the global separator is put back by
  // hand.
  rtl::SetDecimalSeparator(u'.');

  // The key went to the map script host, encoded, and nowhere into the window.
  const std::vector<std::string> targets = w.server->RequestTargets();
  EXPECT_NE(std::find(targets.begin(), targets.end(),
                      "/missing/maps/api/js?sensor=false&key=s3cr3t%26key"),
            targets.end());
  // The user can see or copy these texts, so none of them may hold the key, the error message
  // included.
  for (const QString& text : {message, form.windowTitle(), mJson(form)->toPlainText(),
                              Rows(*vlData(form)).join(u'\n'), tsPlaces(form)->Hint()}) {
    EXPECT_FALSE(text.contains(QLatin1String("s3cr3t"))) << text.toStdString();
  }

  // Still usable: a search without places needs only the page's own script.
  errors.Clear();
  Search(form, QStringLiteral("Nowhere"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_EQ(tsPlaces(form)->count(), 0);
}

TEST(WindowMapFailure, CallBeforeTheMapScriptHasLoadedIsShownAsAnError) {
  // A map host that takes the request for the script and never answers it.
  QTcpServer silentHost;
  // No port is given, so the system picks a free one; it is read back further down for the map
  // address.
  ASSERT_TRUE(silentHost.listen(QHostAddress::LocalHost));
  // Owns the accepted sockets and keeps them open. Closing one would make the script load fail,
  // not stay pending, which is the state this test needs.
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silentHost, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silentHost.nextPendingConnection()) held.emplace_back(s);
  });
  standin::StandInServer service(apptest::FixtureDir(), apptest::WwwDir());
  service.Start();
  // Both addresses are put into the environment before the form is created below.
  apptest::SetEnv("GEODEMO_SERVICE_URL", service.BaseUrl().c_str());
  const std::string mapsUrl = "http://127.0.0.1:" + std::to_string(silentHost.serverPort());
  apptest::SetEnv("GEODEMO_MAPS_URL", mapsUrl.c_str());
  {
    // The inner scope destroys the form while the connections are still held, so the script stays
    // pending for its whole life.
    TForm1 form;
    form.show();
    // Once a connection has arrived the page is known to be waiting for the script. The limit of
    // 60 seconds leaves time for the browser engine to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.empty(); }, 60000));

    ErrorCatcher errors;
    Search(form, QStringLiteral("Gran Via"));
    ASSERT_EQ(errors.Messages().size(), 1);
    // Clearing the old markers is the first script call of a search, so that is the one that fails
    // here, not the making of a marker as with a missing script.
    EXPECT_TRUE(errors.Messages()[0].contains(QStringLiteral("DeleteMarkers")))
        << errors.Messages()[0].toStdString();
    EXPECT_FALSE(mJson(form)->toPlainText().isEmpty());  // shown before the first script call
    // List and tabs are filled only after that first script call, so both are still empty although
    // the memo already shows the answer.
    EXPECT_EQ(vlData(form)->RowCountWithTitles(), 1);
    EXPECT_EQ(tsPlaces(form)->count(), 0);
  }
  held.clear();
}

// ---------------------------------------------------------------------------------------------

class StatusBarTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window = new WindowOnStandIn();
    // These tests need the window on screen but not its map, so they do not wait for the page.
    exposed = QTest::qWaitForWindowExposed(window->form.get());
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

 protected:
  void SetUp() override { ASSERT_TRUE(exposed); }
  TForm1& Form() { return *window->form; }
  ui::StatusBar& Bar() { return *StatusBar1(*window->form); }
  static WindowOnStandIn* window;
  static bool exposed;
};

WindowOnStandIn* StatusBarTest::window = nullptr;
bool StatusBarTest::exposed = false;

TEST_F(StatusBarTest, HitTestFollowsThePanelEdges) {
  // The points in the table hold for a bar of exactly this size, so the size is checked first.
  ASSERT_EQ(Bar().width(), 797);
  ASSERT_EQ(Bar().height(), 19);
  struct Case {
    int x, y, panel;
  };
  // The panels begin at x 0, 170 and 270 and each ends one pixel before the next: 169 is still
  // panel 0, 170 is panel 1. Vertically 2 to 18 count, so 1 and 19 give -1, as do x -1 and x 797.
  const Case cases[] = {
      {0, 2, 0},    {169, 10, 0},  {170, 10, 1},  {269, 18, 1}, {270, 2, 2},
      {796, 18, 2}, {797, 10, -1}, {100, 19, -1}, {-1, 10, -1}, {100, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::StatusBarPanelAt(Bar(), c.x, c.y), c.panel) << c.x << "," << c.y;
  }
  // Wider: the last panel grows, the others keep their edges.
  Form().resize(1000, 543);
  QApplication::processEvents();
  // In a bar 1000 wide, 999 is the last pixel, and it now belongs to the last panel.
  EXPECT_EQ(ui::StatusBarPanelAt(Bar(), 999, 10), 2);
  EXPECT_EQ(ui::StatusBarPanelAt(Bar(), 269, 10), 1);
  EXPECT_EQ(ui::StatusBarPanelAt(Bar(), 270, 10), 2);
  // Goes back to the described size, as the window is shared with the tests that follow.
  Form().resize(797, 543);
  QApplication::processEvents();
}

TEST_F(StatusBarTest, PanelsShowTheirTextsAndTheLinkIsBlue) {
  ASSERT_EQ(Bar().PanelCount(), 3);
  EXPECT_EQ(Bar().Panel(0).text, QStringLiteral("Demo uso API de Google Maps"));
  EXPECT_EQ(Bar().Panel(1).text, QString::fromUtf8(ui::kMakerSiteName));
  // The panel shows a bare name without a scheme; the address that is opened is held apart from
  // it, in kMakerUrl.
  EXPECT_FALSE(Bar().Panel(1).text.contains(QStringLiteral("://")));
  EXPECT_FALSE(Bar().Panel(2).text.isEmpty());

  // Converted to a fixed pixel format so that colours read the same whatever format the grab came
  // in.
  const QImage image = Bar().grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The image is in device pixels but panel rectangles are in logical ones: with a ratio of 2, x
  // 170 is found at 340.
  const qreal ratio = image.devicePixelRatio();
  // Text is drawn smoothed, so count the pixels whose colour is clearly blue.
  auto bluePixels = [&](int panel) {
    const QRect r = Bar().PanelRect(panel);
    int n = 0;
    for (int y = qRound(r.top() * ratio); y <= qRound(r.bottom() * ratio); ++y) {
      for (int x = qRound(r.left() * ratio); x <= qRound(r.right() * ratio); ++x) {
        const QRgb p = image.pixel(x, y);
        // Blue must exceed the stronger of red and green by more than 100. Pure blue gives 255 and
        // counts; any grey gives 0 and does not, so black text and the background stay out.
        n += qBlue(p) - std::max(qRed(p), qGreen(p)) > 100 ? 1 : 0;
      }
    }
    return n;
  };
  // More than a few pixels are asked for, so that the link's text, not a stray dot, has to be
  // blue.
  EXPECT_GT(bluePixels(1), 10);
  EXPECT_EQ(bluePixels(0), 0);
  EXPECT_EQ(bluePixels(2), 0);
  // The link's background is the bar's own.
  const QRect link = Bar().PanelRect(1);
  EXPECT_EQ(
      QColor(image.pixel(qRound((link.right() - 2) * ratio), qRound((link.bottom() - 1) * ratio))),
      Bar().palette().color(QPalette::Button));
}

TEST_F(StatusBarTest, PointerTurnsIntoAHandOverTheLink) {
  struct Step {
    int x;
    Qt::CursorShape shape;
  };
  // The steps enter and leave the link from both sides, so the arrow has to come back too, and
  // 269, 170 and 169 test its edges to the pixel.
  for (const Step s : {Step{50, Qt::ArrowCursor}, Step{200, Qt::PointingHandCursor},
                       Step{400, Qt::ArrowCursor}, Step{269, Qt::PointingHandCursor},
                       Step{170, Qt::PointingHandCursor}, Step{169, Qt::ArrowCursor}}) {
    QTest::mouseMove(&Bar(), QPoint(s.x, 10));
    EXPECT_EQ(Bar().cursor().shape(), s.shape) << s.x;
  }
}

TEST_F(StatusBarTest, LeftReleaseOverTheLinkOpensTheMakersAddressOnce) {
  // Catches what would be opened under the address's scheme, so it can be counted and compared.
  apptest::UrlCatcher browser(QUrl(QString::fromUtf8(ui::kMakerUrl)).scheme());
  // x 200 lies in the link panel, which runs from 170 to 269, so these two clicks fail on the
  // button alone; the left clicks at 50 and 400 fail on the place.
  QTest::mouseClick(&Bar(), Qt::RightButton, {}, QPoint(200, 10));
  QTest::mouseClick(&Bar(), Qt::MiddleButton, {}, QPoint(200, 10));
  QTest::mouseClick(&Bar(), Qt::LeftButton, {}, QPoint(50, 10));
  QTest::mouseClick(&Bar(), Qt::LeftButton, {}, QPoint(400, 10));
  EXPECT_TRUE(browser.opened.isEmpty());

  QTest::mouseClick(&Bar(), Qt::LeftButton, {}, QPoint(200, 10));
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0], QUrl(QString::fromUtf8(ui::kMakerUrl)));

  // Only where the button goes up counts.
  browser.opened.clear();
  // Pressed outside and released over the link: it opens. The opposite order, below, must not.
  QTest::mousePress(&Bar(), Qt::LeftButton, {}, QPoint(50, 10));
  QTest::mouseRelease(&Bar(), Qt::LeftButton, {}, QPoint(200, 10));
  EXPECT_EQ(browser.opened.size(), 1);
  browser.opened.clear();
  QTest::mousePress(&Bar(), Qt::LeftButton, {}, QPoint(200, 10));
  QTest::mouseRelease(&Bar(), Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_TRUE(browser.opened.isEmpty());
}

}  // namespace
