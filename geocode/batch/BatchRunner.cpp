#include "geocode/batch/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <xxhash.h>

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
  outcomes.resize(addresses.size());
  RowStream rows;
  rows.total = addresses.size();
  for (const auto& o : outcomes) rows.kept += o ? 1U : 0U;
  std::size_t next = 0;
  rows.next = [&](FedRow& row) {
    if (next == addresses.size()) return false;
    row.address = addresses[next];
    row.kept = outcomes[next];
    ++next;
    return true;
  };
  // A repeat takes its first row's outcome as that row's callback left it.
  rows.done = [&](std::size_t i, RowOutcome& out) {
    if (out.source != RowOutcome::Source::kKept) {
      if (out.repeats) {
        RowOutcome copy = *outcomes[*out.repeats];
        copy.source = RowOutcome::Source::kDuplicate;
        outcomes[i] = std::move(copy);
      } else {
        outcomes[i] = std::move(out);
      }
    }
    if (fRowDone) fRowDone(i);
  };
  const auto tally = [this, &outcomes] {
    fSummary.pending = 0;
    fSummary.failed = 0;
    for (const auto& o : outcomes) {
      if (!o) {
        ++fSummary.pending;
      } else if (o->status.IsLookupFailure()) {
        ++fSummary.failed;
      }
    }
  };
  try {
    Run(rows);
  } catch (...) {
    tally();
    throw;
  }
  tally();
  return fSummary;
}

BatchSummary BatchRunner::Run(RowStream& rows) {
  fSummary = BatchSummary{};
  fSettled = 0;
  const auto tally = [this, &rows] {
    fSummary.pending = rows.total - std::min(rows.total, fSettled);
    if (fProgress != nullptr) fProgress->Finish();
  };
  try {
    RunRows(rows);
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
  using Work = std::function<AskedRow(BatchLookup&, const std::string&)>;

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

  void Ask(std::size_t row, const std::string& address) {
    if (fThreads.empty()) {
      AskedRow a = fWork(fFirst, address);
      fDone.emplace(row, std::move(a));
      return;
    }
    const std::lock_guard lock(fMutex);
    fTodo.emplace_back(row, address);
    ++fBusy;
    fTodoAdded.notify_one();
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
    fRowEnded.wait(lock, [&] { return fBusy < busy || fBusy == 0; });
  }
  // The row's end, once it has come; waits for it when `wait`.
  std::optional<AskedRow> Take(std::size_t row, bool wait) {
    std::unique_lock lock(fMutex);
    if (wait) fRowEnded.wait(lock, [&] { return fDone.contains(row); });
    const auto it = fDone.find(row);
    if (it == fDone.end()) return std::nullopt;
    AskedRow a = std::move(it->second);
    fDone.erase(it);
    return a;
  }

 private:
  void Serve(BatchLookup& lookup) {
    for (;;) {
      std::pair<std::size_t, std::string> todo;
      {
        std::unique_lock lock(fMutex);
        fTodoAdded.wait(lock, [&] { return fClosing || !fTodo.empty(); });
        if (fClosing) return;
        todo = std::move(fTodo.front());
        fTodo.pop_front();
      }
      const std::size_t row = todo.first;
      AskedRow a = fWork(lookup, todo.second);
      const std::lock_guard lock(fMutex);
      fDone.emplace(row, std::move(a));
      --fBusy;
      fRowEnded.notify_one();  // only the runner waits for rows
    }
  }
  void Close() {
    {
      const std::lock_guard lock(fMutex);
      fClosing = true;
      fTodoAdded.notify_all();
    }
    for (std::thread& t : fThreads) t.join();
    fThreads.clear();
  }

  BatchLookup& fFirst;
  Work fWork;
  std::mutex fMutex;
  std::condition_variable fTodoAdded;  // the jobs wait for rows to ask
  std::condition_variable fRowEnded;   // the runner waits for rows asked
  std::deque<std::pair<std::size_t, std::string>> fTodo;
  std::unordered_map<std::size_t, AskedRow> fDone;
  std::size_t fBusy = 0;
  bool fClosing = false;
  std::vector<std::thread> fThreads;
};

}  // namespace

namespace {

// The dedup table's key: a 128-bit hash of the folded address, so that a long address costs
// no more than a short one.
struct AddressKey {
  XXH128_hash_t hash;
  bool operator==(const AddressKey& o) const { return XXH128_isEqual(hash, o.hash) != 0; }
};
struct AddressKeyHash {
  std::size_t operator()(const AddressKey& k) const { return k.hash.low64; }
};
AddressKey KeyOf(const std::string& folded) {
  return AddressKey{XXH3_128bits(folded.data(), folded.size())};
}

// What the repeats of an address are given: its first row, and once that row has finished,
// its status, error and whatever the stream remembers of its output.
struct FirstRow {
  std::size_t row = 0;
  bool finished = false;
  ServiceStatus status;
  std::string error;
  std::string remembered;
};

constexpr std::size_t kWindowPerJob = 8;  // rows looked at but not yet finished, a job
constexpr std::size_t kMinWindow = 16;

}  // namespace

void BatchRunner::RunRows(RowStream& rows) {
  BatchSummary& sum = fSummary;
  sum.rows = rows.total;
  sum.kept = rows.kept;
  std::size_t& settled = fSettled;
  settled = rows.kept;
  if (fProgress != nullptr) fProgress->Start(rows.total, settled);

  std::unordered_map<AddressKey, FirstRow, AddressKeyHash> firstOf;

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
  const auto ask = [&](BatchLookup& lookup, const std::string& address) {
    AskedRow a;
    try {
      a.answer = LookupWithRetries(lookup, address, fPolicy, counting);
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
    std::string folded;         // the address's key, for the cache
    FirstRow* first = nullptr;  // the first row of the address (none for an empty one)
  };
  std::deque<Waiting> window;
  std::size_t next = 0;
  bool ended = false;  // stopped or interrupted: nothing more finishes
  const auto remember = [&](Waiting& w, RowOutcome& out) {
    if (w.first == nullptr || w.first->finished) return;
    w.first->finished = true;
    w.first->status = out.status;
    w.first->error = out.error;
    if (rows.remember) w.first->remembered = rows.remember(out);
  };
  const auto finish = [&](Waiting& w, RowOutcome out) {
    if (!out.places && !out.repeats) out.places = std::make_shared<const TObjectList>();
    ++settled;
    if (rows.done) rows.done(next, out);
    if (out.status.IsLookupFailure()) ++sum.failed;
    remember(w, out);
    if (fProgress != nullptr) fProgress->Update(settled);
  };

  Askers askers(fLookup, fMore, ask);
  const std::size_t windowCap = std::max(kMinWindow, kWindowPerJob * askers.Jobs());
  // Finishes the rows at the front of the window that are ready, waiting for none, for the
  // front one or for all.
  enum class Wait { kNone, kFront, kAll };
  const auto finishReady = [&](Wait how) {
    const std::size_t front = next;
    while (!window.empty() && !ended) {
      const bool wait = how == Wait::kAll || (how == Wait::kFront && next == front);
      Waiting& w = window.front();
      if (w.kind == Kind::kKept) {
        if (rows.done) rows.done(next, w.out);
        if (w.out.status.IsLookupFailure()) ++sum.failed;
        remember(w, w.out);
      } else if (w.kind == Kind::kDuplicate) {
        RowOutcome out;
        out.source = RowOutcome::Source::kDuplicate;
        out.status = w.first->status;
        out.error = w.first->error;
        out.remembered = w.first->remembered;
        out.repeats = w.first->row;
        ++sum.duplicates;
        finish(w, std::move(out));
      } else if (w.kind == Kind::kReady) {
        finish(w, std::move(w.out));
      } else {
        std::optional<AskedRow> a = askers.Take(next, wait);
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
        ToCache(w.folded, out);
        finish(w, std::move(out));
      }
      window.pop_front();
      ++next;
    }
  };

  std::size_t read = 0;  // rows taken from the stream
  bool early = false;    // rows are left unread
  FedRow row;
  while (!ended && !stopSeen) {
    row.kept.reset();
    if (!rows.next(row)) break;
    const std::size_t i = read++;
    Waiting w;
    if (row.kept) {
      w.kind = Kind::kKept;
      w.out = std::move(*row.kept);
    } else if (fHooks.interrupted && fHooks.interrupted()) {
      sum.interrupted = true;
      early = true;
      break;
    }
    w.folded = FoldAddress(row.address);
    if (!w.folded.empty()) {
      const auto [it, added] = firstOf.try_emplace(KeyOf(w.folded));
      if (added) it->second.row = i;
      w.first = &it->second;
      if (!added && w.kind != Kind::kKept) w.kind = Kind::kDuplicate;
      if (!added && w.kind == Kind::kKept) w.first = nullptr;
    }
    if (w.kind == Kind::kKept || w.kind == Kind::kDuplicate) {
      // decided
    } else if (w.folded.empty()) {
      w.out.source = RowOutcome::Source::kNone;
      w.out.status = ServiceStatus::LookupFailed();
      w.out.error = "the address is empty";
    } else if (std::optional<std::string> tooLong = AddressTooLong(row.address)) {
      w.out.source = RowOutcome::Source::kNone;
      w.out.status = ServiceStatus::LookupFailed();
      w.out.error = std::move(*tooLong);
    } else if (std::optional<CachedAnswer> cached = FromCache(w.folded)) {
      w.out.source = RowOutcome::Source::kCache;
      w.out.status = std::move(cached->status);
      w.out.places = std::make_shared<const TObjectList>(std::move(cached->places));
      ++sum.fromCache;
    } else {
      w.kind = Kind::kAsked;
    }
    if (w.kind != Kind::kAsked) w.folded.clear();
    window.push_back(std::move(w));
    if (window.back().kind == Kind::kAsked) askers.Ask(i, row.address);
    finishReady(Wait::kNone);
    while (!ended && (askers.Busy() >= askers.Jobs() || window.size() >= windowCap)) {
      if (window.size() >= windowCap) {
        finishReady(Wait::kFront);  // a slow row at the front holds up the rows behind it
      } else {
        askers.WaitForOne();
        finishReady(Wait::kNone);
      }
    }
  }
  if (ended || stopSeen) early = true;
  finishReady(Wait::kAll);
  if (!early && !ended) return;
  // The kept rows past the stop stay settled.
  if (rows.ended) rows.ended();
  if (!rows.keptAfterEnd) return;
  std::size_t i = next;
  for (Waiting& w : window) {
    if (w.kind == Kind::kKept) rows.keptAfterEnd(i, w.out);
    ++i;
  }
  window.clear();
  for (;;) {
    row.kept.reset();
    if (!rows.next(row)) break;
    if (row.kept) rows.keptAfterEnd(read, *row.kept);
    ++read;
  }
}

}  // namespace geocode::batch
