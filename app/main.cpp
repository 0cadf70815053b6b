// The program: the one window and the message loop. For the documentation it can also take a
// picture of itself after a search: geodemo --screenshot FILE [ADDRESS], or of its preferences
// dialog: geodemo --screenshot-preferences FILE.
#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <clocale>
#include <cstdio>

#include "app/MessageLoop.h"
#include "Screenshot.h"
#include "app/Unit1.h"
#include "rtl/NumberFormat.h"

namespace {
constexpr const char* kUsage =
    "usage: geodemo [--screenshot FILE [ADDRESS] | --screenshot-preferences FILE |\n"
    "                --screenshot-scene SCENE FILE]\n";
}  // namespace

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

  const QStringList args = QApplication::arguments();
  QString shotFile;
  QString shotAddress = QStringLiteral("Gran Via");
  bool shotPreferences = false;
  QString shotScene;
  if (args.size() == 3 && args[1] == QLatin1String("--screenshot-preferences")) {
    shotFile = args[2];
    shotPreferences = true;
  } else if (args.size() == 4 && args[1] == QLatin1String("--screenshot-scene")) {
    shotScene = args[2];
    shotFile = args[3];
  } else if (args.size() >= 2 && args[1] == QLatin1String("--screenshot")) {
    if (args.size() < 3 || args.size() > 4) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    shotFile = args[2];
    if (args.size() == 4) {
      shotAddress = args[3];
    }
  } else if (args.size() > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  TForm1 Form1;
  Form1.show();
  if (!shotFile.isEmpty()) {
    ui::RunFromTimer(&Form1, [&] {
      const QString error = shotPreferences        ? TakePreferencesScreenshot(Form1, shotFile)
                            : !shotScene.isEmpty() ? TakeSceneScreenshot(Form1, shotScene, shotFile)
                                                   : TakeScreenshot(Form1, shotAddress, shotFile);
      if (!error.isEmpty()) {
        std::fprintf(stderr, "geodemo: %s\n", error.toLocal8Bit().constData());
      }
      QApplication::exit(error.isEmpty() ? 0 : 1);
    });
  }
  return QApplication::exec();
}
