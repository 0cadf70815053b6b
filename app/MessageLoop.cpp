#include "app/MessageLoop.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <exception>

namespace ui {
namespace {

void ShowMessageBox(const QString& message) {
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                        message);
}

ErrorPresenter& Presenter() {
  static ErrorPresenter presenter;
  return presenter;
}

}  // namespace

ErrorPresenter SetErrorPresenter(ErrorPresenter presenter) {
  return std::exchange(Presenter(), std::move(presenter));
}

void ReportCurrentException() noexcept {
  QString message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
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

}  // namespace ui
