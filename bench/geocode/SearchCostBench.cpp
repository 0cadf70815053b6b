// A search's own cost, from the answer's bytes to places and summary lines, for each provider's
// recorded three-place answer: the client's own Execute (decoding, Data, the provider's reading,
// the summary and its event) with the provider answering from memory, so that neither the
// network nor the stand-in is in the figure. Compare the two as a ratio of their times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "geocode/GeoCode.h"
#include "geocode/Provider.h"
#include "geocode/providers/google/Google.h"
#include "geocode/providers/nominatim/Nominatim.h"
#include "rtl/Strings.h"

namespace {

const std::string kFixtures = GEODEMO_STANDIN_FIXTURES;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

// A provider that answers every search with one recorded answer and reads it as `reader` does.
class Recorded final : public geocode::Provider {
 public:
  Recorded(std::unique_ptr<geocode::Provider> reader, std::string answer)
      : fReader(std::move(reader)), fAnswer(std::move(answer)) {}

  std::string Name() const override { return fReader->Name(); }
  bool IsLocal() const override { return true; }
  geocode::HttpRequest SearchRequest(const rtl::UString& address) const override {
    return fReader->SearchRequest(address);
  }
  geocode::HttpRequest ReverseRequest(double lat, double lon) const override {
    return fReader->ReverseRequest(lat, lon);
  }
  std::string AnswerSearch(const rtl::UString&) const override { return fAnswer; }
  void ReadSearch(const rtl::UString& text, geocode::AnswerStatus& status,
                  TObjectList& places) const override {
    fReader->ReadSearch(text, status, places);
  }
  void ReadSearchBytes(std::string_view bytes, geocode::AnswerStatus& status,
                       TObjectList& places) const override {
    fReader->ReadSearchBytes(bytes, status, places);
  }

  std::size_t Bytes() const { return fAnswer.size(); }

 private:
  std::unique_ptr<geocode::Provider> fReader;
  std::string fAnswer;
};

void OwnCost(benchmark::State& state, std::unique_ptr<geocode::Provider> reader,
             const char* fixture) {
  auto provider = std::make_unique<Recorded>(std::move(reader), ReadFixture(fixture));
  const auto bytes = static_cast<int64_t>(provider->Bytes());
  TGeoCode gc;
  gc.SetProvider(std::move(provider));
  int lines = 0;
  gc.AfterGetValues = [&lines](TGeoCode*, const rtl::TStrings& all) { lines = all.Count(); };
  for (auto _ : state) {
    gc.Clear();
    gc.SetDireccion(u"Gran Via");
    gc.Execute();
    benchmark::DoNotOptimize(lines);
  }
  if (gc.Count() != 3) state.SkipWithError("the recorded answer did not give three places");
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_OsmOwnCost(benchmark::State& state) {
  OwnCost(state, std::make_unique<geocode::NominatimProvider>("http://127.0.0.1:1", "es"),
          "osm_gran_via.json");
}

void BM_GoogleOwnCost(benchmark::State& state) {
  OwnCost(state, std::make_unique<geocode::GoogleProvider>("http://127.0.0.1:1", ""),
          "gran_via.json");
}

}  // namespace

BENCHMARK(BM_OsmOwnCost);
BENCHMARK(BM_GoogleOwnCost);
