#include "app/BackgroundLookup.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <condition_variable>
#include <exception>
#include <mutex>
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

// Shared by the window and the worker. The worker hands each event handler over through
// `handler` and waits for `handlerDone`; both sides take `mutex` for those and for
// `cancelled`. Everything else is the user-interface thread's, but `error`, which the worker
// writes before it reports that it is done.
struct BackgroundLookup::Job {
  TGeoCode* client = nullptr;
  std::unique_ptr<TGeoCode> orphan;  // the client, once the window has let go of it
  std::exception_ptr error;
  bool showing = false;  // an event has run: the answer is in and no longer cancellable
  bool done = false;
  QEventLoop* loop = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  const std::function<void()>* handler = nullptr;
  bool handlerDone = false;
  std::exception_ptr handlerError;

  // Ends the wait in Run so that it looks at the job again. A quit while that wait is not
  // running (a handler is) would be lost, but then Run looks again before it waits.
  void Wake() const {
    if (loop != nullptr && loop->isRunning()) loop->quit();
  }
};

namespace {
thread_local std::shared_ptr<BackgroundLookup::Job>* tWorkerJob = nullptr;

// Asks the user-interface thread to look at `job` again.
void WakeFromWorker(const std::shared_ptr<BackgroundLookup::Job>& job,
                    const std::function<void()>& before = {}) {
  QMetaObject::invokeMethod(
      qApp,
      [job, before] {
        if (before) before();
        job->Wake();
      },
      Qt::QueuedConnection);
}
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
    WakeFromWorker(mine, [mine] { mine->done = true; });
  }).detach();

  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // Input is dropped, not deferred (as QEventLoop::ExcludeUserInputEvents would): Esc must
  // get through, and clicks made while waiting must not act once the answer is in.
  // The client's handlers run here, at the level of the call that started the lookup, and
  // not from inside the delivery of an event (see RunFromTimer): they wait on the map.
  for (;;) {
    const std::function<void()>* handler = nullptr;
    {
      const std::lock_guard lock(job->mutex);
      if (job->cancelled) break;
      handler = job->handler;
      job->handler = nullptr;
    }
    if (handler != nullptr) {
      job->showing = true;
      std::exception_ptr error;
      try {
        (*handler)();
      } catch (...) {
        error = std::current_exception();
      }
      const std::lock_guard lock(job->mutex);
      job->handlerError = error;
      job->handlerDone = true;
      job->changed.notify_all();
      continue;
    }
    if (job->done) break;
    // A loop that will not run any more (the program is quitting) ends the wait as Esc would.
    if (loop.exec() != 0 && !job->done) {
      const std::lock_guard lock(job->mutex);
      job->cancelled = true;
    }
  }
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(this);
  job->loop = nullptr;
  fJob.reset();

  bool cancelled = false;
  {
    const std::lock_guard lock(job->mutex);
    cancelled = job->cancelled;
    job->changed.notify_all();  // a worker waiting for a handler to run gives up
  }
  if (cancelled) {
    job->orphan = std::move(client);
    return Outcome::Cancelled;
  }
  if (job->error) std::rethrow_exception(job->error);
  return Outcome::Finished;
}

void BackgroundLookup::Cancel() {
  if (fJob == nullptr || fJob->showing || fJob->done) return;
  {
    const std::lock_guard lock(fJob->mutex);
    fJob->cancelled = true;
  }
  fJob->Wake();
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
  std::unique_lock lock(job->mutex);
  if (job->cancelled) throw ELookupCancelled();
  job->handler = &handler;
  job->handlerDone = false;
  job->handlerError = nullptr;
  lock.unlock();
  WakeFromWorker(job);
  lock.lock();
  job->changed.wait(lock, [&] { return job->handlerDone || job->cancelled; });
  if (!job->handlerDone) {
    job->handler = nullptr;
    throw ELookupCancelled();
  }
  if (job->handlerError) std::rethrow_exception(job->handlerError);
}

}  // namespace ui
