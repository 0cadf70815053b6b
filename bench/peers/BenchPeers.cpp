// Reading and writing the vendored corpora (bench/data/) with our JSON library and its peers.
//
//  read/<file>/<library>:  UTF-8 bytes -> tree -> freed, bytes processed = file size.
//  write/<file>/<library>: a kept tree -> compact text, bytes processed = file size.
// Ours read as ours_utf8 (ParseUtf8) and ours_utf16 (decoded first, then ParseText), and write
// as ours_utf8 (GenerateUtf8) and ours_utf16 (GenerateText).
// Every read benchmark also carries kept_per_byte: the heap the tree holds per input byte,
// measured once before any timing (our values come from a pool that keeps freed blocks for
// reuse, so ours are measured first, on a fresh pool, with all trees alive). Boost.JSON's tree
// is timed on a monotonic pool, its fastest set-up, and its heap is also measured on the
// default resource (boostjson_default), the form a program keeps a tree in.
#include <benchmark/benchmark.h>
#include <json/json.h>  // jsoncpp
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/json.hpp>

#include <QByteArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/uVxJSON.h"
#include "rtl/Utf8.h"
#include "tests/TestFiles.h"

namespace {

struct Corpus {
  std::string name;
  std::string bytes;
  simdjson::padded_string padded;
};

// The ten vendored corpora first, then any other .json file of bench/data/ and of the
// directory GEODEMO_BENCH_EXTRA names, by name: files kept out of the repository are measured
// the same way by putting them there.
std::vector<std::string> CorpusPaths() {
  const std::filesystem::path data(GEODEMO_BENCH_DATA_DIR);
  std::vector<std::string> paths;
  for (const char* name : {"twitter", "citm_catalog", "canada", "apache_builds", "gsoc-2018",
                           "instruments", "mesh", "mesh.pretty", "numbers", "random"}) {
    paths.push_back((data / (std::string(name) + ".json")).string());
  }
  std::vector<std::filesystem::path> dirs{data};
  if (const char* extra = std::getenv("GEODEMO_BENCH_EXTRA"); extra != nullptr && *extra != 0)
    dirs.emplace_back(extra);
  for (const std::filesystem::path& dir : dirs) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string path = entry.path().string();
      if (entry.path().extension() == ".json" &&
          std::find(paths.begin(), paths.end(), path) == paths.end())
        found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
  }
  return paths;
}

std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora = [] {
    std::vector<Corpus> list;
    try {
      for (const std::string& path : CorpusPaths()) {
        Corpus c{std::filesystem::path(path).stem().string(), testfiles::ReadWholeFile(path),
                 simdjson::padded_string()};
        c.padded = simdjson::padded_string(c.bytes);
        list.push_back(std::move(c));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_peers: %s\n", e.what());
      std::exit(2);
    }
    return list;
  }();
  return corpora;
}

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// ---------------------------------------------------------------------------------------------
// The libraries. Each gives Build (bytes -> tree, null/false on failure) and Write (tree ->
// compact text, returning its size so nothing is optimised away).

struct OursUtf8 {
  using Tree = std::unique_ptr<TvxJSONbase>;
  static Tree Build(const Corpus& c) { return TvxJSON::ParseUtf8(c.bytes); }
  static bool Ok(const Tree& t) { return t != nullptr; }
  static std::size_t Write(const Tree& t) { return TvxJSON::GenerateUtf8(t.get()).size(); }
};

struct OursUtf16 : OursUtf8 {
  static Tree Build(const Corpus& c) { return TvxJSON::ParseText(rtl::DecodeUtf8(c.bytes)); }
  static std::size_t Write(const Tree& t) { return TvxJSON::GenerateText(t.get()).size(); }
};

// Boost.JSON with its fastest set-up for a tree read once and dropped whole.
struct BoostJson {
  struct Tree {
    std::unique_ptr<boost::json::monotonic_resource> resource;
    boost::json::value root;
    bool ok = false;
  };
  static Tree Build(const Corpus& c) {
    Tree t;
    t.resource = std::make_unique<boost::json::monotonic_resource>();
    boost::json::error_code ec;
    t.root = boost::json::parse(c.bytes, ec, t.resource.get());
    t.ok = !ec;
    return t;
  }
  static bool Ok(const Tree& t) { return t.ok; }
  static std::size_t Write(const Tree& t) { return boost::json::serialize(t.root).size(); }
};

// Boost.JSON on its default resource: only its kept heap is measured.
struct BoostJsonDefault {
  struct Tree {
    boost::json::value root;
    bool ok = false;
  };
  static Tree Build(const Corpus& c) {
    Tree t;
    boost::json::error_code ec;
    t.root = boost::json::parse(c.bytes, ec);
    t.ok = !ec;
    return t;
  }
  static bool Ok(const Tree& t) { return t.ok; }
};

struct RapidJson {
  using Tree = std::unique_ptr<rapidjson::Document>;
  static Tree Build(const Corpus& c) {
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse(c.bytes.data(), c.bytes.size());
    return d;
  }
  static bool Ok(const Tree& t) { return !t->HasParseError(); }
  static std::size_t Write(const Tree& t) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    t->Accept(writer);
    return buffer.GetSize();
  }
};

struct Nlohmann {
  using Tree = nlohmann::json;
  static Tree Build(const Corpus& c) { return nlohmann::json::parse(c.bytes, nullptr, false); }
  static bool Ok(const Tree& t) { return !t.is_discarded(); }
  static std::size_t Write(const Tree& t) { return t.dump().size(); }
};

struct SimdJson {
  struct Tree {
    std::unique_ptr<simdjson::dom::parser> parser;
    simdjson::dom::element root;
    bool ok = false;
  };
  static Tree Build(const Corpus& c) {
    Tree t;
    t.parser = std::make_unique<simdjson::dom::parser>();
    t.ok = t.parser->parse(c.padded).get(t.root) == simdjson::SUCCESS;
    return t;
  }
  static bool Ok(const Tree& t) { return t.ok; }
  static std::size_t Write(const Tree& t) { return simdjson::minify(t.root).size(); }
};

struct JsonCpp {
  struct Tree {
    Json::Value root;
    bool ok = false;
  };
  static Tree Build(const Corpus& c) {
    Tree t;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    t.ok = reader->parse(c.bytes.data(), c.bytes.data() + c.bytes.size(), &t.root, &errors);
    return t;
  }
  static bool Ok(const Tree& t) { return t.ok; }
  static std::size_t Write(const Tree& t) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, t.root).size();
  }
};

struct QtJson {
  using Tree = QJsonDocument;
  static Tree Build(const Corpus& c) {
    return QJsonDocument::fromJson(
        QByteArray::fromRawData(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())));
  }
  static bool Ok(const Tree& t) { return !t.isNull(); }
  static std::size_t Write(const Tree& t) {
    return static_cast<std::size_t>(t.toJson(QJsonDocument::Compact).size());
  }
};

// Heap kept per input byte, by "<library>/<file>".
std::map<std::string, double>& KeptPerByte() {
  static std::map<std::string, double> kept;
  return kept;
}

template <typename Lib>
void MeasureKept(const char* lib) {
  for (const Corpus& c : Corpora()) {
    const std::size_t before = HeapInUse();
    auto tree = Lib::Build(c);
    const std::size_t after = HeapInUse();
    if (!Lib::Ok(tree)) continue;
    KeptPerByte()[std::string(lib) + "/" + c.name] =
        static_cast<double>(after - before) / static_cast<double>(c.bytes.size());
  }
}

void MeasureOursKept() {
  // All the trees stay alive until the last is measured, so no block is reused. Each is read on
  // a thread of its own and measured once that thread has ended: the reader's working stacks,
  // which each thread keeps from one reading to the next, are then given back, as the peers'
  // parsers give back theirs, and only the tree is counted.
  std::vector<OursUtf8::Tree> keep;
  for (const Corpus& c : Corpora()) {
    const std::size_t before = HeapInUse();
    OursUtf8::Tree tree;
    std::thread reader([&] { tree = OursUtf8::Build(c); });
    reader.join();
    keep.push_back(std::move(tree));
    const std::size_t after = HeapInUse();
    if (keep.back() == nullptr) continue;
    const double perByte =
        static_cast<double>(after - before) / static_cast<double>(c.bytes.size());
    KeptPerByte()["ours_utf8/" + c.name] = perByte;
    KeptPerByte()["ours_utf16/" + c.name] = perByte;
  }
}

template <typename Lib>
void Read(benchmark::State& state, const Corpus* c, const std::string& key) {
  for (auto _ : state) {
    auto tree = Lib::Build(*c);
    if (!Lib::Ok(tree)) {
      state.SkipWithError("the corpus did not read");
      break;
    }
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c->bytes.size()));
  auto it = KeptPerByte().find(key);
  if (it != KeptPerByte().end()) state.counters["kept_per_byte"] = it->second;
  // The same library's tree on its default resource, where that is measured apart.
  const std::size_t slash = key.find('/');
  it = KeptPerByte().find(key.substr(0, slash) + "_default" + key.substr(slash));
  if (it != KeptPerByte().end()) state.counters["kept_default_per_byte"] = it->second;
}

template <typename Lib>
void Write(benchmark::State& state, const Corpus* c) {
  auto tree = Lib::Build(*c);
  if (!Lib::Ok(tree)) {
    state.SkipWithError("the corpus did not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Lib::Write(tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c->bytes.size()));
}

template <typename Lib>
void Register(const char* lib, bool write) {
  for (const Corpus& c : Corpora()) {
    const std::string key = std::string(lib) + "/" + c.name;
    benchmark::RegisterBenchmark(("read/" + c.name + "/" + lib).c_str(), [&c, key](
                                                                             benchmark::State& s) {
      Read<Lib>(s, &c, key);
    })->Unit(benchmark::kMillisecond);
    if (write) {
      benchmark::RegisterBenchmark(("write/" + c.name + "/" + lib).c_str(),
                                   [&c](benchmark::State& s) { Write<Lib>(s, &c); })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Measures every library's kept heap in a child process, so that the timings run on a heap that
// the measuring has not filled, and our pool starts empty in the child.
void MeasureAllKept() {
  Corpora();  // loaded before the fork, so the child's figures leave the inputs out
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    MeasureOursKept();
    MeasureKept<RapidJson>("rapidjson");
    MeasureKept<BoostJson>("boostjson");
    MeasureKept<BoostJsonDefault>("boostjson_default");
    MeasureKept<Nlohmann>("nlohmann");
    MeasureKept<SimdJson>("simdjson");
    MeasureKept<JsonCpp>("jsoncpp");
    MeasureKept<QtJson>("qjsondocument");
    std::string report;
    for (const auto& [key, perByte] : KeptPerByte()) {
      report += key + " " + std::to_string(perByte) + "\n";
    }
    const char* p = report.data();
    std::size_t left = report.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  std::istringstream lines(report);
  std::string key;
  double perByte;
  while (lines >> key >> perByte) KeptPerByte()[key] = perByte;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  MeasureAllKept();

  Register<OursUtf8>("ours_utf8", true);
  Register<OursUtf16>("ours_utf16", true);
  Register<RapidJson>("rapidjson", true);
  Register<BoostJson>("boostjson", true);
  Register<Nlohmann>("nlohmann", true);
  Register<SimdJson>("simdjson", true);
  Register<JsonCpp>("jsoncpp", true);
  Register<QtJson>("qjsondocument", true);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
