#pragma once
// What the message loop does with an error that leaves an event handler: it shows the error's
// message and carries on. Qt cannot carry exceptions through its event dispatch, so every
// handler entry point catches and hands the error here.
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QMessageBox;
class QObject;
class QWidget;

namespace ui {

// The box an error is shown in: plain text only, outside text made harmless (PlainText.h).
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& message);

// Shows one error message to the user. The default puts up a modal message box over the active
// window; tests replace it to see the message without a dialog.
using ErrorPresenter = std::function<void(const QString& message)>;

// Installs `presenter` (an empty one restores the message box) and returns the one it replaces.
ErrorPresenter SetErrorPresenter(ErrorPresenter presenter);

// Call only inside a catch block: reports the exception being handled.
void ReportCurrentException() noexcept;

// Runs `handler`, reporting whatever it throws; returns false when it threw.
template <class F>
bool Guarded(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
    return true;
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}

// Lets the event loop run for `ms` milliseconds, user input included.
void Pause(int ms);

// Runs `work` once the event loop comes round again, from a timer rather than a posted event,
// unless `context` is gone by then. Work that waits on the map page must start this way: Qt
// WebEngine's own work stalls in an event loop nested inside the delivery of posted events,
// under load for seconds, so a map call made there times out.
void RunFromTimer(QObject* context, std::function<void()> work);

}  // namespace ui
