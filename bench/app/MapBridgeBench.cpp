// The map bridge against the stand-in's map script: the round trip of one script call, and a
// whole search whose answer holds 2,000 places, from the click to the last marker. The search
// is reported as a multiple of the round trip, so that the figure says how far from "one call
// per marker" the window is, whatever the machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/MessageLoop.h"
#include "app/Unit1.h"
#include "app/map/MapScript.h"
#include "rtl/NumberFormat.h"
#include "tools/standin/StandInServer.h"

namespace {

std::string SourceDir() { return GEODEMO_SOURCE_DIR; }

struct Bench {
  std::unique_ptr<standin::StandInServer> server;
  std::unique_ptr<TForm1> form;
};
Bench* gBench = nullptr;

using ui::Pause;

void BM_ScriptCallRoundTrip(benchmark::State& state) {
  QWebEnginePage& page = *gBench->form->MapPage();
  for (auto _ : state) {
    ui::RunMapScript(page, ui::CenterMapScript(u"40.41650", u"-3.70260"));
  }
}
BENCHMARK(BM_ScriptCallRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MakeMarkerRoundTrip(benchmark::State& state) {
  QWebEnginePage& page = *gBench->form->MapPage();
  ui::RunMapScript(page, ui::DeleteMarkersScript());
  int n = 0;
  for (auto _ : state) {
    ui::RunMapScript(page,
                     ui::MakeMarkerScript(
                         u"40.41650", u"-3.70260",
                         u"Lugar " + rtl::UString(1, static_cast<char16_t>(u'a' + (n++ % 26)))));
  }
  ui::RunMapScript(page, ui::DeleteMarkersScript());
}
BENCHMARK(BM_MakeMarkerRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SearchWithPlaces(benchmark::State& state) {
  TForm1& form = *gBench->form;
  const QString address = QStringLiteral("many:%1").arg(state.range(0));
  QString error;
  const ui::ErrorPresenter previous =
      ui::SetErrorPresenter([&error](const QString& message) { error = message; });
  for (auto _ : state) {
    form.findChild<QLineEdit*>(QStringLiteral("eDireccion"))->setText(address);
    form.findChild<QPushButton*>(QStringLiteral("bSearch"))->click();
    if (!error.isEmpty() || form.Session().GeoCode().Count() != state.range(0)) {
      state.SkipWithError(("the search failed: " + error.toStdString()).c_str());
      break;
    }
  }
  ui::SetErrorPresenter(previous);
}
BENCHMARK(BM_SearchWithPlaces)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  qunsetenv("GEODEMO_API_KEY");
  // The stand-in's Google map and service: without a key the window would start offline.
  qputenv("GEODEMO_PROVIDER", "google");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  rtl::SetDecimalSeparator(u'.');

  Bench bench;
  bench.server = std::make_unique<standin::StandInServer>(SourceDir() + "/tools/standin/fixtures",
                                                          SourceDir() + "/tools/standin/www");
  bench.server->Start();
  qputenv("GEODEMO_SERVICE_URL", QByteArray::fromStdString(bench.server->BaseUrl()));
  qputenv("GEODEMO_MAPS_URL", QByteArray::fromStdString(bench.server->BaseUrl()));
  bench.form = std::make_unique<TForm1>();
  bench.form->show();
  if (!ui::WaitForMapObject(*bench.form->MapPage(), std::chrono::seconds(60))) {
    std::fprintf(stderr, "bench_app: the map page did not load\n");
    return 1;
  }
  gBench = &bench;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBench = nullptr;
  bench.form.reset();
  bench.server.reset();
  return 0;
}
