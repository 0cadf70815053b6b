// 10,000 rows through the whole batch command (CSV in, runner, CSV out), answered by an
// in-memory lookup (what the offline provider costs at most) and by the stand-in over loopback
// at an unlimited rate. The batch's own overhead is the time spent outside the lookups; it is
// reported per row and as a share of what a loopback request costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geocode/GeoCode.h"
#include "geocode/batch/Lookup.h"
#include "geocode/cli/BatchCommand.h"
#include "geocode/providers/google/Google.h"
#include "tools/standin/StandInServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 10000;

const std::string& Input() {
  static const std::string text = [] {
    std::string s = "id,address,city\n";
    for (int i = 1; i <= kRows; ++i) {
      s += std::to_string(i) + ",\"Calle Mayor " + std::to_string(i) + "\",Madrid\n";
    }
    return s;
  }();
  return text;
}

// Sums the time spent inside the lookup it wraps; atomic, since each job of a run calls its own
// wrapper on its own thread.
class Timed final : public geocode::batch::BatchLookup {
 public:
  Timed(std::unique_ptr<BatchLookup> inner, std::atomic<Clock::rep>& spent)
      : fInner(std::move(inner)), fSpent(spent) {}
  std::string ProviderName() const override { return fInner->ProviderName(); }
  geocode::batch::LookupResult Lookup(const std::string& address) override {
    const Clock::time_point t0 = Clock::now();
    geocode::batch::LookupResult r = fInner->Lookup(address);
    fSpent.fetch_add((Clock::now() - t0).count(), std::memory_order_relaxed);
    return r;
  }

 private:
  std::unique_ptr<BatchLookup> fInner;
  std::atomic<Clock::rep>& fSpent;
};

// Answers at once with one place, as a local gazetteer does.
class InMemory final : public geocode::batch::BatchLookup {
 public:
  std::string ProviderName() const override { return "offline"; }
  geocode::batch::LookupResult Lookup(const std::string&) override {
    geocode::batch::LookupResult r;
    r.status = "OK";
    auto p = std::make_unique<TPlace>();
    p->SetGeoFormatedAddr(u"Madrid, Comunidad de Madrid, España");
    p->SetGeoGeometry(TGeoGeometry{40.4165, -3.70256});
    p->GeoType().Add(u"locality");
    r.places.push_back(std::move(p));
    return r;
  }
};

void RunRows(benchmark::State& state, const geocode::cli::LookupFactory& inner,
             std::vector<std::string> extraArgs) {
  std::atomic<Clock::rep> inLookups{0};
  double overheadUs = 0;
  double lookupUs = 0;
  for (auto _ : state) {
    inLookups = 0;
    const geocode::cli::LookupFactory factory =
        [&](const std::string& provider, const geocode::batch::LookupSettings& settings) {
          return std::make_unique<Timed>(inner(provider, settings), inLookups);
        };
    std::vector<std::string> args = {"--provider", "offline", "--progress", "none"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::istringstream in(Input());
    std::ostringstream out;
    std::ostringstream err;
    const Clock::time_point t0 = Clock::now();
    const int rc = geocode::cli::RunBatchCommand(static_cast<int>(argv.size()), argv.data(), in,
                                                 out, err, factory);
    const Clock::duration total = Clock::now() - t0;
    const Clock::duration spent{inLookups.load()};
    if (rc != 0) state.SkipWithError(err.str().c_str());
    benchmark::DoNotOptimize(out.str().size());
    overheadUs = std::chrono::duration<double, std::micro>(total - spent).count() / kRows;
    lookupUs = std::chrono::duration<double, std::micro>(spent).count() / kRows;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["overhead_us_per_row"] = overheadUs;
  state.counters["lookup_us_per_row"] = lookupUs;
  if (lookupUs > 0) state.counters["overhead_per_lookup"] = overheadUs / lookupUs;
}

void BM_InMemoryLookup(benchmark::State& state) {
  RunRows(state,
          [](const std::string&, const geocode::batch::LookupSettings&) {
            return std::make_unique<InMemory>();
          },
          {});
}
BENCHMARK(BM_InMemoryLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

// With -o FILE: the output is renamed into place every 50 rows.
void BM_InMemoryLookupToFile(benchmark::State& state) {
  const std::string path = "/tmp/geodemo-bench-batch-" + std::to_string(::getpid()) + ".csv";
  RunRows(state,
          [](const std::string&, const geocode::batch::LookupSettings&) {
            return std::make_unique<InMemory>();
          },
          {"-o", path});
  std::remove(path.c_str());
}
BENCHMARK(BM_InMemoryLookupToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StandInOverLoopback(benchmark::State& state) {
  standin::StandInServer server(GEODEMO_STANDIN_FIXTURES, GEODEMO_STANDIN_FIXTURES "/no-www");
  server.Start();
  RunRows(state,
          [&server](const std::string&, const geocode::batch::LookupSettings&) {
            auto gc = std::make_unique<TGeoCode>();
            gc->SetProvider(std::make_unique<geocode::GoogleProvider>(server.BaseUrl(), ""));
            return geocode::batch::MakeGeoCodeLookup(std::move(gc), "google");
          },
          {"--rate", "0"});
  server.Stop();
}
BENCHMARK(BM_StandInOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
