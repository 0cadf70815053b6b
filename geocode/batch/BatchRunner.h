#pragma once
// The rows of a batch, looked up in order: equal addresses (after trimming and folding case)
// are asked once, answers may come from a cache, rows already settled by an earlier run are
// kept, and every request goes through the retry rules of Retry.h. The runner stops early on a
// key or quota failure and when interrupted; rows left without an outcome are then asked by the
// next run. A cache that fails is left out for the rest of the run, with one warning.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/batch/Retry.h"
#include "geocode/text/Csv.h"

namespace geocode::batch {

class AnswerCache;
struct CachedAnswer;
class Progress;

struct RowOutcome {
  enum class Source { kAsked, kDuplicate, kCache, kKept, kNone };
  Source source = Source::kAsked;
  ServiceStatus status;  // the service's status, or "ERROR"
  std::string error;
  std::shared_ptr<const TObjectList> places;  // empty for a row kept from CSV output
  std::optional<CsvRecord> keptCells;         // the result cells as an earlier run wrote them
  // A repeat: the row it repeats, and what the stream's `remember` kept of that row's output.
  std::optional<std::size_t> repeats;
  std::string remembered;
};

// A row as the runner is fed it.
struct FedRow {
  std::string address;
  std::optional<RowOutcome> kept;  // settled by an earlier run
};

// Rows read as the run goes and handed on as they finish, through a window of a few rows a
// job: of a finished row nothing stays but what its address's repeats are given.
struct RowStream {
  std::size_t total = 0;  // rows `next` gives
  std::size_t kept = 0;   // of which an earlier run settled
  // Fills in the next row; false at the end.
  std::function<bool(FedRow&)> next;
  // The row's outcome, in row order, kept rows included; it may change the outcome.
  std::function<void(std::size_t, RowOutcome&)> done;
  // What the later repeats of a finished row's address keep of it in `remembered` (their
  // status and error are the row's own); empty: nothing.
  std::function<std::string(const RowOutcome&)> remember;
  // Told once the run has ended early, before the rows after the stop are read.
  std::function<void()> ended;
  // After a stop or an interruption: the kept rows no row before them waits for any more, in
  // row order. Empty: the rows after the stop are not read.
  std::function<void(std::size_t, RowOutcome&)> keptAfterEnd;
};

struct BatchSummary {
  std::size_t rows = 0;
  std::size_t asked = 0;       // rows that needed a lookup now
  std::size_t requests = 0;    // requests sent, retries included
  std::size_t duplicates = 0;  // answered by an equal row of this run
  std::size_t fromCache = 0;
  std::size_t kept = 0;     // settled by an earlier run
  std::size_t failed = 0;   // status ERROR
  std::size_t pending = 0;  // left without an outcome (interrupted or stopped)
  bool interrupted = false;
  std::optional<std::string> stopped;  // why the run stopped early
  // The service's status and words that stopped it (UTF-8), for a window's own words.
  std::string stoppedStatus;
  std::string stoppedWords;
};

// The key rows are matched by: blanks trimmed, letters folded to lower case (ASCII and Latin).
std::string FoldAddress(std::string_view utf8);

class BatchRunner {
 public:
  BatchRunner(BatchLookup& lookup, RetryPolicy policy, RunHooks hooks);

  void SetCache(AnswerCache* cache) { fCache = cache; }
  // Told (once a run at most) when the cache fails and the run goes on without it.
  void SetWarning(std::function<void(const std::string&)> fn) { fWarning = std::move(fn); }
  void SetProgress(Progress* progress) { fProgress = progress; }
  // Called with the row's index as soon as it has its outcome, in row order.
  void SetRowDone(std::function<void(std::size_t)> fn) { fRowDone = std::move(fn); }
  // Lookups besides the first, each asked on its own thread: up to 1 + more.size() requests are
  // then under way at once (the hooks' waitTurn spaces them all). Rows still finish in row
  // order, an address is asked once however many rows repeat it, and after a stop or an
  // interruption no later row keeps an answer that came early.
  void SetMoreLookups(std::vector<BatchLookup*> more) { fMore = std::move(more); }

  // `outcomes` has one slot per address; filled slots are kept as they are. Whatever escapes
  // (a failing row-done callback, say) leaves the outcomes so far in place and Summary() saying
  // what they are.
  BatchSummary Run(const std::vector<std::string>& addresses,
                   std::vector<std::optional<RowOutcome>>& outcomes);
  // The same for rows that come and go as the run reads and finishes them; SetRowDone is
  // not used. Whatever escapes leaves Summary() saying what the rows done so far were.
  BatchSummary Run(RowStream& rows);
  const BatchSummary& Summary() const { return fSummary; }

 private:
  BatchLookup& fLookup;
  std::vector<BatchLookup*> fMore;
  RetryPolicy fPolicy;
  RunHooks fHooks;
  AnswerCache* fCache = nullptr;
  Progress* fProgress = nullptr;
  std::function<void(std::size_t)> fRowDone;
  std::function<void(const std::string&)> fWarning;
  BatchSummary fSummary;
  std::size_t fSettled = 0;  // rows with an outcome, kept ones included

  std::optional<CachedAnswer> FromCache(const std::string& key);
  void ToCache(const std::string& key, const RowOutcome& out);
  void DropCache(const std::exception& why);
  void RunRows(RowStream& rows);
};

}  // namespace geocode::batch
