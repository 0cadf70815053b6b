#pragma once
// A batch's lookups off the window's thread: the batch library's runner with the provider's
// rate, retries, jobs and cache, or one row asked again, or what is at one row's point. The
// answers come back on the window's thread in bunches (RowsDone), so that a long batch costs
// the window one update per bunch, not one per row. Pause holds the next request; cancel ends
// the request under way.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/batch/BatchRowFailure.h"
#include "geocode/batch/BatchRunner.h"

class TGeoCode;

namespace ui {

struct BatchAnswer {
  std::size_t row = 0;
  geocode::batch::RowOutcome outcome;
  // Set for a row whose lookup failed here (not for one answered by the cache).
  std::shared_ptr<const BatchRowFailure> failure;
};

struct BatchRunSetup {
  std::string provider;    // registry id
  std::string serviceUrl;  // in use, for the service's rules
  // A client for the provider with the window's settings; one per job.
  std::function<std::unique_ptr<TGeoCode>()> newClient;
  int jobs = 1;                          // asked for; the service's rules may lower it
  std::optional<std::string> cacheFile;  // only where the provider's terms allow keeping answers
  long timeoutMs = 30000;
};

class BatchRun final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BatchRun)

 public:
  explicit BatchRun(QObject* parent = nullptr);
  ~BatchRun() override;  // cancels and waits for the worker

  // Looks the addresses up; `rows[i]` of the answers is `addresses[i]`. Rows with an outcome in
  // `kept` are neither asked nor answered again (they still answer equal addresses). Returns at
  // once. Raises an error when something runs already or the provider cannot be asked.
  void Start(const BatchRunSetup& setup, std::vector<std::string> addresses,
             std::vector<std::optional<geocode::batch::RowOutcome>> kept = {});
  // One row again, with an address of its own; its answer comes as a bunch of one.
  void AskRow(const BatchRunSetup& setup, std::size_t row, std::string address);
  // The formatted address of what is at the point (ReverseDone).
  void ReverseRow(const BatchRunSetup& setup, std::size_t row, double lat, double lon);

  void Pause();
  void Resume();
  void Cancel();
  bool Running() const { return fWorker.joinable() && !fFinished; }
  bool Paused() const;
  // Paused with the worker held before its next request (what a test waits for).
  bool Held() const;
  // The jobs the service allowed and, when fewer than asked, a note saying so (Spanish).
  int Jobs() const { return fJobs; }
  QString JobsNote() const { return fJobsNote; }

 signals:
  void RowsDone(const std::vector<ui::BatchAnswer>& answers);
  // `error` empty: every row has its answer; else what stopped the run (cancelled, refused), in
  // the window's words.
  void Finished(const QString& error);
  void ReverseDone(std::size_t row, const QString& formattedAddress, const QString& error);

 private:
  // `work` returns why the run ended early, or nothing.
  void Launch(std::function<QString()> work);
  void Post(std::vector<BatchAnswer> answers);
  void Deliver();
  void Done(const QString& error);
  void WaitWhilePaused();
  bool Cancelled() const;
  void Join();

  std::thread fWorker;
  bool fFinished = true;  // read on the window's thread only
  int fJobs = 1;
  QString fJobsNote;

  mutable std::mutex fMutex;
  std::condition_variable fWake;
  bool fPaused = false;
  bool fHeld = false;
  bool fCancel = false;
  std::vector<BatchAnswer> fPending;
  bool fDeliveryPosted = false;
};

}  // namespace ui
