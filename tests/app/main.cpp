// The window tests need one QApplication for the whole run, made before any widget and only
// when tests actually run (listing them must not start a browser engine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <clocale>
#include <memory>

#include "rtl/NumberFormat.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();
  }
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
  // The window's tests are about the Google page unless they choose otherwise.
  qputenv("GEODEMO_PROVIDER", "google");
  // Stored settings and the key file go to a directory of the run's own, never the user's.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  // And the answers a batch may keep (its cache).
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  rtl::SetDecimalSeparator(u'.');

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  auto app = std::make_unique<QApplication>(argc, argv);
  // The window keeps settings (the address history); tests keep theirs apart from the user's.
  QTemporaryDir settingsDir;
  QCoreApplication::setOrganizationName(QStringLiteral("geodemo-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("app_tests"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  std::setlocale(LC_NUMERIC, "C");  // as the program does after Qt took the user's locale
  const int rc = RUN_ALL_TESTS();
  app.reset();
  return rc;
}
