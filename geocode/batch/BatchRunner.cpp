#include "geocode/batch/BatchRunner.h"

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

void BatchRunner::RunRows(const std::vector<std::string>& addresses,
                          std::vector<std::optional<RowOutcome>>& outcomes) {
  outcomes.resize(addresses.size());
  BatchSummary& sum = fSummary;
  sum.rows = addresses.size();

  // The first row of each address that has an outcome answers the others.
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

  const auto counting = [this, &sum] {
    RunHooks h = fHooks;
    h.waitTurn = [this, &sum] {
      if (fHooks.waitTurn) fHooks.waitTurn();
      if (!fHooks.interrupted || !fHooks.interrupted()) ++sum.requests;  // else none is sent
    };
    return h;
  }();

  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (outcomes[i]) {
      if (fRowDone) fRowDone(i);
      continue;
    }
    if (fHooks.interrupted && fHooks.interrupted()) {
      sum.interrupted = true;
      break;
    }
    RowOutcome out;
    if (const auto it = firstOf.find(keys[i]); it != firstOf.end()) {
      out = *outcomes[it->second];
      out.source = RowOutcome::Source::kDuplicate;
      ++sum.duplicates;
    } else if (keys[i].empty()) {
      out.source = RowOutcome::Source::kNone;
      out.status = ServiceStatus::LookupFailed();
      out.error = "the address is empty";
    } else if (std::optional<std::string> tooLong = AddressTooLong(addresses[i])) {
      out.source = RowOutcome::Source::kNone;
      out.status = ServiceStatus::LookupFailed();
      out.error = std::move(*tooLong);
    } else if (std::optional<CachedAnswer> cached = FromCache(keys[i])) {
      out.source = RowOutcome::Source::kCache;
      out.status = std::move(cached->status);
      out.places = std::make_shared<const TObjectList>(std::move(cached->places));
      ++sum.fromCache;
    } else {
      ++sum.asked;
      try {
        RowAnswer a = LookupWithRetries(fLookup, addresses[i], fPolicy, counting);
        out.status = std::move(a.status);
        out.error = std::move(a.error);
        out.places = std::make_shared<const TObjectList>(std::move(a.places));
        ToCache(keys[i], out);
      } catch (const EBatchInterrupted&) {
        sum.interrupted = true;
        break;
      } catch (const EBatchStopped& e) {
        sum.stopped = e.what();
        break;
      }
    }
    if (!out.places) out.places = std::make_shared<const TObjectList>();
    if (!keys[i].empty()) firstOf.emplace(keys[i], i);
    outcomes[i] = std::move(out);
    ++settled;
    if (fRowDone) fRowDone(i);
    if (fProgress != nullptr) fProgress->Update(settled);
  }
}

}  // namespace geocode::batch
