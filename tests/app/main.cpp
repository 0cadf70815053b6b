// The window tests need one QApplication for the whole run, made before any widget and only
// when tests actually run (listing them must not start a browser engine).
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <memory>

#include "rtl/NumberFormat.h"
#include "tests/app/AppTestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();
  }
  apptest::TestRun run;
  rtl::SetDecimalSeparator(u'.');

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  auto app = std::make_unique<QApplication>(argc, argv);
  // The window keeps settings (the address history); tests keep theirs apart from the user's.
  run.KeepSettingsApart(QStringLiteral("app_tests"));
  std::setlocale(LC_NUMERIC, "C");  // as the program does after Qt took the user's locale
  const int rc = RUN_ALL_TESTS();
  app.reset();
  return rc;
}
