/*
 * Runs blocking lookups on one worker thread and brings their results back to the object's own
 * thread through queued calls. Start, AskRow and ReverseRow build their clients on the calling
 * thread and hand Launch a closure that owns all it needs, so only one piece of work runs at a
 * time. The worker gathers answers through Post, Deliver emits them, and Done joins the thread and
 * ends the run. fMutex guards the pause and cancel flags and the pending answers, and fWake wakes
 * a wait when either flag changes.
 */
#include "app/batch/BatchRun.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <exception>
#include <unordered_map>
#include <utility>

#include "app/ErrorWords.h"

#include "geocode/GeoCode.h"
#include "geocode/RateLimiter.h"
#include "geocode/UserText.h"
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

// The last failure of each address asked in one run, by the runner's key: the retry rules
// turn a failure into English text, and the window words it from what it was. Only failed
// addresses are kept, so it grows with the input at most.
class FailureLog {
 public:
  // The exception itself is kept, not its text, so its type is still there when the window words
  // it.
  void Raised(const std::string& address, std::exception_ptr error) {
    BatchRowFailure f;
    f.kind = BatchRowFailure::Kind::kRaised;
    f.error = std::move(error);
    Keep(address, std::move(f));
  }
  void Refused(const std::string& address, std::string status, std::string words) {
    BatchRowFailure f;
    f.kind = BatchRowFailure::Kind::kStatus;
    f.status = std::move(status);
    f.words = std::move(words);
    Keep(address, std::move(f));
  }
  // Forgets earlier failures of the address, so a retry that succeeds leaves nothing behind and a
  // later failure counts its retries from zero.
  void Answered(const std::string& address) {
    const std::lock_guard lock(fMutex);
    fByKey.erase(geocode::batch::FoldAddress(address));
  }
  // The failure of a failed row's outcome, also of one the runner gave it without asking.
  std::shared_ptr<const BatchRowFailure> Of(const std::string& address,
                                            const geocode::batch::RowOutcome& out) const {
    using Source = geocode::batch::RowOutcome::Source;
    if (!out.status.IsLookupFailure()) return nullptr;
    // The runner gave this row its outcome without a request, so the log has no entry and the
    // reason is worked out from the address. The empty test comes first: an address that folds to
    // nothing counts as empty even when it has more characters than the limit.
    if (out.source == Source::kNone) {
      auto f = std::make_shared<BatchRowFailure>();
      const std::size_t chars = geocode::CharCount(address);
      f->kind = geocode::batch::FoldAddress(address).empty() || chars <= geocode::kMaxAddressChars
                    ? BatchRowFailure::Kind::kEmpty
                    : BatchRowFailure::Kind::kTooLong;
      f->chars = chars;
      return f;
    }
    const std::lock_guard lock(fMutex);
    const auto it = fByKey.find(geocode::batch::FoldAddress(address));
    // Null when this run logged no failure for the address, as for an outcome that came from
    // elsewhere.
    return it == fByKey.end() ? nullptr : it->second;
  }

 private:
  void Keep(const std::string& address, BatchRowFailure f) {
    const std::lock_guard lock(fMutex);
    auto& kept = fByKey[geocode::batch::FoldAddress(address)];
    // Counts the failures before this one: the first stores 0, a third in a row stores 2. The
    // entry is replaced by a new object, never altered, so a pointer already handed out by Of
    // keeps what it showed.
    f.retries = kept ? kept->retries + 1 : 0;
    kept = std::make_shared<const BatchRowFailure>(std::move(f));
  }

  mutable std::mutex fMutex;
  std::unordered_map<std::string, std::shared_ptr<const BatchRowFailure>> fByKey;
};

// A lookup that tells the log how each request of an address ended.
class LoggedLookup final : public geocode::batch::BatchLookup {
 public:
  LoggedLookup(std::unique_ptr<geocode::batch::BatchLookup> inner, std::shared_ptr<FailureLog> log)
      : fInner(std::move(inner)), fLog(std::move(log)) {}

  std::string ProviderName() const override { return fInner->ProviderName(); }
  geocode::RateLimiter* SharedLimiter() const override { return fInner->SharedLimiter(); }
  // Only a retryable status is logged as a refusal; any other result clears the address's entry.
  // An exception is logged and thrown on, so the caller's retry rules still see it.
  geocode::batch::LookupResult Lookup(const std::string& addressUtf8) override {
    try {
      geocode::batch::LookupResult r = fInner->Lookup(addressUtf8);
      if (r.status.IsRetryable()) {
        fLog->Refused(addressUtf8, r.status.Text(), r.errorMessage);
      } else {
        fLog->Answered(addressUtf8);
      }
      return r;
    } catch (...) {
      fLog->Raised(addressUtf8, std::current_exception());
      throw;
    }
  }

 private:
  std::unique_ptr<geocode::batch::BatchLookup> fInner;
  std::shared_ptr<FailureLog> fLog;
};

std::unique_ptr<geocode::batch::BatchLookup> Logged(std::unique_ptr<TGeoCode> client,
                                                    const std::string& provider,
                                                    const std::shared_ptr<FailureLog>& log) {
  return std::make_unique<LoggedLookup>(
      geocode::batch::MakeGeoCodeLookup(std::move(client), provider), log);
}

}  // namespace

BatchRun::BatchRun(QObject* parent) : QObject(parent) {}

// Cancel must come before Join: a worker held by a pause would otherwise never end and the join
// would wait for ever. The join must finish before the members go, since the worker uses the mutex
// and the condition variable.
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

// Only sets the flag; a request under way is not cut short, and the worker stops at its next
// WaitWhilePaused. Launch does not clear the flag, so a run started while it is set is held before
// its first request.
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

// The flag stays set until the next Launch. It ends a pause and the sleeps between requests
// through fWake, and the clients read it through their Interrupted hook.
void BatchRun::Cancel() {
  {
    const std::lock_guard lock(fMutex);
    fCancel = true;
  }
  fWake.notify_all();
}

void BatchRun::WaitWhilePaused() {
  std::unique_lock lock(fMutex);
  // Cancelling also lets a paused worker through, without clearing fPaused; the runner then sees
  // the cancel through its own hook. When not paused the wait returns at once.
  fHeld = fPaused && !fCancel;
  fWake.wait(lock, [this] { return !fPaused || fCancel; });
  fHeld = false;
}

void BatchRun::Launch(std::function<QString()> work) {
  if (Running()) {
    throw std::runtime_error(
        QCoreApplication::translate("ui::BatchRun", "Ya hay un lote en marcha").toStdString());
  }
  // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
  // first.
  Join();
  {
    // Cleared before the thread starts, or a cancel left from the previous run would stop the new
    // one at once.
    const std::lock_guard lock(fMutex);
    fCancel = false;
    fPending.clear();
    fDeliveryPosted = false;
  }
  fFinished = false;
  fWorker = std::thread([this, work = std::move(work)] {
    QString error;
    // An exception leaving a thread's function would end the program, so a std::exception becomes
    // the text that Finished carries.
    try {
      error = work();
    } catch (const std::exception& e) {
      error = ErrorText(e);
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
    // Tested and set under the same lock as the append, so no answer is left without a delivery.
    // If three rows are posted before the window's thread gets round to it, the first queues
    // Deliver, the other two only append, and one bunch of three goes out.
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
  // Emitted with the mutex released, because a slot may call Pause or Cancel, which lock it.
  if (!answers.empty()) emit RowsDone(answers);
}

// The worker queues this as its last step, so the join is short. What is still pending goes out
// before Finished, so listeners have the run's rows by then.
void BatchRun::Done(const QString& error) {
  Join();
  Deliver();
  fFinished = true;
  emit Finished(error);
}

void BatchRun::Start(const BatchRunSetup& setup, std::vector<std::string> addresses,
                     std::vector<std::optional<geocode::batch::RowOutcome>> kept) {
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
  auto log = std::make_shared<FailureLog>();
  // One client per job, all reporting to the same log.
  for (int j = 0; j < fJobs; ++j) {
    std::unique_ptr<TGeoCode> client = setup.newClient();
    client->Limits.TimeoutMs = setup.timeoutMs;
    client->Limits.Interrupted = interrupted;
    lookups->push_back(Logged(std::move(client), setup.provider, log));
  }
  // Gives every address a slot; an empty slot means the row is still to be asked. With no `kept`
  // given, three addresses get three empty slots.
  kept.resize(addresses.size());
  const geocode::batch::RateChoice rate =
      geocode::batch::ChooseRate(setup.provider, std::nullopt, setup.serviceUrl);
  Launch([this, setup, rate, interrupted, lookups, log,
          addresses = std::make_shared<const std::vector<std::string>>(std::move(addresses)),
          kept = std::make_shared<std::vector<std::optional<geocode::batch::RowOutcome>>>(
              std::move(kept))]() -> QString {
    // The gap between requests: 4 per second gives 250 ms. A rate of zero or less means no gap.
    const Clock::duration interval = rate.perSecond > 0
                                         ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1.0 / rate.perSecond))
                                         : Clock::duration::zero();
    // Waits on fWake instead of sleeping outright, so a cancel ends it early; a resume does not.
    const auto sleep = [this](Clock::duration d) {
      std::unique_lock lock(fMutex);
      fWake.wait_for(lock, d, [this] { return fCancel; });
    };
    geocode::RateLimiter ownLimiter(interval, &Clock::now, sleep);
    geocode::batch::RunHooks hooks;
    geocode::RateLimiter* shared = lookups->front()->SharedLimiter();
    // A limiter supplied by the lookup takes the interval, and the run's own is then not waited
    // on, so a request is not spaced twice.
    if (shared != nullptr) shared->SetInterval(interval);
    hooks.waitTurn = [this, shared, &ownLimiter, interval] {
      // The pause is waited out before the turn is taken, so requests released after a pause are
      // still spaced by the run's own limiter.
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
    // Null when there is no cache file or it could not be opened. The cache and the lookups are
    // declared outside the runner's life, so they outlast it.
    runner.SetCache(cache.get());
    std::vector<std::optional<geocode::batch::RowOutcome>>& outcomes = *kept;
    runner.SetRowDone([this, &outcomes, &log, &addresses](std::size_t i) {
      const geocode::batch::RowOutcome& out = *outcomes[i];
      // Kept rows came from the caller, which already has them.
      if (out.source == geocode::batch::RowOutcome::Source::kKept) return;
      Post({BatchAnswer{i, out, log->Of((*addresses)[i], out)}});
    });
    const geocode::batch::BatchSummary summary = runner.Run(*addresses, outcomes);
    // A stop by the service is reported ahead of a cancel; an empty text means the run reached its
    // end.
    if (summary.stopped) return BatchStoppedText(summary.stoppedStatus, summary.stoppedWords);
    if (summary.interrupted) return QCoreApplication::translate("ui::BatchRun", "Lote cancelado");
    return {};
  });
}

// Goes straight to the retry rules without the runner, so neither the cache nor a pause applies; a
// cancel still ends the request and the waits between retries.
void BatchRun::AskRow(const BatchRunSetup& setup, std::size_t row, std::string address) {
  std::unique_ptr<TGeoCode> client = setup.newClient();
  client->Limits.TimeoutMs = setup.timeoutMs;
  client->Limits.Interrupted = [this] { return Cancelled(); };
  auto log = std::make_shared<FailureLog>();
  auto lookup =
      std::shared_ptr<geocode::batch::BatchLookup>(Logged(std::move(client), setup.provider, log));
  Launch([this, lookup, log, row, address = std::move(address)]() -> QString {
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
    // Looked up before the outcome is moved into the answer.
    std::shared_ptr<const BatchRowFailure> failure = log->Of(address, out);
    Post({BatchAnswer{row, std::move(out), std::move(failure)}});
    return {};
  });
}

// A failure here travels in ReverseDone's error, while Finished still gets an empty text.
// ReverseDone is queued before Done, so it arrives first.
void BatchRun::ReverseRow(const BatchRunSetup& setup, std::size_t row, double lat, double lon) {
  std::shared_ptr<TGeoCode> client = setup.newClient();
  client->Limits.TimeoutMs = setup.timeoutMs;
  client->Limits.Interrupted = [this] { return Cancelled(); };
  Launch([this, client, row, lat, lon]() -> QString {
    QString address;
    QString error;
    try {
      client->ExecuteReverse(lat, lon);
      // Only the first place is used; finding none is reported as an error with the service's
      // status.
      if (client->Count() > 0) {
        address = QString::fromStdU16String(client->GeoList().front()->GeoFormatedAddr());
      } else {
        error = QCoreApplication::translate("ui::BatchRun", "Nada conocido en ese punto (%1)")
                    .arg(FromUtf8(client->Status().Text()));
      }
    } catch (const std::exception& e) {
      error = ErrorText(e);
    }
    QMetaObject::invokeMethod(
        this, [this, row, address, error] { emit ReverseDone(row, address, error); },
        Qt::QueuedConnection);
    return {};
  });
}

}  // namespace ui
