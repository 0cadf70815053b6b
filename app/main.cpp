// The program: the one window and the message loop.
#include <QApplication>
#include <cstdio>

#include "app/AppSetup.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ui::SetUpApplication();
  if (QApplication::arguments().size() > 1) {
    std::fputs("usage: geodemo\n", stderr);
    return 2;
  }

  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
