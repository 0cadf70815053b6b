#include "app/batch/BatchRun.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <exception>
#include <utility>

#include "geocode/GeoCode.h"
#include "geocode/RateLimiter.h"
#include "geocode/batch/Cache.h"
#include "geocode/batch/Jobs.h"
#include "geocode/batch/Lookup.h"
#include "geocode/batch/Rate.h"
#include "geocode/batch/Retry.h"
#include "rtl/Utf8.h"

namespace ui {
namespace {

using geocode::batch::Clock;

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

BatchRun::BatchRun(QObject* parent) : QObject(parent) {}

BatchRun::~BatchRun() {
  Cancel();
  Join();
}

void BatchRun::Join() {
  if (fWorker.joinable()) fWorker.join();
}

bool BatchRun::Paused() const {
  const std::lock_guard lock(fMutex);
  return fPaused;
}

bool BatchRun::Held() const {
  const std::lock_guard lock(fMutex);
  return fHeld;
}

bool BatchRun::Cancelled() const {
  const std::lock_guard lock(fMutex);
  return fCancel;
}

void BatchRun::Pause() {
  const std::lock_guard lock(fMutex);
  fPaused = true;
}

void BatchRun::Resume() {
  {
    const std::lock_guard lock(fMutex);
    fPaused = false;
  }
  fWake.notify_all();
}

void BatchRun::Cancel() {
  {
    const std::lock_guard lock(fMutex);
    fCancel = true;
  }
  fWake.notify_all();
}

void BatchRun::WaitWhilePaused() {
  std::unique_lock lock(fMutex);
  fHeld = fPaused && !fCancel;
  fWake.wait(lock, [this] { return !fPaused || fCancel; });
  fHeld = false;
}

void BatchRun::Launch(std::function<void()> work) {
  if (Running()) {
    throw std::runtime_error(
        QCoreApplication::translate("ui::BatchRun", "Ya hay un lote en marcha").toStdString());
  }
  Join();
  {
    const std::lock_guard lock(fMutex);
    fCancel = false;
    fPending.clear();
    fDeliveryPosted = false;
  }
  fFinished = false;
  fWorker = std::thread([this, work = std::move(work)] {
    QString error;
    try {
      work();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, error] { Done(error); }, Qt::QueuedConnection);
  });
}

void BatchRun::Post(std::vector<BatchAnswer> answers) {
  bool post = false;
  {
    const std::lock_guard lock(fMutex);
    for (BatchAnswer& a : answers) fPending.push_back(std::move(a));
    post = !fDeliveryPosted;
    fDeliveryPosted = true;
  }
  // One delivery takes whatever has come in by then: a fast run costs one update per bunch.
  if (post)
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void BatchRun::Deliver() {
  std::vector<BatchAnswer> answers;
  {
    const std::lock_guard lock(fMutex);
    answers.swap(fPending);
    fDeliveryPosted = false;
  }
  if (!answers.empty()) emit RowsDone(answers);
}

void BatchRun::Done(const QString& error) {
  Join();
  Deliver();
  fFinished = true;
  emit Finished(error);
}

void BatchRun::Start(const BatchRunSetup& setup, std::vector<std::string> addresses) {
  const geocode::batch::JobsChoice jobs =
      geocode::batch::ChooseJobs(setup.provider, setup.jobs, setup.serviceUrl);
  fJobs = jobs.jobs;
  fJobsNote = jobs.Capped() ? QCoreApplication::translate(
                                  "ui::BatchRun", "El servicio admite %n consulta(s) a la vez",
                                  nullptr, jobs.jobs)
                            : QString();
  const auto interrupted = [this] { return Cancelled(); };
  // The clients are made here, on the window's thread, with the settings in use now.
  // Shared, so that the work can be copied into the worker's std::function.
  auto lookups = std::make_shared<std::vector<std::unique_ptr<geocode::batch::BatchLookup>>>();
  for (int j = 0; j < fJobs; ++j) {
    std::unique_ptr<TGeoCode> client = setup.newClient();
    client->Limits.TimeoutMs = setup.timeoutMs;
    client->Limits.Interrupted = interrupted;
    lookups->push_back(geocode::batch::MakeGeoCodeLookup(std::move(client), setup.provider));
  }
  const geocode::batch::RateChoice rate =
      geocode::batch::ChooseRate(setup.provider, std::nullopt, setup.serviceUrl);
  Launch([this, setup, rate, interrupted, lookups,
          addresses = std::make_shared<const std::vector<std::string>>(std::move(addresses))] {
    const Clock::duration interval = rate.perSecond > 0
                                         ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1.0 / rate.perSecond))
                                         : Clock::duration::zero();
    const auto sleep = [this](Clock::duration d) {
      std::unique_lock lock(fMutex);
      fWake.wait_for(lock, d, [this] { return fCancel; });
    };
    geocode::RateLimiter ownLimiter(interval, &Clock::now, sleep);
    geocode::batch::RunHooks hooks;
    geocode::RateLimiter* shared = lookups->front()->SharedLimiter();
    if (shared != nullptr) shared->SetInterval(interval);
    hooks.waitTurn = [this, shared, &ownLimiter, interval] {
      WaitWhilePaused();
      if (shared == nullptr && interval > Clock::duration::zero()) ownLimiter.Wait();
    };
    hooks.sleep = sleep;
    hooks.interrupted = interrupted;
    std::unique_ptr<geocode::batch::AnswerCache> cache;
    if (setup.cacheFile) {
      try {
        cache = std::make_unique<geocode::batch::AnswerCache>(*setup.cacheFile, setup.provider);
      } catch (const std::exception&) {
        cache.reset();  // the run goes on asking the service
      }
    }
    geocode::batch::BatchRunner runner(*lookups->front(), geocode::batch::RetryPolicy{}, hooks);
    std::vector<geocode::batch::BatchLookup*> more;
    for (std::size_t j = 1; j < lookups->size(); ++j) more.push_back((*lookups)[j].get());
    runner.SetMoreLookups(std::move(more));
    runner.SetCache(cache.get());
    std::vector<std::optional<geocode::batch::RowOutcome>> outcomes(addresses->size());
    runner.SetRowDone([this, &outcomes](std::size_t i) { Post({BatchAnswer{i, *outcomes[i]}}); });
    const geocode::batch::BatchSummary summary = runner.Run(*addresses, outcomes);
    if (summary.stopped) throw std::runtime_error(*summary.stopped);
    if (summary.interrupted) {
      throw std::runtime_error(
          QCoreApplication::translate("ui::BatchRun", "Lote cancelado").toStdString());
    }
  });
}

void BatchRun::AskRow(const BatchRunSetup& setup, std::size_t row, std::string address) {
  std::unique_ptr<TGeoCode> client = setup.newClient();
  client->Limits.TimeoutMs = setup.timeoutMs;
  client->Limits.Interrupted = [this] { return Cancelled(); };
  auto lookup = std::shared_ptr<geocode::batch::BatchLookup>(
      geocode::batch::MakeGeoCodeLookup(std::move(client), setup.provider));
  Launch([this, lookup, row, address = std::move(address)] {
    geocode::batch::RunHooks hooks;
    hooks.interrupted = [this] { return Cancelled(); };
    hooks.sleep = [this](Clock::duration d) {
      std::unique_lock lock(fMutex);
      fWake.wait_for(lock, d, [this] { return fCancel; });
    };
    geocode::batch::RowAnswer a =
        geocode::batch::LookupWithRetries(*lookup, address, geocode::batch::RetryPolicy{}, hooks);
    geocode::batch::RowOutcome out;
    out.status = a.status;
    out.error = a.error;
    out.places = std::make_shared<const TObjectList>(std::move(a.places));
    Post({BatchAnswer{row, std::move(out)}});
  });
}

void BatchRun::ReverseRow(const BatchRunSetup& setup, std::size_t row, double lat, double lon) {
  std::shared_ptr<TGeoCode> client = setup.newClient();
  client->Limits.TimeoutMs = setup.timeoutMs;
  client->Limits.Interrupted = [this] { return Cancelled(); };
  Launch([this, client, row, lat, lon] {
    QString address;
    QString error;
    try {
      client->ExecuteReverse(lat, lon);
      if (client->Count() > 0) {
        address = QString::fromStdU16String(client->GeoList().front()->GeoFormatedAddr());
      } else {
        error = QCoreApplication::translate("ui::BatchRun", "Nada conocido en ese punto (%1)")
                    .arg(FromUtf8(client->Status().Text()));
      }
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, row, address, error] { emit ReverseDone(row, address, error); },
        Qt::QueuedConnection);
  });
}

}  // namespace ui
