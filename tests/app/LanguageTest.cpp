// The window in the language the environment asks for: CTest runs this program once per
// language (GEODEMO_TEST_LANGUAGE says which the texts must be in), and the program sets the
// application up as geodemo does, so the translations come from the environment alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <clocale>
#include <memory>

#include "FormControls.h"
#include "app/AppSetup.h"
#include "app/MessageLoop.h"
#include "app/PlainText.h"
#include "app/Unit1.h"
#include "rtl/NumberFormat.h"
#include "tests/app/AppTestSupport.h"

namespace {

// Checks that the window, its menu, its messages and Qt's own dialogs read in Spanish or English,
// as the environment variable says; a value other than "en" means Spanish. Shown picks the
// expected text from a pair. The WindowLanguage tests share one window whose map is loaded once,
// while the connection failure test builds its own against a port that refuses. main sets the
// application up before the tests run, so the widgets they create find the translations in place.
bool English() { return qgetenv("GEODEMO_TEST_LANGUAGE") == "en"; }

// The text the window must show: its own Spanish, or the English translation.
QString Shown(const char* spanish, const char* english) {
  // The literals hold accents and "…" in UTF-8, which fromLatin1 would garble.
  return QString::fromUtf8(English() ? english : spanish);
}

// A port on 127.0.0.1 that nothing listens on: bound by the system, then let go.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The zeroed address leaves the port at 0, which asks the system to choose a free one;
  // getsockname below writes the chosen port back into addr.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets interface
  auto* raw = reinterpret_cast<sockaddr*>(&addr);
  // Each step runs just if the one before it succeeded. A failure ends in port 0, which the caller
  // rejects with an ASSERT.
  const bool ok =
      fd >= 0 && ::bind(fd, raw, sizeof addr) == 0 && ::getsockname(fd, raw, &size) == 0;
  if (fd >= 0) ::close(fd);
  // The port is stored in network byte order: without ntohs, 8080 would read as 36895 on a
  // little-endian machine.
  return ok ? ntohs(addr.sin_port) : 0;
}

// The window is static and so is shared by the tests of this suite: results and messages left by
// one test are still there when the next begins.
class WindowLanguage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window = new apptest::WindowOnStandIn;
    // The outcome is kept and not asserted here, so that SetUp can fail each test with a message
    // of its own.
    ready = apptest::WaitForMap(*window->form);
  }
  static void TearDownTestSuite() {
    // Runs inside RUN_ALL_TESTS, so the window is gone before main destroys the QApplication that
    // its widgets depend on.
    delete window;
    window = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready) << "the map page did not load"; }
  TForm1& Form() { return *window->form; }

  static apptest::WindowOnStandIn* window;
  static bool ready;
};

apptest::WindowOnStandIn* WindowLanguage::window = nullptr;
bool WindowLanguage::ready = false;

TEST_F(WindowLanguage, ControlsMenusAndResultsSpeakIt) {
  TForm1& form = Form();
  // The texts are read before the search below: the hint says that coordinates are not set just
  // until a result replaces it.
  const struct {
    QString shown;
    QString expected;
  } cases[] = {
      {Label1(form)->text(), Shown("Dirección", "Address")},
      {bSearch(form)->text(), Shown("Buscar", "Search")},
      {bFit(form)->text(), Shown("Ajustar a resultados", "Fit to results")},
      {bExportar(form)->text(), Shown("Exportar…", "Export…")},
      {pcPaginas(form)->tabText(2), Shown("Detalles", "Details")},
      {vlData(form)->Cells(0, 0), Shown("Calve", "Key")},
      {vlData(form)->Cells(1, 0), Shown("Valor", "Value")},
      {tsPlaces(form)->Hint(), Shown("coorenadas no definidas", "coordinates not set")},
      {StatusBar1(form)->Panel(0).text,
       Shown("Demo uso API de Google Maps", "Google Maps API usage demo")},
      {pbProvider(form)->PreferencesButton()->text(), Shown("Preferencias…", "Preferences…")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, c.expected);
  }

  apptest::ErrorCatcher errors;
  apptest::Search(form, QStringLiteral("Gran Via"));
  ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  ASSERT_GT(tsPlaces(form)->count(), 0);
  EXPECT_EQ(tsPlaces(form)->tabText(0), Shown("Resultado 1", "Result 1"));
  EXPECT_TRUE(tsPlaces(form)->Hint().startsWith(Shown("Latitud=", "Latitude=")))
      << tsPlaces(form)->Hint().toStdString();

  // The summary's keys, indentation kept; a tab and its "Resultado" row stay linked.
  ui::ValueList& summary = *vlData(form);
  EXPECT_EQ(summary.Cells(0, 1), Shown("Dirección buscada", "Address searched"));
  // Key gives the Spanish name in both languages while Cells gives the shown text, so rows can be
  // looked up whatever the language.
  EXPECT_EQ(summary.Key(1), QStringLiteral("Dirección buscada"));
  EXPECT_EQ(summary.Cells(0, 4), Shown("   Tipo", "   Type"));
  // Tabs count from 0 and results from 1, so tab 1 must make the row with value "2" current.
  tsPlaces(form)->SetTabIndex(1);
  const int row = summary.currentRow() + 1;
  EXPECT_EQ(summary.Cells(0, row), Shown("Resultado", "Result"));
  EXPECT_EQ(summary.Cells(1, row), QStringLiteral("2"));
  // The link in the other direction: making the "Resultado" row with value 3 current must select
  // tab 2. The loop starts at 1 to pass over the titles and matches on Key, so it finds the row in
  // either language.
  for (int r = 1; r < summary.RowCountWithTitles(); ++r) {
    if (summary.Key(r) == QLatin1String("Resultado") && summary.Cells(1, r) == QLatin1String("3")) {
      summary.setCurrentCell(r - 1, 1);
    }
  }
  EXPECT_EQ(tsPlaces(form)->TabIndex(), 2);

  // The Detalles page names the place's members in words.
  ui::DetailsPage& details = *sgDetalles(form);
  // The row is found by its tooltip, which carries the untranslated member name. If no row
  // matches, placeId stays empty and the comparison fails.
  QString placeId;
  for (int r = 0; r < details.rowCount(); ++r) {
    if (details.item(r, 0)->toolTip() == ui::PlainToolTip(QStringLiteral("place_id"))) {
      placeId = details.item(r, 0)->text();
    }
  }
  EXPECT_EQ(placeId, Shown("Identificador del lugar", "Place ID"));

  // "¿Qué hay aquí?", the map's menu.
  bool seen = false;
  apptest::WithModal<QMenu>([&] { form.ShowMapMenu(40.4, -3.7); },
                            [&](QMenu& menu) {
                              // Proves that the menu did open; without the flag, the text check in
                              // this callback could be skipped unnoticed.
                              seen = true;
                              EXPECT_EQ(menu.actions().value(0)->text(),
                                        Shown("¿Qué hay aquí?", "What's here?"));
                              menu.close();
                            });
  EXPECT_TRUE(seen);
}

// The service's refusal in the window's words, what the service said as it said it.
TEST_F(WindowLanguage, RefusalKeepsTheServicesOwnWords) {
  // A refusal belongs in the status bar, so the catcher must stay empty.
  apptest::ErrorCatcher errors;
  apptest::Search(Form(), QStringLiteral("denied"));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
  EXPECT_EQ(StatusBar1(Form())->Message(),
            Shown("Consulta rechazada: ponga una clave en Preferencias o cambie de proveedor "
                  "(The provided API key is invalid.)",
                  "Request denied: enter a key in Preferences or change the provider (The "
                  "provided API key is invalid.)"));
}

TEST(WindowLanguageFailure, ConnectFailureReadsInIt) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  // Set before the form is built, and changed again right after: the expected message shows that
  // this form keeps the closed port.
  apptest::SetEnv("GEODEMO_SERVICE_URL", url.c_str());
  TForm1 form;
  apptest::SetEnv("GEODEMO_SERVICE_URL", "http://127.0.0.1:9");
  apptest::ErrorCatcher errors;
  ui::Guarded([&form] { form.Session().Search(QStringLiteral("Gran Via")); });
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_EQ(errors.Messages()[0],
            Shown("No se pudo conectar con 127.0.0.1:%1: el servicio no responde o la red no "
                  "llega a él",
                  "Could not connect to 127.0.0.1:%1: the service is not answering or the "
                  "network cannot reach it")
                .arg(port));
}

// Qt's own texts follow: the buttons of the error box, a file dialog's labels.
TEST(QtsOwnTexts, FollowTheWindow) {
  const std::unique_ptr<QMessageBox> box =
      ui::MakeErrorBox(nullptr, QStringLiteral("could not connect"));
  ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
  EXPECT_EQ(box->button(QMessageBox::Ok)->text(), Shown("Aceptar", "OK"));

  QFileDialog dialog(nullptr, QStringLiteral("x"));
  // A native dialog would have no Qt child widgets to search, and its texts would come from the
  // platform instead of Qt's translations.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_EQ(lookIn->text(), Shown("Ver en:", "Look in:"));
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), Shown("Cancelar", "Cancel"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests returns before a QApplication exists, so it needs no display.
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();
  }
  apptest::TestRun run;

  // Qt WebEngine needs shared OpenGL contexts, and the attribute has to be set before the
  // QApplication is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  auto app = std::make_unique<QApplication>(argc, argv);
  // As the program starts: the translations come from the environment.
  ui::SetUpApplication();
  run.KeepSettingsApart(QStringLiteral("app_language_tests"));
  rtl::SetDecimalSeparator(u'.');
  const int rc = RUN_ALL_TESTS();
  app.reset();
  return rc;
}
