#include "geocode/batch/BatchRunner.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/UserText.h"
#include "geocode/batch/Cache.h"
#include "geocode/batch/Progress.h"
#include "rtl/Utf8.h"

namespace geocode::batch {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u00A0' || c == u'\f' ||
         c == u'\v';
}

char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : static_cast<char16_t>(c + 0x20);  // À..Þ but ×
  if (c >= 0x100 && c <= 0x137) return static_cast<char16_t>(c | 1);      // Ā..ķ in pairs
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return (c & 1) != 0 ? static_cast<char16_t>(c + 1) : c;  // Ĺ..ň, Ź..ž
  }
  if (c >= 0x14A && c <= 0x177) return static_cast<char16_t>(c | 1);  // Ŋ..ŷ
  if (c == 0x178) return 0xFF;                                        // Ÿ
  return c;
}

}  // namespace

std::string FoldAddress(std::string_view utf8) {
  const std::u16string text = rtl::DecodeUtf8(utf8);
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::u16string folded;
  folded.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) folded += Fold(text[i]);
  return rtl::EncodeUtf8(folded);
}

BatchRunner::BatchRunner(BatchLookup& lookup, RetryPolicy policy, RunHooks hooks)
    : fLookup(lookup), fPolicy(policy), fHooks(std::move(hooks)) {}

void BatchRunner::DropCache(const std::exception& why) {
  fCache = nullptr;
  if (fWarning) fWarning(std::string(why.what()) + "; going on without the cache");
}

std::optional<CachedAnswer> BatchRunner::FromCache(const std::string& key) {
  if (fCache == nullptr) return std::nullopt;
  try {
    return fCache->Get(key);
  } catch (const EGeoCodeError& e) {
    DropCache(e);
    return std::nullopt;
  }
}

void BatchRunner::ToCache(const std::string& key, const RowOutcome& out) {
  if (fCache == nullptr || out.status.IsLookupFailure()) return;
  try {
    fCache->Put(key, out.status, *out.places);
  } catch (const EGeoCodeError& e) {
    DropCache(e);
  }
}

BatchSummary BatchRunner::Run(const std::vector<std::string>& addresses,
                              std::vector<std::optional<RowOutcome>>& outcomes) {
  fSummary = BatchSummary{};
  const auto tally = [this, &outcomes] {
    for (const auto& o : outcomes) {
      if (!o) {
        ++fSummary.pending;
      } else if (o->status.IsLookupFailure()) {
        ++fSummary.failed;
      }
    }
    if (fProgress != nullptr) fProgress->Finish();
  };
  try {
    RunRows(addresses, outcomes);
  } catch (...) {
    tally();
    throw;
  }
  tally();
  return fSummary;
}

namespace {

// How the request of one row ended.
struct AskedRow {
  std::optional<RowAnswer> answer;
  std::optional<std::string> stopped;  // the run cannot go on (EBatchStopped's message)
  std::string stoppedStatus;
  std::string stoppedWords;
  bool interrupted = false;
  std::exception_ptr error;  // anything else, raised again on the runner's thread
};

// The rows' requests: on the caller's thread when there is one lookup, else on one thread a
// lookup, each with its own connection. Rows are taken in the order they are given.
class Askers {
 public:
  using Work = std::function<AskedRow(BatchLookup&, std::size_t)>;

  Askers(BatchLookup& first, const std::vector<BatchLookup*>& more, Work work)
      : fFirst(first), fWork(std::move(work)) {
    if (more.empty()) return;
    try {
      fThreads.emplace_back([this, &first] { Serve(first); });
      for (BatchLookup* lookup : more) fThreads.emplace_back([this, lookup] { Serve(*lookup); });
    } catch (...) {
      Close();
      throw;
    }
  }
  // Rows not yet taken are dropped; requests under way end first.
  ~Askers() { Close(); }
  Askers(const Askers&) = delete;
  Askers& operator=(const Askers&) = delete;

  std::size_t Jobs() const { return fThreads.empty() ? 1 : fThreads.size(); }

  void Ask(std::size_t row) {
    if (fThreads.empty()) {
      AskedRow a = fWork(fFirst, row);
      fDone.emplace(row, std::move(a));
      return;
    }
    const std::lock_guard lock(fMutex);
    fTodo.push_back(row);
    ++fBusy;
    fChanged.notify_all();
  }
  // Rows asked and not yet ended.
  std::size_t Busy() {
    const std::lock_guard lock(fMutex);
    return fBusy;
  }
  // Waits until one more row has ended (returns at once when none is under way).
  void WaitForOne() {
    std::unique_lock lock(fMutex);
    const std::size_t busy = fBusy;
    fChanged.wait(lock, [&] { return fBusy < busy || fBusy == 0; });
  }
  // The row's end, once it has come; waits for it when `wait`.
  std::optional<AskedRow> Take(std::size_t row, bool wait) {
    std::unique_lock lock(fMutex);
    if (wait) fChanged.wait(lock, [&] { return fDone.contains(row); });
    const auto it = fDone.find(row);
    if (it == fDone.end()) return std::nullopt;
    AskedRow a = std::move(it->second);
    fDone.erase(it);
    return a;
  }

 private:
  void Serve(BatchLookup& lookup) {
    for (;;) {
      std::size_t row = 0;
      {
        std::unique_lock lock(fMutex);
        fChanged.wait(lock, [&] { return fClosing || !fTodo.empty(); });
        if (fClosing) return;
        row = fTodo.front();
        fTodo.pop_front();
      }
      AskedRow a = fWork(lookup, row);
      const std::lock_guard lock(fMutex);
      fDone.emplace(row, std::move(a));
      --fBusy;
      fChanged.notify_all();
    }
  }
  void Close() {
    {
      const std::lock_guard lock(fMutex);
      fClosing = true;
      fChanged.notify_all();
    }
    for (std::thread& t : fThreads) t.join();
    fThreads.clear();
  }

  BatchLookup& fFirst;
  Work fWork;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<std::size_t> fTodo;
  std::unordered_map<std::size_t, AskedRow> fDone;
  std::size_t fBusy = 0;
  bool fClosing = false;
  std::vector<std::thread> fThreads;
};

}  // namespace

void BatchRunner::RunRows(const std::vector<std::string>& addresses,
                          std::vector<std::optional<RowOutcome>>& outcomes) {
  outcomes.resize(addresses.size());
  BatchSummary& sum = fSummary;
  sum.rows = addresses.size();

  // The first row of each address answers the others, once it has its outcome.
  std::unordered_map<std::string, std::size_t> firstOf;
  std::vector<std::string> keys(addresses.size());
  std::size_t settled = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    keys[i] = FoldAddress(addresses[i]);
    if (outcomes[i]) {
      ++sum.kept;
      ++settled;
      firstOf.emplace(keys[i], i);
    }
  }
  if (fProgress != nullptr) fProgress->Start(addresses.size(), settled);

  // Requests are counted on the threads that send them; a key failure seen there stops the
  // asking at once, though it is reported in row order.
  std::mutex requestsMutex;
  std::atomic<bool> stopSeen{false};
  const auto counting = [this, &sum, &requestsMutex] {
    RunHooks h = fHooks;
    h.waitTurn = [this, &sum, &requestsMutex] {
      if (fHooks.waitTurn) fHooks.waitTurn();
      if (!fHooks.interrupted || !fHooks.interrupted()) {  // else none is sent
        const std::lock_guard lock(requestsMutex);
        ++sum.requests;
      }
    };
    return h;
  }();
  const auto ask = [&](BatchLookup& lookup, std::size_t i) {
    AskedRow a;
    try {
      a.answer = LookupWithRetries(lookup, addresses[i], fPolicy, counting);
    } catch (const EBatchInterrupted&) {
      a.interrupted = true;
    } catch (const EBatchStopped& e) {
      a.stopped = e.what();
      a.stoppedStatus = e.Status();
      a.stoppedWords = e.ServiceWords();
      stopSeen = true;
    } catch (...) {
      a.error = std::current_exception();
    }
    return a;
  };

  // Rows looked at but not yet finished, from `next` on: finished in row order.
  enum class Kind { kKept, kReady, kDuplicate, kAsked };
  struct Waiting {
    Kind kind = Kind::kReady;
    RowOutcome out;
    std::size_t of = 0;  // kDuplicate: the row it repeats
  };
  std::deque<Waiting> window;
  std::size_t next = 0;
  bool ended = false;  // stopped or interrupted: nothing more finishes
  const auto finish = [&](std::size_t i, RowOutcome out) {
    if (!out.places) out.places = std::make_shared<const TObjectList>();
    outcomes[i] = std::move(out);
    ++settled;
    if (fRowDone) fRowDone(i);
    if (fProgress != nullptr) fProgress->Update(settled);
  };

  Askers askers(fLookup, fMore, ask);
  // Finishes the rows at the front of the window that are ready; with `wait`, waits for a
  // request at the front instead of returning.
  const auto finishReady = [&](bool wait) {
    while (!window.empty() && !ended) {
      Waiting& w = window.front();
      const std::size_t i = next;
      if (w.kind == Kind::kKept) {
        if (fRowDone) fRowDone(i);
      } else if (w.kind == Kind::kDuplicate) {
        RowOutcome out = *outcomes[w.of];
        out.source = RowOutcome::Source::kDuplicate;
        ++sum.duplicates;
        finish(i, std::move(out));
      } else if (w.kind == Kind::kReady) {
        finish(i, std::move(w.out));
      } else {
        std::optional<AskedRow> a = askers.Take(i, wait);
        if (!a) return;
        ++sum.asked;
        if (a->error) std::rethrow_exception(a->error);
        if (a->interrupted) {
          sum.interrupted = true;
          ended = true;
          return;
        }
        if (a->stopped) {
          sum.stopped = std::move(a->stopped);
          sum.stoppedStatus = std::move(a->stoppedStatus);
          sum.stoppedWords = std::move(a->stoppedWords);
          ended = true;
          return;
        }
        RowOutcome out;
        out.status = std::move(a->answer->status);
        out.error = std::move(a->answer->error);
        out.places = std::make_shared<const TObjectList>(std::move(a->answer->places));
        ToCache(keys[i], out);
        finish(i, std::move(out));
      }
      window.pop_front();
      ++next;
    }
  };

  for (std::size_t i = 0; i < addresses.size() && !ended && !stopSeen; ++i) {
    Waiting w;
    if (outcomes[i]) {
      w.kind = Kind::kKept;
    } else if (fHooks.interrupted && fHooks.interrupted()) {
      sum.interrupted = true;
      break;
    } else if (const auto it = firstOf.find(keys[i]); it != firstOf.end()) {
      w.kind = Kind::kDuplicate;
      w.of = it->second;
    } else if (keys[i].empty()) {
      w.out.source = RowOutcome::Source::kNone;
      w.out.status = ServiceStatus::LookupFailed();
      w.out.error = "the address is empty";
    } else if (std::optional<std::string> tooLong = AddressTooLong(addresses[i])) {
      w.out.source = RowOutcome::Source::kNone;
      w.out.status = ServiceStatus::LookupFailed();
      w.out.error = std::move(*tooLong);
    } else if (std::optional<CachedAnswer> cached = FromCache(keys[i])) {
      w.out.source = RowOutcome::Source::kCache;
      w.out.status = std::move(cached->status);
      w.out.places = std::make_shared<const TObjectList>(std::move(cached->places));
      ++sum.fromCache;
    } else {
      w.kind = Kind::kAsked;
    }
    if (!keys[i].empty()) firstOf.emplace(keys[i], i);
    window.push_back(std::move(w));
    if (window.back().kind == Kind::kAsked) askers.Ask(i);
    finishReady(false);
    while (!ended && askers.Busy() >= askers.Jobs()) {
      askers.WaitForOne();
      finishReady(false);
    }
  }
  finishReady(true);
}

}  // namespace geocode::batch
