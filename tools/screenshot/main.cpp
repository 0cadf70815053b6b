// Pictures of the window for the documentation, taken from the real window after what a user
// does: geodemo-screenshot --screenshot FILE [ADDRESS] (after one search),
// --screenshot-preferences FILE (the preferences dialog) or --screenshot-scene SCENE FILE.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "Screenshot.h"
#include "app/AppSetup.h"
#include "app/MessageLoop.h"
#include "app/Unit1.h"

namespace {
constexpr const char* kUsage =
    "usage: geodemo-screenshot --screenshot FILE [ADDRESS] | --screenshot-preferences FILE |\n"
    "                          --screenshot-scene SCENE FILE\n";
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // As the program does; run-demo points the settings and history at a folder of its own.
  ui::SetUpApplication();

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
  } else if ((args.size() == 3 || args.size() == 4) && args[1] == QLatin1String("--screenshot")) {
    shotFile = args[2];
    if (args.size() == 4) {
      shotAddress = args[3];
    }
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }

  TForm1 Form1;
  Form1.show();
  ui::RunFromTimer(&Form1, [&] {
    const QString error = shotPreferences        ? TakePreferencesScreenshot(Form1, shotFile)
                          : !shotScene.isEmpty() ? TakeSceneScreenshot(Form1, shotScene, shotFile)
                                                 : TakeScreenshot(Form1, shotAddress, shotFile);
    if (!error.isEmpty()) {
      std::fprintf(stderr, "geodemo-screenshot: %s\n", error.toLocal8Bit().constData());
    }
    QApplication::exit(error.isEmpty() ? 0 : 1);
  });
  return QApplication::exec();
}
