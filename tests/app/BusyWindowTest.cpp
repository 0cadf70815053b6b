// A lookup in progress: the window keeps painting and running timers, holds user input out,
// lets Esc cancel, and the client's events still reach the views on the user-interface thread
// in their order.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "FormControls.h"
#include "app/StatusWords.h"
#include "app/Unit1.h"
#include "tests/app/AppTestSupport.h"
#include "tools/standin/StandInServer.h"

namespace {

class BusyWindow : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window = new apptest::WindowOnStandIn();
    server = window->server.get();
    form = window->form.get();
    // Kept instead of asserted here: SetUp checks it before each test, and its fatal failure skips
    // the test's body when the map did not load.
    ready = apptest::WaitForMap(*form);
  }
  static void TearDownTestSuite() {
    // The window owns the server and the form; the other two pointers only borrow from it, so they
    // are cleared and not deleted.
    delete window;
    window = nullptr;
    form = nullptr;
    server = nullptr;
  }

 protected:
  void SetUp() override { ASSERT_TRUE(ready); }

  static size_t GeocodeRequests() {
    size_t n = 0;
    for (const std::string& t : server->RequestTargets()) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the query
      // after the path does not matter, and other requests to the server are not counted.
      n += t.rfind("/maps/api/geocode/json", 0) == 0 ? 1u : 0u;
    }
    return n;
  }

  static apptest::WindowOnStandIn* window;
  static standin::StandInServer* server;
  static TForm1* form;
  static bool ready;
};

apptest::WindowOnStandIn* BusyWindow::window = nullptr;
standin::StandInServer* BusyWindow::server = nullptr;
TForm1* BusyWindow::form = nullptr;
bool BusyWindow::ready = false;

TEST_F(BusyWindow, SilentServiceTimesOutWhileTheWindowGoesOn) {
  form->Session().GeoCode().Limits.TimeoutMs = 1500;
  int ticks = 0;
  QString statusSeen;
  Qt::CursorShape cursorSeen = Qt::ArrowCursor;
  QTimer timer;
  // Runs only if events are still handled inside Search. The cursor is noted only while an
  // override is set, so a tick without one does not wipe out the shape seen earlier.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    statusSeen = StatusBar1(*form)->Message();
    if (QApplication::overrideCursor() != nullptr) {
      cursorSeen = QApplication::overrideCursor()->shape();
    }
  });
  timer.start(50);
  // Taken before the search, so that before + 1 below proves that the click at 300 ms, well inside
  // the 1500 ms wait, sent no second request.
  const size_t before = GeocodeRequests();
  // Input made while the lookup runs is dropped: this second click must not search again.
  QTimer::singleShot(300, [&] { QTest::mouseClick(bSearch(*form), Qt::LeftButton); });

  apptest::ErrorCatcher errors;
  apptest::Search(*form, QStringLiteral("fault:silent"));
  const int ticksDuring = ticks;
  timer.stop();

  EXPECT_GE(ticksDuring, 10);  // about 30 in 1.5 s
  EXPECT_EQ(statusSeen, QStringLiteral("Buscando…"));
  EXPECT_EQ(cursorSeen, Qt::BusyCursor);
  ASSERT_EQ(errors.Messages().size(), 1);
  // The time-out in the window's words, with the host and the seconds waited.
  const QString host = QString::fromStdString(server->BaseUrl()).section(QLatin1Char('/'), 2, 2);
  EXPECT_EQ(errors.Messages()[0],
            QStringLiteral("%1 no respondió en %2 s: vuelva a intentarlo más tarde")
                .arg(host, QLocale().toString(1.5)))
      << errors.Messages()[0].toStdString();
  EXPECT_EQ(GeocodeRequests(), before + 1);
  EXPECT_TRUE(StatusBar1(*form)->Message().isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  form->Session().GeoCode().Limits.TimeoutMs = 60000;
}

TEST_F(BusyWindow, EscCancelsAndNothingOfTheLookupShowsLater) {
  apptest::ErrorCatcher errors;
  apptest::Search(*form, QStringLiteral("Gran Via"));
  ASSERT_EQ(tsPlaces(*form)->count(), 3);
  const QString memo = mJson(*form)->toPlainText();
  const QString firstRow = vlData(*form)->Cells(1, 1);

  // Longer than the 200 ms before Esc, so it is the key and not the time-out that ends this
  // lookup.
  form->Session().GeoCode().Limits.TimeoutMs = 1200;
  // Scheduled beforehand because Search returns only when the lookup is over; the key has to
  // arrive from the event loop while it waits.
  QTimer::singleShot(200, [&] { QTest::keyClick(form, Qt::Key_Escape); });
  apptest::Search(*form, QStringLiteral("fault:silent"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_EQ(StatusBar1(*form)->Message(), QStringLiteral("Búsqueda cancelada"));
  // As a failed fetch leaves the views: tabs gone, the rest as it was.
  EXPECT_EQ(tsPlaces(*form)->count(), 0);
  EXPECT_EQ(mJson(*form)->toPlainText(), memo);
  EXPECT_EQ(vlData(*form)->Cells(1, 1), firstRow);
  EXPECT_EQ(apptest::Markers(*form).size(), 3u);
  // The client that takes over is set up like the one left with the worker.
  EXPECT_EQ(form->Session().GeoCode().Limits.TimeoutMs, 1200);

  // The abandoned transfer ends (time-out) without a word or a change.
  QTest::qWait(1800);
  // About 1000 of the 1200 ms were left when Esc came, so a wait of 1800 ms goes past the
  // abandoned transfer's end.
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_EQ(mJson(*form)->toPlainText(), memo);
  EXPECT_EQ(StatusBar1(*form)->Message(), QStringLiteral("Búsqueda cancelada"));

  // Esc after the answer is in does nothing; the next search works.
  apptest::Search(*form, QStringLiteral("comillas"));
  QTest::keyClick(form, Qt::Key_Escape);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_EQ(tsPlaces(*form)->count(), 1);
  EXPECT_TRUE(StatusBar1(*form)->Message().isEmpty());
  form->Session().GeoCode().Limits.TimeoutMs = 60000;
}

TEST_F(BusyWindow, EventsReachTheViewsOnTheInterfaceThreadInOrder) {
  QStringList order;
  bool allOnUiThread = true;
  // The connections below name no receiver object, so Qt calls their lambdas directly in the
  // thread that emits the signal. That makes currentThread() the emitter's thread; one wrong call
  // leaves the flag false for good.
  auto note = [&](const char* what) {
    order << QString::fromLatin1(what);
    allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
  };
  // The connections are kept to be cut after the search: the lambdas refer to locals of this test,
  // while the widgets live on through the suite.
  const QMetaObject::Connection c1 =
      QObject::connect(mJson(*form), &QPlainTextEdit::textChanged, [&] { note("memo"); });
  const QMetaObject::Connection c2 = QObject::connect(
      vlData(*form)->model(), &QAbstractItemModel::rowsInserted, [&] { note("list"); });
  const QMetaObject::Connection c3 =
      QObject::connect(tsPlaces(*form), &QTabBar::currentChanged, [&](int index) {
        if (index >= 0) note("tab");  // not the removal of the old tabs
      });

  apptest::ErrorCatcher errors;
  apptest::Search(*form, QStringLiteral("Gran Via"));
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  QObject::disconnect(c3);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_TRUE(allOnUiThread);
  // Keeps the first of each name, so memo, list, list, tab becomes memo, list, tab: what is
  // compared is the order in which the views first changed.
  order.removeDuplicates();
  EXPECT_EQ(order,
            QStringList({QStringLiteral("memo"), QStringLiteral("list"), QStringLiteral("tab")}));
}

TEST_F(BusyWindow, StatusOtherThanOkIsSaidInPlainWords) {
  apptest::ErrorCatcher errors;
  apptest::Search(*form, QStringLiteral("denied"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  EXPECT_TRUE(StatusBar1(*form)->Message().contains(QStringLiteral("Preferencias")))
      << StatusBar1(*form)->Message().toStdString();
  apptest::Search(*form, QStringLiteral("Gran Via"));
  EXPECT_TRUE(StatusBar1(*form)->Message().isEmpty());

  struct Case {
    const char16_t* status;
    const char16_t* errorMessage;
    const char* contains;
  };
  // A null `contains` stands for no text at all. In the last case the escape character comes out
  // as U+FFFD, written here as its three UTF-8 bytes, while the angle brackets stay as they are;
  // an unknown status is shown by its own name.
  const Case cases[] = {
      {u"OK", u"", nullptr},
      {u"ZERO_RESULTS", u"", "Sin resultados"},
      {u"REQUEST_DENIED", u"The provided API key is invalid.",
       "ponga una clave en Preferencias o cambie de proveedor (The provided API key is invalid.)"},
      {u"OVER_DAILY_LIMIT", u"", "ponga una clave en Preferencias o cambie de proveedor"},
      {u"OVER_QUERY_LIMIT", u"", "espere"},
      {u"SOMETHING_NEW", u"<b>x</b>\x1b[2J", "SOMETHING_NEW (<b>x</b>\xEF\xBF\xBD[2J)"},
  };
  for (const Case& c : cases) {
    const QString text = ui::LookupStatusText(c.status, c.errorMessage);
    if (c.contains == nullptr) {
      EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    } else {
      EXPECT_TRUE(text.contains(QString::fromUtf8(c.contains))) << text.toStdString();
    }
  }
}

}  // namespace
