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

  std::optional<CachedAnswer> FromCache(const std::string& key);
  void ToCache(const std::string& key, const RowOutcome& out);
  void DropCache(const std::exception& why);
  void RunRows(const std::vector<std::string>& addresses,
               std::vector<std::optional<RowOutcome>>& outcomes);
};

}  // namespace geocode::batch
