// A batch of 100,000 rows on a real Leaflet page with clustering: adding them until the page
// has clustered the last one, selecting a row deep in a cluster until its marker shows, and
// clearing them. No peer: the figures are times, printed for the record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/map/BatchMapLayer.h"
#include "app/map/MapScript.h"
#include "app/map/MapView.h"

namespace {

// The map is built on the view and the layer on the map, so members are declared in that order and
// destroyed in reverse.
struct Bench {
  QWebEngineView view;
  std::unique_ptr<ui::MapView> map;
  std::unique_ptr<ui::BatchMapLayer> layer;
};
// Benchmark functions receive only their State, so they reach the page through this pointer; main
// sets it once the page has loaded.
Bench* gBench = nullptr;

// Turns the asynchronous script call into a blocking one by running the event loop until the
// callback has come. After 60 seconds without an answer it returns an invalid QVariant.
QVariant Eval(QWebEnginePage& page, const QString& js) {
  // Both values live on the heap and the callback holds its own references, because it may still
  // run after a timeout has ended this function.
  auto result = std::make_shared<QVariant>();
  auto done = std::make_shared<bool>(false);
  page.runJavaScript(js, [result, done](const QVariant& v) {
    *result = v;
    *done = true;
  });
  if (!QTest::qWaitFor([&] { return *done; }, 60000)) return {};
  return *result;
}

// Until the page's chunked adds and cluster animations are over.
bool WaitSettled() {
  return QTest::qWaitFor(
      [] {
        const QJsonObject o = QJsonDocument::fromJson(
                                  Eval(*gBench->map->Page(), QStringLiteral("GeodemoBatchCounts()"))
                                      .toString()
                                      .toUtf8())
                                  .object();
        // A timed-out call or a reply that is no JSON object gives an empty object, which counts
        // as not settled yet.
        return !o.isEmpty() && !o[QStringLiteral("pending")].toBool();
      },
      120000);
}

// Rows over Spain, a few metres to a few hundred kilometres apart, in four marks.
std::vector<ui::BatchPoint> Rows(int n) {
  std::vector<ui::BatchPoint> points;
  points.reserve(static_cast<std::size_t>(n));
  // The fixed seed gives the same rows on every call, so passes and runs are comparable.
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Sixteen bits of the state divided by 65536 give a value from 0 up to, but not including, 1.
    // Latitudes thus run from 36.5 to 43.5 and longitudes from -9 to 3.
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
  };
  for (int i = 0; i < n; ++i) {
    points.push_back({i, 36.5 + 7 * next(), -9 + 12 * next(), static_cast<ui::BatchMark>(i % 4),
                      "Calle " + std::to_string(i) + ", Población"});
  }
  return points;
}

void ViewSpain() {
  // The final 1 is the script's result; otherwise it would be the map object that setView returns,
  // which would have to be converted for the callback.
  Eval(*gBench->map->Page(), QStringLiteral("map.setView([40, -3.5], 6, {animate: false}); 1"));
}

// Each pass starts from an emptied layer and the same view, prepared with the clock stopped. The
// time runs until the page has settled, not just until Add returns.
void BM_Add(benchmark::State& state) {
  const std::vector<ui::BatchPoint> rows = Rows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    gBench->layer->Clear();
    ViewSpain();
    WaitSettled();
    state.ResumeTiming();
    gBench->layer->Add(rows);
    if (!WaitSettled()) {
      state.SkipWithError("the page did not take the rows");
      break;
    }
  }
}
// Real time counts because the page works in a process of its own, whose CPU time this process
// does not see.
BENCHMARK(BM_Add)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Select(benchmark::State& state) {
  // BM_Add leaves its last rows on the page, so they are cleared before the layer is filled again.
  gBench->layer->Clear();
  gBench->layer->Add(Rows(100000));
  WaitSettled();
  int row = 0;
  // Leaflet gives a marker its _icon only while it is on the map, so one hidden in a cluster
  // yields false. The double negation returns a plain boolean instead of a DOM element.
  const QString shown = QStringLiteral("!!geodemoBatch.rows.get(%1)._icon");
  for (auto _ : state) {
    state.PauseTiming();
    ViewSpain();
    WaitSettled();
    // Five passes select rows 7919, 15838, 23757, 31676 and 39595. With the view reset before
    // each, no pass profits from the zoom of the one before.
    row = (row + 7919) % 100000;
    state.ResumeTiming();
    gBench->layer->Select(row);
    if (!QTest::qWaitFor([&] { return Eval(*gBench->map->Page(), shown.arg(row)).toBool(); },
                         60000)) {
      state.SkipWithError("the selected marker did not show");
      break;
    }
  }
  gBench->layer->Select(-1);
}
BENCHMARK(BM_Select)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Clear(benchmark::State& state) {
  const std::vector<ui::BatchPoint> rows = Rows(100000);
  for (auto _ : state) {
    state.PauseTiming();
    gBench->layer->Add(rows);
    WaitSettled();
    state.ResumeTiming();
    // Only the removal is timed, up to the page having settled; filling the layer happens with the
    // clock stopped.
    gBench->layer->Clear();
    WaitSettled();
  }
}
BENCHMARK(BM_Clear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Chromium refuses to start as root with its sandbox on. A value already in the environment is
  // kept.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // Qt WebEngine needs shared contexts, and the attribute has to be set before the application
  // object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // This comes after QApplication, which takes the locale from the environment on Unix and could
  // bring in a decimal comma.
  std::setlocale(LC_NUMERIC, "C");

  Bench bench;
  bench.view.resize(1000, 700);
  bench.view.show();
  bench.map = std::make_unique<ui::MapView>(bench.view);
  bench.layer = std::make_unique<ui::BatchMapLayer>(*bench.map);
  ui::MapPageSettings settings;
  settings.tileUrl = "http://127.0.0.1:9/{z}/{x}/{y}.png";  // no tiles: the page draws its grid
  bench.map->Load(ui::MapKind::Leaflet, settings);
  if (!QTest::qWaitFor([&] { return bench.map->Loaded(); }, 60000) ||
      !ui::WaitForMapObject(*bench.map->Page(), std::chrono::seconds(60))) {
    std::fprintf(stderr, "bench_batchmap: the map page did not load\n");
    return 1;
  }
  gBench = &bench;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBench = nullptr;
  // The layer goes before the map it refers to, while the view and the application are still
  // alive.
  bench.layer.reset();
  bench.map.reset();
  return 0;
}
