// What a long batch keeps while it runs, measured as the heap in use (not time): rows are
// written as they finish, so only the table of addresses seen (for repeats) grows with them.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "geocode/Place.h"
#include "geocode/batch/Lookup.h"
#include "geocode/cli/BatchCommand.h"
#include "rtl/Utf8.h"

namespace geotest {
namespace {

std::size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The most heap in use at any of its samples.
struct Peak {
  std::size_t bytes = 0;
  void Sample() { bytes = std::max(bytes, HeapInUse()); }
};

// Answers at once with one place, noting the heap at every row it is asked.
class CheapLookup final : public geocode::batch::BatchLookup {
 public:
  explicit CheapLookup(Peak& peak) : fPeak(peak) {}
  std::string ProviderName() const override { return "offline"; }
  geocode::batch::LookupResult Lookup(const std::string& address) override {
    fPeak.Sample();
    geocode::batch::LookupResult r;
    r.status = "OK";
    auto p = std::make_unique<TPlace>();
    p->SetGeoFormatedAddr(u"Calle Mayor, 28013 Madrid, España " + rtl::DecodeUtf8(address));
    p->SetGeoGeometry(TGeoGeometry{40.4165, -3.70256});
    p->GeoType().Add(u"route");
    r.places.push_back(std::move(p));
    return r;
  }

 private:
  Peak& fPeak;
};

// Standard output that keeps nothing and notes the heap at every row written.
class Sink final : public std::streambuf {
 public:
  explicit Sink(Peak& peak) : fPeak(peak) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    fPeak.Sample();
    return n;
  }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }

 private:
  Peak& fPeak;
};

// The peak heap of a run over `rows` rows, above what was in use before it.
std::size_t RunPeak(int rows, int distinct, const std::vector<std::string>& options) {
  std::string input = "id,address,city\n";
  for (int i = 0; i < rows; ++i) {
    input += std::to_string(i) + ",\"Calle Mayor " + std::to_string(i % distinct) + "\",Madrid\n";
  }
  std::istringstream in(input);
  Peak peak;
  Sink sink(peak);
  std::ostream out(&sink);
  std::ostringstream err;
  std::vector<std::string> args = {"--provider", "offline", "--progress", "none"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const geocode::cli::LookupFactory factory = [&peak](const std::string&,
                                                      const geocode::batch::LookupSettings&) {
    return std::make_unique<CheapLookup>(peak);
  };
  const std::size_t before = HeapInUse();
  const int rc = geocode::cli::RunBatchCommand(static_cast<int>(argv.size()), argv.data(), in, out,
                                               err, factory);
  EXPECT_EQ(rc, 0) << err.str();
  return peak.bytes > before ? peak.bytes - before : 0;
}

TEST(BatchMemory, KeptMemoryGrowsOnlyWithTheAddressesSeen) {
  // A hundred addresses over and over, to standard output: as much kept for 80,000 rows as
  // for 20,000.
  const std::size_t few = RunPeak(20000, 100, {});
  const std::size_t many = RunPeak(80000, 100, {});
  EXPECT_LT(many, few + 256 * 1024) << few << " bytes for 20,000 rows, " << many << " for 80,000";

  // Every row its own address, to a file: the table of addresses grows, by far less than a
  // row's places and output would take.
  const std::string path = ::testing::TempDir() + "geodemo-memory-" + std::to_string(::getpid());
  const std::size_t small = RunPeak(20000, 20000, {"-o", path + ".csv"});
  const std::size_t large = RunPeak(80000, 80000, {"-o", path + ".csv"});
  std::remove((path + ".csv").c_str());
  std::remove((path + ".csv.geodemo-resume").c_str());
  const std::size_t perRow = large > small ? (large - small) / 60000 : 0;
  EXPECT_LT(perRow, 320u) << small << " bytes for 20,000 rows, " << large << " for 80,000";
}

}  // namespace
}  // namespace geotest
