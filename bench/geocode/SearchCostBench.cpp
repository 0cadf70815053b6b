// A search's own cost, from the answer's bytes to places and summary lines, for each provider's
// recorded three-place answer.
//
// The OpenStreetMap reading runs directly on the bytes. Google's reading lives inside
// TGeoCode::Execute for now, so its own cost is measured as a whole lookup against the local
// stand-in less a bare GET of the same answer from it; the OpenStreetMap search is measured the
// same way too, so that the two methods can be compared.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "geocode/GeoCode.h"
#include "geocode/HttpClient.h"
#include "geocode/providers/Nominatim.h"
#include "rtl/NumberFormat.h"
#include "rtl/Strings.h"
#include "rtl/Utf8.h"
#include "tools/standin/StandInServer.h"

namespace {

const std::string kFixtures = GEODEMO_STANDIN_FIXTURES;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

// The summary lines as the client builds them from places.
rtl::TStrings Summary(const rtl::UString& address, const rtl::UString& status,
                      const TObjectList& places) {
  rtl::TStrings values;
  values.Add(u"Dirección buscada=" + address);
  values.Add(u"Resultado consulta=" + status);
  int n = 0;
  for (const std::unique_ptr<TPlace>& place : places) {
    const std::string number = std::to_string(++n);
    values.Add(u"Resultado=" + rtl::UString(number.begin(), number.end()));
    values.Add(u"   Tipo=" + place->GeoType().CommaText());
    values.Add(u"   Dirección devuelta=" + place->GeoFormatedAddr());
    values.Add(u"   Desglose=");
    for (const TAddrComp& comp : place->GeoAddrComp()) {
      values.Add(u"      Tipo=" + comp.AddrCompType.CommaText());
      values.Add(u"         Descripción=" + comp.LongName);
      if (comp.ShortName != comp.LongName) values.Add(u"         Abreviatura=" + comp.ShortName);
    }
    values.Add(u"   Coordenadas=");
    values.Add(u"      Latitud=" + rtl::FormatFloat00000(place->GeoGeometry().Lat));
    values.Add(u"      Longitud=" + rtl::FormatFloat00000(place->GeoGeometry().Lon));
  }
  return values;
}

// What a search does with the bytes of an OpenStreetMap answer: decode, keep as lines (Data),
// read the places, build the summary.
std::size_t OsmSearch(const geocode::NominatimProvider& osm, const std::string& bytes) {
  rtl::TStrings data;
  data.SetText(rtl::DecodeUtf8(bytes));
  geocode::AnswerStatus status;
  TObjectList places;
  osm.ReadSearch(data.Text(), status, places);
  return static_cast<std::size_t>(Summary(u"Gran Via", status.Status, places).Count());
}

void BM_OsmOwnCost(benchmark::State& state) {
  const geocode::NominatimProvider osm("http://127.0.0.1:1", "es");
  const std::string bytes = ReadFixture("osm_gran_via.json");
  for (auto _ : state) benchmark::DoNotOptimize(OsmSearch(osm, bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A stand-in for the whole run of the benchmarks that go over loopback.
standin::StandInServer& Server() {
  static standin::StandInServer server(kFixtures, kFixtures + "/no-www");
  static const uint16_t port = server.Start();
  (void)port;
  return server;
}

void BM_GoogleLookupOverLoopback(benchmark::State& state) {
  TGeoCode gc;
  gc.SetServiceUrl(Server().BaseUrl());
  gc.SetApiKey("");
  std::size_t lines = 0;
  gc.AfterGetValues = [&lines](TGeoCode*, const rtl::TStrings& all) {
    lines = static_cast<std::size_t>(all.Count());
  };
  for (auto _ : state) {
    gc.Clear();
    gc.SetDireccion(u"Gran Via");
    gc.Execute();
    benchmark::DoNotOptimize(lines);
  }
}

void BM_GoogleGetOverLoopback(benchmark::State& state) {
  const std::string base = Server().BaseUrl();
  for (auto _ : state) {
    geocode::HttpClient client;
    benchmark::DoNotOptimize(
        client.Get(base, "/maps/api/geocode/json?address=Gran+Via&sensor=false&region=es", {}));
  }
}

void BM_OsmLookupOverLoopback(benchmark::State& state) {
  const geocode::NominatimProvider osm(Server().BaseUrl(), "es");
  const geocode::HttpRequest req = osm.SearchRequest(u"Gran Via");
  for (auto _ : state) {
    geocode::HttpClient client;
    benchmark::DoNotOptimize(OsmSearch(osm, client.Get(req.BaseUrl, req.Target, {})));
  }
}

void BM_OsmGetOverLoopback(benchmark::State& state) {
  const geocode::NominatimProvider osm(Server().BaseUrl(), "es");
  const geocode::HttpRequest req = osm.SearchRequest(u"Gran Via");
  for (auto _ : state) {
    geocode::HttpClient client;
    benchmark::DoNotOptimize(client.Get(req.BaseUrl, req.Target, {}));
  }
}

}  // namespace

BENCHMARK(BM_OsmOwnCost);
BENCHMARK(BM_GoogleLookupOverLoopback)->UseRealTime();
BENCHMARK(BM_GoogleGetOverLoopback)->UseRealTime();
BENCHMARK(BM_OsmLookupOverLoopback)->UseRealTime();
BENCHMARK(BM_OsmGetOverLoopback)->UseRealTime();
