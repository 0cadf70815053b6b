// The program: the one window and the message loop. For the documentation it can also take a
// picture of itself after a search: geodemo --screenshot FILE [ADDRESS], or of its preferences
// dialog: geodemo --screenshot-preferences FILE.
#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "app/Screenshot.h"
#include "app/Unit1.h"
#include "rtl/NumberFormat.h"

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Qt takes the C library's locale from the environment; number text in C functions (the JSON
  // library's included) must keep its ".". The user's separator is rtl's own business.
  std::setlocale(LC_NUMERIC, "C");
  QGuiApplication::setDesktopFileName(QStringLiteral("geodemo"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("geodemo")));
  rtl::InitFromUserLocale();

  const QStringList args = QApplication::arguments();
  QString shotFile;
  QString shotAddress = QStringLiteral("Gran Via");
  bool shotPreferences = false;
  if (args.size() == 3 && args[1] == QLatin1String("--screenshot-preferences")) {
    shotFile = args[2];
    shotPreferences = true;
  } else if (args.size() >= 2 && args[1] == QLatin1String("--screenshot")) {
    if (args.size() < 3 || args.size() > 4) {
      std::fprintf(stderr, "usage: geodemo [--screenshot FILE [ADDRESS] | --screenshot-preferences FILE]\n");
      return 2;
    }
    shotFile = args[2];
    if (args.size() == 4) {
      shotAddress = args[3];
    }
  } else if (args.size() > 1) {
    std::fprintf(stderr, "usage: geodemo [--screenshot FILE [ADDRESS] | --screenshot-preferences FILE]\n");
    return 2;
  }

  TForm1 Form1;
  Form1.show();
  if (!shotFile.isEmpty()) {
    QTimer::singleShot(0, &Form1, [&] {
      const QString error = shotPreferences ? TakePreferencesScreenshot(Form1, shotFile)
                                            : TakeScreenshot(Form1, shotAddress, shotFile);
      if (!error.isEmpty()) {
        std::fprintf(stderr, "geodemo: %s\n", error.toLocal8Bit().constData());
      }
      QApplication::exit(error.isEmpty() ? 0 : 1);
    });
  }
  return QApplication::exec();
}
