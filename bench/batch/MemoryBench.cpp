// Peak memory of a long batch: a generated file of distinct addresses (200,000 rows unless
// told otherwise) through the batch command to -o FILE, each size in a process of its own so
// that its peak resident size is its own. Reports the peak for a tenth of the rows and for all
// of them, and the bytes a row adds between the two.
//
//   bench_batch_memory [--rows N] [--provider offline|cheap] [--format csv|jsonl]
//                      [--resume yes|no]
//
// `cheap` (the default) answers in process at once with one place, so that only the batch's
// own memory shows; `offline` asks the offline provider (its index in GEODEMO_DATA_DIR).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geocode/Place.h"
#include "geocode/batch/Lookup.h"
#include "geocode/cli/BatchCommand.h"
#include "rtl/Utf8.h"

namespace {

// Answers at once with one place, as a local gazetteer does.
class Cheap final : public geocode::batch::BatchLookup {
 public:
  std::string ProviderName() const override { return "offline"; }
  geocode::batch::LookupResult Lookup(const std::string& address) override {
    geocode::batch::LookupResult r;
    r.status = "OK";
    auto p = std::make_unique<TPlace>();
    p->SetGeoFormatedAddr(rtl::DecodeUtf8(address) + u", Comunidad de Madrid, España");
    p->SetGeoGeometry(TGeoGeometry{40.4165, -3.70256});
    p->GeoType().Add(u"locality");
    r.places.push_back(std::move(p));
    return r;
  }
};

const char* const kCities[] = {"Madrid", "Barcelona", "Valencia", "Sevilla", "Zaragoza",
                               "Bilbao", "Lisboa",    "Paris",    "Berlin",  "Roma"};

void WriteInput(const std::string& path, long rows) {
  std::ofstream f(path, std::ios::binary);
  f << "id,address,city\n";
  for (long i = 1; i <= rows; ++i) {
    f << i << ",\"Calle Mayor " << i << "\"," << kCities[i % 10] << "\n";
  }
}

// The peak resident size in KiB of one run over `rows` rows, or -1 when the run failed. With
// `resume`, a first run's output is cut in half and the peak is that of the run going on from
// it with --resume.
long PeakKiB(long rows, const std::string& provider, const std::string& format, bool resume) {
  const std::string base = "/tmp/geodemo-bench-memory-" + std::to_string(::getpid());
  const std::string input = base + ".csv";
  const std::string output = base + "-out." + format;
  WriteInput(input, rows);
  const auto run = [&](bool again) {
    std::vector<std::string> args = {input,        "-o",   output,   "--format", format,
                                     "--progress", "none", "--rate", "0",        "--provider",
                                     "offline",    "-c",   "2"};
    if (again) args.emplace_back("--resume");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::istringstream in;
    std::ostringstream out;
    const geocode::cli::LookupFactory cheap = [](const std::string&,
                                                 const geocode::batch::LookupSettings&) {
      return std::make_unique<Cheap>();
    };
    return provider == "cheap"
               ? geocode::cli::RunBatchCommand(static_cast<int>(argv.size()), argv.data(), in, out,
                                               std::cerr, cheap)
               : geocode::cli::RunBatchCommand(static_cast<int>(argv.size()), argv.data(), in, out,
                                               std::cerr);
  };
  if (resume) {
    const pid_t first = ::fork();
    if (first == 0) std::_Exit(run(false));
    int status = 0;
    if (first < 0 || ::waitpid(first, &status, 0) != first || status != 0) return -1;
    std::ifstream written(output, std::ios::binary | std::ios::ate);
    const auto size = static_cast<off_t>(written.tellg());
    if (size <= 0 || ::truncate(output.c_str(), size / 2) != 0) return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(run(resume));
  int status = 0;
  rusage usage{};
  const bool ok = pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  std::remove(input.c_str());
  std::remove(output.c_str());
  std::remove((output + ".geodemo-resume").c_str());
  return ok ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 200000;
  std::string provider = "cheap";
  std::string format = "csv";
  bool resume = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--rows") {
      rows = std::strtol(argv[i + 1], nullptr, 10);
    } else if (name == "--provider") {
      provider = argv[i + 1];
    } else if (name == "--format") {
      format = argv[i + 1];
    } else if (name == "--resume") {
      resume = std::string(argv[i + 1]) == "yes";
    } else {
      std::cerr << "usage: bench_batch_memory [--rows N] [--provider offline|cheap] "
                   "[--format csv|jsonl] [--resume yes|no]\n";
      return 2;
    }
  }
  if (rows < 10) rows = 10;
  const long small = rows / 10;
  const long smallKiB = PeakKiB(small, provider, format, resume);
  const long largeKiB = PeakKiB(rows, provider, format, resume);
  if (smallKiB < 0 || largeKiB < 0) {
    std::cerr << "bench_batch_memory: a run failed\n";
    return 1;
  }
  const double perRow =
      static_cast<double>(largeKiB - smallKiB) * 1024.0 / static_cast<double>(rows - small);
  std::printf("provider %s, %s, distinct rows%s\n", provider.c_str(), format.c_str(),
              resume ? ", going on with --resume from half a first run's output" : "");
  std::printf("%8ld rows: peak %7.1f MB\n", small, static_cast<double>(smallKiB) / 1024.0);
  std::printf("%8ld rows: peak %7.1f MB\n", rows, static_cast<double>(largeKiB) / 1024.0);
  std::printf("bytes a row between the two: %.0f\n", perRow);
  return 0;
}
