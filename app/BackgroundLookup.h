#pragma once
// A lookup that leaves the window alive: the client's transfer runs on a worker thread while the
// user-interface thread goes on painting and running timers, with user input held out (all but
// Esc, which cancels). The client's events still run on the user-interface thread, in their
// order, with the worker waiting for each.
#include <QObject>
#include <functional>
#include <memory>

class TGeoCode;

namespace ui {

class BackgroundLookup final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BackgroundLookup)

 public:
  enum class Outcome { Finished, Cancelled };

  explicit BackgroundLookup(QObject* parent = nullptr);
  ~BackgroundLookup() override;

  // Runs `work(*client)` on a worker thread and returns when it is done, rethrowing what it
  // threw; meanwhile the event loop runs, without user input. Cancelled when Cancel() comes
  // before the client has raised its first event: then the worker is left to finish on its
  // own and takes `client` over (it is null on return), and nothing of that lookup is shown.
  Outcome Run(std::unique_ptr<TGeoCode>& client, const std::function<void(TGeoCode&)>& work);

  // Stops waiting for the running lookup, if it can still be cancelled (see Run).
  void Cancel();
  bool Running() const { return fJob != nullptr; }

  struct Job;  // what the window and the worker share

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<Job> fJob;
};

// For the client's event handlers: called on a lookup's worker, runs `handler` on the
// user-interface thread and waits for it, passing on what it throws; called on the
// user-interface thread, simply runs it. A cancelled lookup's handlers never run: the worker
// gets ELookupCancelled instead, which ends its lookup.
void OnUserInterfaceThread(const std::function<void()>& handler);

}  // namespace ui
