/*
 * Prepares the process environment for window tests, then drives the window through its real
 * widgets and its web page. Environment variables carry the configuration: TestRun fills them with
 * dead-end addresses, and WindowOnStandIn overwrites the service and map ones with its own
 * server's address before it builds the form. Page state is read by running JavaScript through
 * Eval, which the waiting and marker helpers build on; structured values cross as JSON text. The
 * two catchers install process-wide handlers for as long as they live.
 */
#include "tests/app/AppTestSupport.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>

#include "FormControls.h"
#include "app/Unit1.h"
#include "tools/standin/StandInServer.h"

namespace apptest {

TestRun::TestRun() {
  // A platform already set in the environment wins, so a run can still be watched on a real
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The browser engine refuses to start as root with its sandbox on.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // No test may reach a real service: anything not pointed at a local stand-in goes nowhere.
  for (const char* name : {"GEODEMO_SERVICE_URL", "GEODEMO_MAPS_URL", "GEODEMO_NOMINATIM_URL"}) {
    qputenv(name, "http://127.0.0.1:9");
  }
  qputenv("GEODEMO_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png");
  qunsetenv("GEODEMO_API_KEY");
  qputenv("GEODEMO_PROVIDER", "google");
  // The key file, and the answers a batch may keep.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(fConfig.path()));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(fCache.path()));
}

// Call this before any QSettings is made: the default format and path only affect objects
// constructed afterwards.
void TestRun::KeepSettingsApart(const QString& programName) {
  QCoreApplication::setOrganizationName(QStringLiteral("geodemo-tests"));
  QCoreApplication::setApplicationName(programName);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, fSettings.path());
}

std::string SourceDir() { return GEODEMO_SOURCE_DIR; }
std::string FixtureDir() { return SourceDir() + "/tools/standin/fixtures"; }
std::string WwwDir() { return SourceDir() + "/tools/standin/www"; }

void SetEnv(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

QVariant Eval(QWebEnginePage& page, const QString& js, int timeoutMs) {
  // The callback shares ownership of both values because it can still fire after a timeout, when
  // this function's locals are gone.
  auto result = std::make_shared<QVariant>();
  auto done = std::make_shared<bool>(false);
  page.runJavaScript(js, [result, done](const QVariant& v) {
    *result = v;
    *done = true;
  });
  if (!QTest::qWaitFor([&] { return *done; }, timeoutMs)) {
    return {};
  }
  return *result;
}

QJsonDocument EvalJson(QWebEnginePage& page, const QString& js) {
  // A timed-out Eval becomes an empty string here and so a null document, which callers read as an
  // empty array or object.
  return QJsonDocument::fromJson(Eval(page, js).toString().toUtf8());
}

bool WaitForMap(TForm1& form, int timeoutMs) {
  return QTest::qWaitFor(
      [&] {
        // typeof keeps this from throwing while the page has not yet declared map.
        return Eval(*form.MapPage(), QStringLiteral("typeof map !== 'undefined' && map !== null"))
            .toBool();
      },
      timeoutMs);
}

bool WaitForLoad(TForm1& form, int timeoutMs) {
  return QTest::qWaitFor(
      [&] {
        // A blank page also reports "complete", so the second check demands the map page's own
        // script; typeof an array is "object".
        return Eval(*form.MapPage(), QStringLiteral("document.readyState")).toString() ==
                   QLatin1String("complete") &&
               Eval(*form.MapPage(), QStringLiteral("typeof markerArray")).toString() ==
                   QLatin1String("object");
      },
      timeoutMs);
}

std::vector<MarkerInfo> Markers(TForm1& form) {
  const QJsonDocument doc = EvalJson(
      *form.MapPage(),
      QStringLiteral("JSON.stringify(markerArray.map(function (m) { return {title: m.getTitle(),"
                     " lat: m.getPosition().lat(), lng: m.getPosition().lng(),"
                     " onMap: m.getMap() === map && map !== null}; }))"));
  std::vector<MarkerInfo> out;
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    out.push_back({o[QStringLiteral("title")].toString(), o[QStringLiteral("lat")].toDouble(),
                   o[QStringLiteral("lng")].toDouble(), o[QStringLiteral("onMap")].toBool()});
  }
  return out;
}

MapView Centre(TForm1& form) {
  const QJsonArray a =
      EvalJson(*form.MapPage(),
               QStringLiteral("JSON.stringify([map.getCenter().lat(), map.getCenter().lng(),"
                              " map.getZoom()])"))
          .array();
  // Missing elements read as 0, so a failed read comes back as {0, 0, 0}.
  return {a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toInt()};
}

void Search(TForm1& form, const QString& address) {
  eDireccion(form)->setText(address);
  QTest::mouseClick(bSearch(form), Qt::LeftButton);
}

// fMessages is declared before fPrevious, so the list exists by the time the presenter that
// appends to it is installed.
ErrorCatcher::ErrorCatcher()
    : fPrevious(ui::SetErrorPresenter([this](const QString& m) { fMessages.append(m); })) {}

// Nested catchers must end in reverse order of creation, or an ended one's presenter would be put
// back.
ErrorCatcher::~ErrorCatcher() { ui::SetErrorPresenter(fPrevious); }

UrlCatcher::UrlCatcher(const QString& scheme) : fScheme(scheme) {
  // Qt finds the slot by this string, so renaming open() breaks it without a compile error.
  QDesktopServices::setUrlHandler(fScheme, this, "open");
}

UrlCatcher::~UrlCatcher() { QDesktopServices::unsetUrlHandler(fScheme); }

WindowOnStandIn::WindowOnStandIn(const std::string& mapsPath, const char* apiKey) {
  server = std::make_unique<standin::StandInServer>(FixtureDir(), WwwDir());
  server->Start();
  SetEnv("GEODEMO_SERVICE_URL", server->BaseUrl().c_str());
  SetEnv("GEODEMO_MAPS_URL", (server->BaseUrl() + mapsPath).c_str());
  SetEnv("GEODEMO_API_KEY", apiKey);
  // The server must be running and the variables set by now, since its port is part of the
  // addresses the form reads.
  form = std::make_unique<TForm1>();
  form->show();
  SetEnv("GEODEMO_API_KEY", nullptr);
}

WindowOnStandIn::~WindowOnStandIn() {
  // The window goes first, so its page never outlives the server it loads from.
  form.reset();
  server.reset();
}

}  // namespace apptest
