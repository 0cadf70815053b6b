/*
 * Turns a caught exception into words and shows them, and offers ways to wait on the event loop or
 * defer work to it. An error goes from ReportCurrentException through ErrorText to the installed
 * presenter, or to a message box when there is none. The presenter is one unlocked object for the
 * whole process.
 */
#include "app/MessageLoop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <exception>

#include "app/ErrorWords.h"
#include "app/PlainText.h"

namespace ui {
namespace {

void ShowMessageBox(const QString& message) {
  const std::unique_ptr<QMessageBox> box = MakeErrorBox(QApplication::activeWindow(), message);
  box->exec();
}

// Built empty at first use; empty stands for the message box.
ErrorPresenter& Presenter() {
  static ErrorPresenter presenter;
  return presenter;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& message) {
  auto box =
      std::make_unique<QMessageBox>(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                    QString(), QMessageBox::Ok, parent);
  // Messages carry status lines and addresses from outside: never markup, never a link.
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QStringList lines = message.split(QLatin1Char('\n'));
  // Cleaned line by line, since PlainOutsideText would replace the line breaks too; its length
  // limit thus applies to each line.
  for (QString& line : lines) {
    line = PlainOutsideText(line);
  }
  box->setText(lines.join(QLatin1Char('\n')));
  return box;
}

ErrorPresenter SetErrorPresenter(ErrorPresenter presenter) {
  return std::exchange(Presenter(), std::move(presenter));
}

void ReportCurrentException() noexcept {
  QString message;
  try {
    // Rethrown to learn its type; with no exception being handled this would end the program.
    throw;
  } catch (const std::exception& e) {
    message = ErrorText(e);
  } catch (...) {
    message = QCoreApplication::translate("ui::MessageLoop", "Error desconocido");
  }
  try {
    if (Presenter()) {
      Presenter()(message);
    } else {
      ShowMessageBox(message);
    }
  } catch (...) {
    // Nothing is left to report to; the window must stay usable.
  }
}

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void RunFromTimer(QObject* context, std::function<void()> work) {
  // QTimer::singleShot(0, ...) would post an event; a timer object with no interval does not.
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
    // Deletion waits until control is back in the event loop, so `work`, which the timer's
    // connection owns, stays alive while it runs.
    timer->deleteLater();
    work();
  });
  timer->start();
}

}  // namespace ui
