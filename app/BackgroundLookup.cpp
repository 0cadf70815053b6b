#include "app/BackgroundLookup.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <exception>
#include <thread>

#include "geocode/GeoCode.h"
#include "rtl/Exceptions.h"

namespace ui {

namespace {

// Raised on the worker when its lookup was cancelled; nobody sees it.
class ELookupCancelled : public rtl::Exception {
 public:
  ELookupCancelled() : rtl::Exception("the lookup was cancelled") {}
};

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Shared by the window and the worker. The worker reads only `cancelled` (through the
// user-interface thread) and writes `error` before it reports; everything else is the
// user-interface thread's.
struct BackgroundLookup::Job {
  TGeoCode* client = nullptr;
  std::unique_ptr<TGeoCode> orphan;  // the client, once the window has let go of it
  std::exception_ptr error;
  bool cancelled = false;
  bool showing = false;  // an event has run: the answer is in and no longer cancellable
  bool done = false;
  QEventLoop* loop = nullptr;
};

namespace {
thread_local std::shared_ptr<BackgroundLookup::Job>* tWorkerJob = nullptr;
}  // namespace

BackgroundLookup::BackgroundLookup(QObject* parent) : QObject(parent) {}

BackgroundLookup::~BackgroundLookup() { Cancel(); }

BackgroundLookup::Outcome BackgroundLookup::Run(std::unique_ptr<TGeoCode>& client,
                                                const std::function<void(TGeoCode&)>& work) {
  auto job = std::make_shared<Job>();
  job->client = client.get();
  QEventLoop loop;
  job->loop = &loop;
  fJob = job;

  std::thread([job, work] {
    std::shared_ptr<Job> mine = job;
    tWorkerJob = &mine;
    try {
      work(*mine->client);
    } catch (...) {
      mine->error = std::current_exception();
    }
    tWorkerJob = nullptr;
    QMetaObject::invokeMethod(
        qApp,
        [mine] {
          mine->done = true;
          if (mine->loop != nullptr) mine->loop->quit();
        },
        Qt::QueuedConnection);
  }).detach();

  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // Input is dropped, not deferred (as QEventLoop::ExcludeUserInputEvents would): Esc must
  // get through, and clicks made while waiting must not act once the answer is in.
  while (!job->done && !job->cancelled) {
    // A loop that will not run any more (the program is quitting) ends the wait as Esc would.
    if (loop.exec() != 0 && !job->done) job->cancelled = true;
  }
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(this);
  job->loop = nullptr;
  fJob.reset();

  if (job->cancelled) {
    job->orphan = std::move(client);
    return Outcome::Cancelled;
  }
  if (job->error) std::rethrow_exception(job->error);
  return Outcome::Finished;
}

void BackgroundLookup::Cancel() {
  if (fJob == nullptr || fJob->showing || fJob->done) return;
  fJob->cancelled = true;
  if (fJob->loop != nullptr) fJob->loop->quit();
}

bool BackgroundLookup::eventFilter(QObject* watched, QEvent* event) {
  if (fJob == nullptr || !IsUserInput(event->type())) {
    return QObject::eventFilter(watched, event);
  }
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    Cancel();
  }
  return true;
}

void OnUserInterfaceThread(const std::function<void()>& handler) {
  if (tWorkerJob == nullptr) {
    handler();
    return;
  }
  const std::shared_ptr<BackgroundLookup::Job> job = *tWorkerJob;
  bool ran = false;
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        if (job->cancelled) return;
        job->showing = true;
        ran = true;
        try {
          handler();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (!ran) throw ELookupCancelled();
  if (error) std::rethrow_exception(error);
}

}  // namespace ui
