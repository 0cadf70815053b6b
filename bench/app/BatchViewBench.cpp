// The batch page's model and its sort/filter proxy with 100,000 rows: answers arriving in
// bunches as a run delivers them, and each filter switched on. No peer: the figures are times,
// printed for the record.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/batch/BatchFilter.h"
#include "app/batch/BatchModel.h"

namespace {

constexpr std::size_t kRows = 100000;
constexpr std::size_t kBunch = 500;  // about what a fast run delivers at a time

// A batch of `n` rows not asked yet, and their answers: one in three doubtful (two places, the
// first partial), one in five failed, the rest found.
geocode::batch::ReviewedBatch Rows(std::size_t n) {
  geocode::batch::ReviewedBatch b;
  b.provider = "osm";
  b.addressColumns = {0};
  b.rows.resize(n);
  // Each row's address is also its only input cell, in keeping with addressColumns naming column
  // 0.
  for (std::size_t i = 0; i < n; ++i) {
    b.rows[i].address = "Calle " + std::to_string(i) + ", Madrid";
    b.rows[i].input = {b.rows[i].address};
  }
  return b;
}

// The answers share three lists through shared_ptr, so 100,000 of them need only three TPlace
// objects, and a change to one list would show in every answer that uses it.
std::vector<ui::BatchAnswer> Answers(std::size_t n) {
  const auto place = [](double lat, bool partial) {
    auto p = std::make_unique<TPlace>();
    p->SetGeoFormatedAddr(u"Calle, Madrid, España");
    p->SetGeoGeometry({lat, -3.7});
    p->SetPartialMatch(partial);
    return p;
  };
  auto one = std::make_shared<TObjectList>();
  one->push_back(place(40.4, false));
  auto two = std::make_shared<TObjectList>();
  two->push_back(place(40.4, true));
  two->push_back(place(41.4, false));
  // A failed row gets an empty list rather than a null pointer.
  auto none = std::make_shared<TObjectList>();
  std::vector<ui::BatchAnswer> answers(n);
  for (std::size_t i = 0; i < n; ++i) {
    answers[i].row = i;
    auto& o = answers[i].outcome;
    // Failure is tested first. Of rows 0 to 14, rows 4, 9 and 14 fail, rows 0, 3, 6 and 12 get two
    // places, and the other eight get one; row 9 is divisible by 3 but fails all the same.
    if (i % 5 == 4) {
      o.status = "ZERO_RESULTS";
      o.places = none;
    } else {
      o.status = "OK";
      o.places = i % 3 == 0 ? two : one;
    }
  }
  return answers;
}

// Every pass builds a new model, because the rows must be unanswered at the start. The filter is
// attached before the answers arrive, so its share of the work is in the time.
void BM_AddInBunches(benchmark::State& state) {
  const std::vector<ui::BatchAnswer> answers = Answers(kRows);
  for (auto _ : state) {
    state.PauseTiming();
    ui::BatchModel model;
    ui::BatchFilter filter(model);
    model.Reset(Rows(kRows));
    state.ResumeTiming();
    for (std::size_t at = 0; at < kRows; at += kBunch) {
      model.ApplyAnswers(std::vector<ui::BatchAnswer>(
          answers.begin() + static_cast<std::ptrdiff_t>(at),
          answers.begin() + static_cast<std::ptrdiff_t>(std::min(kRows, at + kBunch))));
    }
    benchmark::DoNotOptimize(filter.rowCount());
  }
}
BENCHMARK(BM_AddInBunches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Filter(benchmark::State& state) {
  ui::BatchModel model;
  ui::BatchFilter filter(model);
  model.Reset(Rows(kRows));
  model.ApplyAnswers(Answers(kRows));
  const auto show = static_cast<ui::BatchFilter::Show>(state.range(0));
  for (auto _ : state) {
    filter.SetShow(ui::BatchFilter::Show::kAll);
    // For kFailed a pass goes kAll, kFailed, kFailed; for kAll it goes kAll, kFailed, kAll. The
    // detour is needed there, since setting kAll again and again would change nothing. The time
    // covers the whole sequence.
    filter.SetShow(show == ui::BatchFilter::Show::kAll ? ui::BatchFilter::Show::kFailed : show);
    filter.SetShow(show);
    benchmark::DoNotOptimize(filter.rowCount());
  }
  state.SetLabel(show == ui::BatchFilter::Show::kAll        ? "Todos"
                 : show == ui::BatchFilter::Show::kDoubtful ? "Dudosos"
                                                            : "Fallidos");
}
BENCHMARK(BM_Filter)
    ->Arg(static_cast<int>(ui::BatchFilter::Show::kDoubtful))
    ->Arg(static_cast<int>(ui::BatchFilter::Show::kFailed))
    ->Arg(static_cast<int>(ui::BatchFilter::Show::kAll))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_SortByPlaces(benchmark::State& state) {
  ui::BatchModel model;
  ui::BatchFilter filter(model);
  model.Reset(Rows(kRows));
  model.ApplyAnswers(Answers(kRows));
  for (auto _ : state) {
    // One pass is two sorts. Ending in ascending order leaves the next pass's descending sort real
    // work to do.
    filter.sort(ui::BatchModel::kPlaces, Qt::DescendingOrder);
    filter.sort(ui::BatchModel::kPlaces, Qt::AscendingOrder);
  }
}
BENCHMARK(BM_SortByPlaces)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication, which picks its platform plugin on construction; the bench then runs
  // without a display, whatever the environment says.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
