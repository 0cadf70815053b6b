// The program: the one window and the message loop.
#include <QApplication>
#include <QIcon>
#include <clocale>
#include <cstdio>

#include "app/Unit1.h"
#include "rtl/NumberFormat.h"

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Qt takes the C library's locale from the environment; number text in C functions (the JSON
  // library's included) must keep its ".". The user's separator is rtl's own business.
  std::setlocale(LC_NUMERIC, "C");
  QGuiApplication::setDesktopFileName(QStringLiteral("geodemo"));
  // Where QSettings keeps the window's settings (the address history among them).
  QCoreApplication::setOrganizationName(QStringLiteral("geodemo"));
  QCoreApplication::setApplicationName(QStringLiteral("geodemo"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("geodemo")));
  rtl::InitFromUserLocale();
  if (QApplication::arguments().size() > 1) {
    std::fputs("usage: geodemo\n", stderr);
    return 2;
  }

  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
