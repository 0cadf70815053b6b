// What the window offers beside the core: the address history, the keyboard, the "Detalles"
// page, copying a place and exporting the places of an answer.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <memory>
#include <set>

#include "FormControls.h"
#include "app/PlaceCopy.h"
#include "app/PlainText.h"
#include "app/SearchHistory.h"
#include "app/Unit1.h"
#include "app/dialogs/ExportDialog.h"
#include "app/dialogs/ShortcutList.h"
#include "app/widgets/DetailsPage.h"
#include "json/uVxJSON.h"
#include "rtl/NumberFormat.h"
#include "tests/app/AppTestSupport.h"
#include "tools/standin/StandInServer.h"

namespace {

struct Window : apptest::WindowOnStandIn {
  // The base part is complete before this body runs, so Ready can use form. A constructor cannot
  // hold an ASSERT, so the result is kept in ready for the test to assert.
  Window() { ready = Ready(); }
  // A new window on the same service, as after a restart.
  void Open() {
    // The new form is built before the assignment frees the old one. A test that imitates a
    // restart therefore resets form first, so that the two never exist together.
    form = std::make_unique<TForm1>();
    form->show();
    ready = Ready();
  }
  // The map comes first; if it does not load, the wait for the active window is skipped. Focus and
  // shortcuts need an active window.
  bool Ready() { return apptest::WaitForMap(*form) && QTest::qWaitForWindowActive(form.get()); }
  void Search(const QString& address) {
    // Created before the search, so that it is in place when a message appears.
    apptest::ErrorCatcher errors;
    apptest::Search(*form, address);
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  }
  bool ready = false;
};

// ---------------------------------------------------------------------------------------------

TEST(SearchHistory, KeptAcrossARestartOfTheWindowQueriesOnly) {
  Window w;
  ASSERT_TRUE(w.ready);
  // The history is stored outside the window, so entries from earlier runs or tests would
  // otherwise show up in the lists below.
  w.form->History()->Clear();
  // After two searches "comillas" leads. The third moves "Gran Via" back to the front instead of
  // adding it twice, which leaves two entries.
  w.Search(QStringLiteral("Gran Via"));
  w.Search(QStringLiteral("comillas"));
  w.Search(QStringLiteral("Gran Via"));  // once, first again
  w.Search(QString());                   // nothing searched, nothing kept
  EXPECT_EQ(w.form->History()->Entries(),
            QStringList({QStringLiteral("Gran Via"), QStringLiteral("comillas")}));

  // Closed and opened again: the same list, offered by the field's completion.
  w.form.reset();
  w.Open();
  ASSERT_TRUE(w.ready);
  EXPECT_EQ(w.form->History()->Entries(),
            QStringList({QStringLiteral("Gran Via"), QStringLiteral("comillas")}));
  QCompleter* completer = eDireccion(*w.form)->completer();
  ASSERT_NE(completer, nullptr);
  // The prefix is in lower case and still finds "Gran Via", so the completion ignores case.
  completer->setCompletionPrefix(QStringLiteral("gran"));
  EXPECT_EQ(completer->currentCompletion(), QStringLiteral("Gran Via"));

  // What is stored is the queries and nothing of the answers.
  QSettings settings;
  // Brings pending changes to the file, which is then read raw, so that text stored under other
  // keys would be noticed too.
  settings.sync();
  QFile file(settings.fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
  const QString stored = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(stored.contains(QStringLiteral("comillas")));
  for (const char* answerText : {"Madrid", "Coru", "40.42", "OK", "Resultado"}) {
    EXPECT_FALSE(stored.contains(QString::fromLatin1(answerText))) << answerText;
  }

  // "Borrar historial" in the field's menu forgets them, stored ones included.
  const bool menuSeen = apptest::WithModal<QMenu>(
      [&] {
        // The event carries the point twice, in the field's own coordinates and on the screen.
        // sendEvent does not take ownership, so the event can live on the stack.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                                eDireccion(*w.form)->mapToGlobal(QPoint(20, 10)));
        QApplication::sendEvent(eDireccion(*w.form), &event);
      },
      [](QMenu& menu) {
        for (QAction* a : menu.actions()) {
          // Found by its text, because the field's menu has other entries and its position is not
          // fixed here.
          if (a->text() == QStringLiteral("Borrar historial")) a->trigger();
        }
        menu.close();
      });
  EXPECT_TRUE(menuSeen);
  EXPECT_TRUE(w.form->History()->Entries().isEmpty());
  // A second restart shows that the entries are gone from the settings as well, not just from the
  // open window.
  w.form.reset();
  w.Open();
  EXPECT_TRUE(w.form->History()->Entries().isEmpty());
}

TEST(SearchHistory, KeepsTheLatestFifty) {
  ui::SearchHistory history;
  history.Clear();
  // Sixty entries go in, newest first, and fifty stay: 60 down to 11.
  for (int i = 1; i <= 60; ++i) history.Add(QStringLiteral("calle %1").arg(i));
  // Blank text is not kept; if it were, it would stand in front of "calle 60" and push out "calle
  // 11".
  history.Add(QStringLiteral("  "));
  ASSERT_EQ(history.Entries().size(), ui::SearchHistory::kMaxEntries);
  EXPECT_EQ(history.Entries().front(), QStringLiteral("calle 60"));
  EXPECT_EQ(history.Entries().back(), QStringLiteral("calle 11"));
  // Read while the first object is still alive, so the entries must be stored as they are added
  // and not when the object is destroyed.
  const ui::SearchHistory reread;
  EXPECT_EQ(reread.Entries(), history.Entries());
  // Leaves no entries in the settings for the tests that follow.
  history.Clear();
}

// ---------------------------------------------------------------------------------------------

class WindowExtras : public ::testing::Test {
 public:
  // Runs once before the first test of the suite. Tests must not rely on an untouched form: tabs,
  // address and results stay as the previous test left them.
  static void SetUpTestSuite() { window = new Window(); }
  static void TearDownTestSuite() {
    delete window;
    // The suite can be set up again when tests are repeated, so no pointer to the deleted window
    // stays behind.
    window = nullptr;
  }

 protected:
  void SetUp() override {
    // A fatal failure here skips the body of the test, so no test works on a window that did not
    // come up.
    ASSERT_TRUE(window->ready);
    rtl::SetDecimalSeparator(u'.');
  }
  // Runs even when an ASSERT leaves a test early, so a comma set by that test does not reach the
  // next one.
  void TearDown() override { rtl::SetDecimalSeparator(u'.'); }
  TForm1& Form() { return *window->form; }
  static Window* window;
};

Window* WindowExtras::window = nullptr;

TEST_F(WindowExtras, KeyboardSearchesFocusesAndSelectsTabs) {
  // Another test may have opened a window of its own, and focus is only given in the active one.
  Form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  eDireccion(Form())->setFocus();
  eDireccion(Form())->setText(QStringLiteral("Gran Via"));
  QTest::keyClick(eDireccion(Form()), Qt::Key_Return);
  // Read right after the key, so the search has to be finished when keyClick returns.
  ASSERT_EQ(tsPlaces(Form())->count(), 3);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);

  // The focus is taken away first; otherwise Ctrl+L would pass without doing anything.
  bSearch(Form())->setFocus();
  QTest::keyClick(&Form(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), eDireccion(Form()));
  EXPECT_EQ(eDireccion(Form())->selectedText(), QStringLiteral("Gran Via"));

  bSearch(Form())->setFocus();
  // Keys count from one and tabs from zero: Ctrl+3 gives index 2, the last of three. Ctrl+9 has no
  // tab and must leave the selection alone.
  QTest::keyClick(&Form(), Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 2);
  QTest::keyClick(&Form(), Qt::Key_9, Qt::ControlModifier);  // no such tab
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 2);
  QTest::keyClick(&Form(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);

  // F1: every shortcut, keys and descriptions in two columns that line up.
  QStringList keys;
  QStringList lines;
  const bool seen =
      apptest::WithModal<QDialog>([&] { QTest::keyClick(&Form(), Qt::Key_F1); },
                                  [&](QDialog& box) {
                                    EXPECT_EQ(box.objectName(), QStringLiteral("shortcutHelp"));
                                    auto* grid = box.findChild<QGridLayout*>();
                                    ASSERT_NE(grid, nullptr);
                                    // Collects the distinct left edges of the two columns. Labels
                                    // that line up share one edge, so each set must end with a
                                    // single value.
                                    std::set<int> lefts[2];
                                    for (int row = 0; row < grid->rowCount(); ++row) {
                                      QLayoutItem* keyItem = grid->itemAtPosition(row, 0);
                                      QLayoutItem* whatItem = grid->itemAtPosition(row, 1);
                                      ASSERT_TRUE(keyItem != nullptr && whatItem != nullptr) << row;
                                      auto* key = qobject_cast<QLabel*>(keyItem->widget());
                                      auto* what = qobject_cast<QLabel*>(whatItem->widget());
                                      ASSERT_TRUE(key != nullptr && what != nullptr) << row;
                                      EXPECT_EQ(key->textFormat(), Qt::PlainText);
                                      EXPECT_EQ(what->textFormat(), Qt::PlainText);
                                      // The key must end before its description begins, or long
                                      // keys would run into the text.
                                      EXPECT_LT(key->geometry().right(), what->geometry().left());
                                      lefts[0].insert(key->geometry().left());
                                      lefts[1].insert(what->geometry().left());
                                      keys << key->text();
                                      lines << key->text() + QLatin1Char('\t') + what->text();
                                    }
                                    EXPECT_EQ(lefts[0].size(), 1u);
                                    EXPECT_EQ(lefts[1].size(), 1u);
                                    // Ends the dialog, and with it the key click that opened it.
                                    box.accept();
                                  });
  ASSERT_TRUE(seen);
  // Each row was joined as key, tab, description, so the dialog must show the same rows in the
  // same order as HelpText.
  EXPECT_EQ(lines.join(u'\n'), Form().Shortcuts().HelpText());
  // Searched in the joined keys, so a row that names several keys counts for each of them.
  for (const char* key :
       {"Ctrl+L", "Ctrl+1", "Ctrl+9", "Ctrl+0", "Ctrl+C", "Esc", "F1", "Ctrl+Q", "Alt+Down"}) {
    EXPECT_TRUE(keys.join(u' ').contains(QString::fromLatin1(key)))
        << key << "\n"
        << lines.join(u'\n').toStdString();
  }
}

TEST(WindowKeys, CtrlQClosesTheWindow) {
  // A window of its own, because closing the shared one would take it from the other tests.
  Window w;
  ASSERT_TRUE(w.ready);
  bSearch(*w.form)->setFocus();
  QTest::keyClick(w.form.get(), Qt::Key_Q, Qt::ControlModifier);
  // The form still exists here, as the unique_ptr owns it; closing only hides it.
  EXPECT_FALSE(w.form->isVisible());
}

// A pasted address longer than the field takes is cut there, and the status line says so.
TEST_F(WindowExtras, AnOverlongPastedAddressIsCutAndTheStatusLineSaysSo) {
  Form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  EXPECT_EQ(eDireccion(Form())->maxLength(), ui::kMaxAddressLength);
  // An old message would be mistaken for one about the paste.
  StatusBar1(Form())->ShowMessage(QString());
  eDireccion(Form())->setFocus();
  eDireccion(Form())->clear();
  // Fits under the limit of 2000, so the text goes in whole and nothing is said.
  QGuiApplication::clipboard()->setText(QString(1500, u'a'));
  QTest::keyClick(eDireccion(Form()), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(eDireccion(Form())->text().size(), 1500);
  EXPECT_TRUE(StatusBar1(Form())->Message().isEmpty())
      << StatusBar1(Form())->Message().toStdString();

  // The cursor stands after the 1500 letters already there, so only 500 of these 5000 fit; the
  // rest is dropped and reported.
  QGuiApplication::clipboard()->setText(QString(5000, u'b'));
  QTest::keyClick(eDireccion(Form()), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(eDireccion(Form())->text(), QString(1500, u'a') + QString(500, u'b'));
  EXPECT_EQ(StatusBar1(Form())->Message(),
            QStringLiteral("Dirección cortada: admite hasta 2000 caracteres"));
  eDireccion(Form())->clear();
  StatusBar1(Form())->ShowMessage(QString());
}

TEST_F(WindowExtras, DetallesShowsTheSelectedPlacesDetailsAsPlainText) {
  EXPECT_EQ(pcPaginas(Form())->tabText(2), QStringLiteral("Detalles"));
  EXPECT_EQ(pcPaginas(Form())->widget(2), tsDetalles(Form()));

  // A place made by hand, so that the page can be checked with names and values chosen for the
  // test: known members, an unknown member, markup and a line break.
  TPlace place;
  place.Details() = {
      {u"place_id", u"ChIJgTwKgJcpQg0RaSKMYcHeNsQ"},
      {u"geometry.location_type", u"APPROXIMATE"},
      {u"partial_match", u"true"},
      {u"types", u"<b>route</b>\nforged=row"},
      {u"wheel<b>chair</b>", u"yes"},
  };
  ui::DetailsPage& page = *sgDetalles(Form());
  page.ShowPlace(&place);
  ASSERT_EQ(page.rowCount(), 5);
  ASSERT_EQ(page.columnCount(), 2);
  // Rows are named in words, the member's own name in the tip; a member the page does not
  // know keeps its name, as outside text.
  const std::pair<QString, QString> names[] = {
      {QStringLiteral("Identificador del lugar"), QStringLiteral("place_id")},
      {QStringLiteral("Tipo de ubicación"), QStringLiteral("geometry.location_type")},
      {QStringLiteral("Coincidencia parcial"), QStringLiteral("partial_match")},
      {QStringLiteral("Tipos"), QStringLiteral("types")},
      {QStringLiteral("wheel<b>chair</b>"), QStringLiteral("wheel<b>chair</b>")},
  };
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(page.item(r, 0)->text(), names[r].first);
    // Qt shows a tip that looks like markup as rich text, so the expected tip goes through
    // PlainToolTip too.
    EXPECT_EQ(page.item(r, 0)->toolTip(), ui::PlainToolTip(names[r].second));
  }
  EXPECT_EQ(page.item(0, 1)->text(), QStringLiteral("ChIJgTwKgJcpQg0RaSKMYcHeNsQ"));
  EXPECT_EQ(page.item(2, 1)->text(), QStringLiteral("true"));
  // The line break becomes U+FFFD, so the value stays on one line and cannot pass for a further
  // row. The tags stay visible as characters.
  EXPECT_EQ(page.item(3, 1)->text(), QStringLiteral("<b>route</b>\uFFFDforged=row"));
  EXPECT_FALSE(page.item(1, 1)->flags().testFlag(Qt::ItemIsEditable));
  EXPECT_EQ(page.editTriggers(), QAbstractItemView::NoEditTriggers);
  // A null place is allowed and empties the page.
  page.ShowPlace(nullptr);
  EXPECT_EQ(page.rowCount(), 0);

  // A tab change shows that tab's place; a new search empties the page.
  window->Search(QStringLiteral("Gran Via"));
  // Reads the page anew at each call, so the same function serves before and after a tab change.
  auto shown = [&] {
    std::vector<std::pair<QString, QString>> rows;
    for (int r = 0; r < page.rowCount(); ++r)
      rows.emplace_back(page.item(r, 0)->text(), page.item(r, 1)->text());
    return rows;
  };
  // Built from the session's own answer, with names put into words by RowName. The texts are
  // compared as they are, which fits details without characters that the page replaces.
  auto expected = [&](int i) {
    std::vector<std::pair<QString, QString>> rows;
    for (const TPlaceDetail& d :
         Form().Session().GeoCode().GeoList()[static_cast<size_t>(i)]->Details()) {
      rows.emplace_back(ui::DetailsPage::RowName(d.Name), QString::fromStdU16String(d.Text));
    }
    return rows;
  };
  EXPECT_EQ(shown(), expected(0));
  tsPlaces(Form())->SetTabIndex(1);
  EXPECT_EQ(shown(), expected(1));
  // Fills the page again by hand, so the search without results has rows to remove.
  page.ShowPlace(&place);
  window->Search(QStringLiteral("Nowhere"));
  EXPECT_EQ(page.rowCount(), 0);
}

TEST(PlaceCopy, TextsAlwaysUseAPoint) {
  struct Case {
    TGeoGeometry where;
    const char* coordinates;
    const char* geo;
    const char* osm;
  };
  // Five decimals, rounded and padded: 151.209296 becomes 151.20930 and 0 becomes 0.00000. The
  // plain text has a space after the comma, the geo address has none.
  const Case cases[] = {
      {{40.4165, -3.7026},
       "40.41650, -3.70260",
       "geo:40.41650,-3.70260",
       "https://www.openstreetmap.org/?mlat=40.41650&mlon=-3.70260#map=17/40.41650/-3.70260"},
      {{0, 0},
       "0.00000, 0.00000",
       "geo:0.00000,0.00000",
       "https://www.openstreetmap.org/?mlat=0.00000&mlon=0.00000#map=17/0.00000/0.00000"},
      {{-33.868820, 151.209296},
       "-33.86882, 151.20930",
       "geo:-33.86882,151.20930",
       "https://www.openstreetmap.org/?mlat=-33.86882&mlon=151.20930#map=17/-33.86882/151.20930"},
  };
  // With a comma as separator the two numbers of a pair could not be told apart, so both settings
  // must give the same text.
  for (const char16_t separator : {u'.', u','}) {
    rtl::SetDecimalSeparator(separator);
    for (const Case& c : cases) {
      EXPECT_EQ(ui::CoordinatesText(c.where), QString::fromLatin1(c.coordinates));
      EXPECT_EQ(ui::GeoUri(c.where), QString::fromLatin1(c.geo));
      EXPECT_EQ(ui::OsmLink(c.where), QString::fromLatin1(c.osm));
    }
    // The functions must not leave the separator changed behind the caller's back.
    EXPECT_EQ(rtl::DecimalSeparator(), separator);
  }
  // A plain TEST has no TearDown to put the point back.
  rtl::SetDecimalSeparator(u'.');
}

TEST_F(WindowExtras, CopyFromTheTabMenuAndWithCtrlC) {
  Form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  window->Search(QStringLiteral("Gran Via"));
  // Set to a comma so that the points in the copied coordinates prove they do not follow this
  // setting.
  rtl::SetDecimalSeparator(u',');
  QClipboard& clipboard = *QGuiApplication::clipboard();

  // The tab's menu copies that tab's place, whichever is selected.
  QStringList captions;
  const bool seen = apptest::WithModal<QMenu>(
      [&] {
        // The middle of the second tab, while the first is selected. The menu must go by the tab
        // under the mouse, and must not select it.
        const QPoint at = tsPlaces(Form())->tabRect(1).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tsPlaces(Form())->mapToGlobal(at));
        QApplication::sendEvent(tsPlaces(Form()), &event);
      },
      [&](QMenu& menu) {
        for (QAction* a : menu.actions()) captions << a->text();
        // Position 1 is the address, as the list of captions below confirms.
        menu.actions().value(1)->trigger();  // the address
        menu.close();
      });
  ASSERT_TRUE(seen);
  EXPECT_EQ(captions,
            QStringList({QStringLiteral("Copiar coordenadas"), QStringLiteral("Copiar dirección"),
                         QStringLiteral("Copiar URI geo:"),
                         QStringLiteral("Copiar enlace de OpenStreetMap")}));
  EXPECT_EQ(clipboard.text(), QStringLiteral("Gran Via de les Corts Catalanes, Barcelona, España"));
  EXPECT_EQ(tsPlaces(Form())->TabIndex(), 0);

  // Ctrl+C: the selected place's coordinates, with a point, wherever the focus is, even in a
  // text with a selection of its own; in the address field, that field's selection.
  pcPaginas(Form())->setCurrentWidget(tsJSON(Form()));
  // Gives the memo a selection that it would normally copy itself, so the loop shows that the
  // window's shortcut goes first.
  mJson(Form())->selectAll();
  struct Focus {
    const char* name;
    QWidget* widget;
  };
  const Focus focuses[] = {
      {"button", bSearch(Form())},
      {"memo", mJson(Form())},
      {"value list", vlData(Form())},
      {"tab strip", tsPlaces(Form())},
  };
  for (const Focus& f : focuses) {
    // Overwrites the result of the previous round, which would otherwise satisfy the check even if
    // nothing was copied.
    clipboard.setText(QStringLiteral("antes"));
    f.widget->setFocus();
    // keyClick delivers to the widget it is given, focused or not, so the focus is checked
    // separately.
    ASSERT_EQ(QApplication::focusWidget(), f.widget) << f.name;
    QTest::keyClick(f.widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.text(), QStringLiteral("40.42003, -3.70585")) << f.name;
  }
  // The view's page has to be in front before the view can take the focus.
  pcPaginas(Form())->setCurrentWidget(tsWeb(Form()));
  clipboard.setText(QStringLiteral("antes"));
  // The web view may hand its focus to an inner widget. The key has to go to that one, and
  // focusWidget reports it.
  QWidget* web =
      wbWeb(Form())->focusProxy() != nullptr ? wbWeb(Form())->focusProxy() : wbWeb(Form());
  web->setFocus();
  // Waits for the focus instead of checking at once, as the web view may take it later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == web; }));
  QTest::keyClick(web, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text(), QStringLiteral("40.42003, -3.70585")) << "map";
  eDireccion(Form())->setFocus();
  // The first four characters of "Gran Via". The address field is the exception: its own selection
  // wins over the place.
  eDireccion(Form())->setSelection(0, 4);
  QTest::keyClick(eDireccion(Form()), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text(), QStringLiteral("Gran"));

  // No place selected: the memo copies its own selection.
  window->Search(QStringLiteral("Nowhere"));
  // -1 means no tab is selected, so there is no place to copy and the key is left to the focused
  // memo.
  ASSERT_EQ(tsPlaces(Form())->TabIndex(), -1);
  pcPaginas(Form())->setCurrentWidget(tsJSON(Form()));
  mJson(Form())->selectAll();
  mJson(Form())->setFocus();
  QTest::keyClick(mJson(Form()), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text(), mJson(Form())->toPlainText());
  // The window is shared, so the map page is put back in front for the tests that follow.
  pcPaginas(Form())->setCurrentWidget(tsWeb(Form()));
  rtl::SetDecimalSeparator(u'.');
}

// Accepts the save dialog with `name` typed into its name field in `folder`, as a user would:
// selectFile leaves a focused name field as it is.
void AcceptTypedName(QFileDialog& dialog, const QString& folder, const QString& name) {
  dialog.setDirectory(folder);
  // The object name belongs to the name field of Qt's own file dialog; a native dialog has no such
  // child.
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr);
  field->clear();
  QTest::keyClicks(field, name);
  // done is protected in QFileDialog but public in QDialog. The call is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog&>(dialog).done(QDialog::Accepted);
}

TEST(Export, TheNoteSaysTheSourcesTerms) {
  struct Case {
    const char* provider;
    const char16_t* holds;
  };
  // One provider appears twice because its note must hold two things, the identifier and the time
  // limit.
  for (const Case c :
       {Case{"google", u"place_id"}, Case{"google", u"30 días"},
        Case{"osm", u"© OpenStreetMap contributors"}, Case{"offline", u"GeoNames (CC BY 4.0)"}}) {
    EXPECT_TRUE(ui::ExportNote(c.provider).contains(QString::fromUtf16(c.holds))) << c.provider;
  }
  // An unknown provider gives an empty note, not an error.
  EXPECT_TRUE(ui::ExportNote("other").isEmpty());
}

TEST_F(WindowExtras, ExportarOffersGeoJsonAndCsvAndSaysTheTerms) {
  window->Search(QStringLiteral("Gran Via"));
  // The search found places, which the button needs to be enabled.
  ASSERT_TRUE(bExportar(Form())->isEnabled());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList filters;
  QString note;
  const bool seen = apptest::WithModal<QFileDialog>(
      [&] { QTest::mouseClick(bExportar(Form()), Qt::LeftButton); },
      [&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
          // Compared with the whole note of the current provider. An empty note could match an
          // empty label, so it is also checked to be non-empty below.
          if (label->text() == ui::ExportNote(Form().Session().Provider())) note = label->text();
        }
        // Typed without an extension; the file is then expected as lugares.geojson, after the
        // first filter.
        AcceptTypedName(dialog, dir.path(), QStringLiteral("lugares"));
      });
  ASSERT_TRUE(seen);
  EXPECT_EQ(filters,
            QStringList({QStringLiteral("GeoJSON (*.geojson)"), QStringLiteral("CSV (*.csv)")}));
  EXPECT_FALSE(note.isEmpty());
  QFile file(dir.filePath(QStringLiteral("lugares.geojson")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Parsing shows that the file is complete JSON and not just text with the right words in it.
  const std::unique_ptr<TvxJSONbase> root =
      TvxJSON::ParseUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  ASSERT_NE(root, nullptr);
  EXPECT_NE(bytes.indexOf("\"features\""), -1);
  // The quotes belong to the pattern, so "FeatureCollection" and "features" are not counted and
  // one match is left for each place.
  EXPECT_EQ(bytes.count("\"Feature\""), Form().Session().GeoCode().Count());
}

TEST(Export, DialogWritesTheChosenFormatWholeOrNotAtAll) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Holds no places. The formats below ignore it and return fixed text, so only the dialog and the
  // writing are tested.
  TGeoCode client;
  // Caption, extension and writer. The first two make the filter text: CSV and csv give "CSV
  // (*.csv)".
  std::vector<ui::ExportFormat> formats = {
      {QStringLiteral("Texto"), QStringLiteral("txt"),
       [](const TGeoCode&) { return std::string("texto\n"); }},
      {QStringLiteral("CSV"), QStringLiteral("csv"),
       [](const TGeoCode&) { return std::string("n,formatted_address\r\n"); }},
  };
  const QString target = dir.filePath(QStringLiteral("lugares"));
  QString note;
  QString written;
  const bool seen = apptest::WithModal<QFileDialog>(
      [&] {
        // Blocks until the dialog is closed, then returns the path it wrote.
        written = ui::ExportPlaces(nullptr, client, formats,
                                   QStringLiteral("Fuente: prueba <b>local</b>"));
      },
      [&](QFileDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
          if (label->text().contains(QStringLiteral("Fuente"))) {
            note = label->text();
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
          }
        }
        dialog.selectNameFilter(QStringLiteral("CSV (*.csv)"));
        // Choosing a filter from code does not send this signal, which Qt keeps for a choice by
        // the user, so it is sent by hand.
        emit dialog.filterSelected(QStringLiteral("CSV (*.csv)"));
        AcceptTypedName(dialog, dir.path(), QStringLiteral("lugares"));
      });
  ASSERT_TRUE(seen);
  EXPECT_EQ(note, QStringLiteral("Fuente: prueba <b>local</b>"));
  // CSV is second in the list, so the extension shows that the chosen filter counts and not the
  // first one.
  EXPECT_EQ(written, target + QStringLiteral(".csv"));
  QFile file(written);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The bytes must match exactly, including \r\n, so the line ends of the format are not converted
  // on the way.
  EXPECT_EQ(file.readAll(), QByteArray("n,formatted_address\r\n"));

  // A place that cannot be written is an error naming the file, and leaves nothing behind.
  const QString bad = dir.filePath(QStringLiteral("no-such-dir/x.csv"));
  try {
    ui::WriteExportFile(bad, "x");
    // Reached only when nothing was thrown.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("no-such-dir"))) << e.what();
  }
  EXPECT_FALSE(QFile::exists(bad));
}

}  // namespace
