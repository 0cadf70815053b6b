#include "app/AppSetup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <clocale>

#include "rtl/NumberFormat.h"

namespace ui {

void SetUpApplication() {
  // Qt takes the C library's locale from the environment; number text in C functions (the JSON
  // library's included) must keep its ".". The user's separator is rtl's own business.
  std::setlocale(LC_NUMERIC, "C");
  QGuiApplication::setDesktopFileName(QStringLiteral("geodemo"));
  // Where QSettings keeps the window's settings (the address history among them).
  QCoreApplication::setOrganizationName(QStringLiteral("geodemo"));
  QCoreApplication::setApplicationName(QStringLiteral("geodemo"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("geodemo")));
  rtl::InitFromUserLocale();
}

}  // namespace ui
