/*
 * Drives the real window from code and saves what it shows as PNG. Both functions act on the
 * window, let the event loop run while it draws, then grab it. An empty return text means success,
 * otherwise it says what failed.
 */
#include "app/Screenshot.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>

#include "app/MessageLoop.h"
#include "app/PreferencesDialog.h"
#include "app/Unit1.h"

namespace {

// Waits in a nested event loop, since a blocking sleep would also stop the page, the timers and
// the painting being waited for.
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool MapReady(QWebEnginePage& page) {
  // The callback shares ownership of the answer because it may run after the two-second wait has
  // ended and this function has returned.
  auto answer = std::make_shared<QVariant>();
  page.runJavaScript(QStringLiteral("typeof map !== 'undefined' && map !== null"),
                     [answer](const QVariant& v) { *answer = v; });
  QDeadlineTimer deadline(2000);
  while (!answer->isValid() && !deadline.hasExpired()) {
    Pause(20);
  }
  // No answer in time leaves an invalid QVariant, which reads as false, so the caller polls again.
  return answer->toBool();
}

}  // namespace

QString TakeScreenshot(TForm1& form, const QString& address, const QString& file) {
  QDeadlineTimer deadline(60000);
  while (!MapReady(*form.MapPage())) {
    if (deadline.hasExpired()) {
      return QStringLiteral("the map did not load within 60 s");
    }
    Pause(100);
  }
  // Zoomed out as a user would, so that places far apart are all in view.
  form.MapPage()->runJavaScript(QStringLiteral("map.setZoom(5)"));
  QString error;
  // While the search runs, its error message goes into the local variable above; the previous
  // presenter must be back before that variable goes out of scope.
  const ui::ErrorPresenter previous =
      ui::SetErrorPresenter([&error](const QString& message) { error = message; });
  form.eDireccion->setText(address);
  form.bSearch->click();
  ui::SetErrorPresenter(previous);
  if (!error.isEmpty()) {
    return QStringLiteral("the search failed: ") + error;
  }
  // The web view draws on its own schedule; give it a few frames.
  Pause(700);

  QPixmap shot;
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // What the screen shows, the GPU-drawn web content included.
    shot = form.screen()->grabWindow(form.winId());
  }
  if (shot.isNull()) {
    shot = form.grab();
  }
  if (!shot.save(file, "PNG")) {
    return QStringLiteral("could not write ") + file;
  }
  return {};
}

QString TakePreferencesScreenshot(TForm1& form, const QString& file) {
  const std::unique_ptr<PreferencesDialog> dialog = form.MakePreferencesDialog();
  dialog->show();
  dialog->raise();
  Pause(500);
  QPixmap shot;
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    shot = dialog->screen()->grabWindow(dialog->winId());
  }
  // Reached on the offscreen platform, and also when the screen grab gives nothing: the widget
  // then renders itself.
  if (shot.isNull()) {
    shot = dialog->grab();
  }
  if (!shot.save(file, "PNG")) {
    return QStringLiteral("could not write ") + file;
  }
  return {};
}
