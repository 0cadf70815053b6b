// 10,000 rows through the batch command with --jobs 1 and --jobs 8, against a loopback server
// written for this bench that answers at once and keeps its connections, beside the floor: a
// libcurl client that does nothing with the answers, on one reused connection. The server's
// own cost (its threads' CPU time a request) is reported with each.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "geocode/cli/BatchCommand.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 10000;

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// HTTP/1.1 on 127.0.0.1, one thread a connection, every request answered with the same
// Nominatim-shaped body; connections stay open until the client closes them.
class KeepAliveServer {
 public:
  explicit KeepAliveServer(const std::string& body) {
    fAnswer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fListen < 0 || ::bind(fListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fListen, 64) != 0 ||
        ::getsockname(fListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    fPort = ntohs(addr.sin_port);
    fAcceptor = std::thread([this] { Accept(); });
  }
  ~KeepAliveServer() {
    fStop = true;
    fAcceptor.join();
    for (std::thread& t : fConnections) t.join();
    ::close(fListen);
  }
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  // Requests answered and the CPU time spent on them, since the last call.
  std::pair<long, double> TakeCost() {
    const std::lock_guard lock(fMutex);
    const std::pair<long, double> cost{fRequests, fCpuUs};
    fRequests = 0;
    fCpuUs = 0;
    return cost;
  }

 private:
  void Accept() {
    while (!fStop) {
      pollfd p{fListen, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fConnections.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string received;
    char buf[4096];
    double cpu0 = ThreadCpuUs();
    bool open = true;
    while (open && !fStop) {
      if (const std::size_t end = received.find("\r\n\r\n"); end != std::string::npos) {
        received.erase(0, end + 4);
        open = ::send(fd, fAnswer.data(), fAnswer.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(fAnswer.size());
        const double cpu = ThreadCpuUs();
        const std::lock_guard lock(fMutex);
        fRequests += open ? 1 : 0;
        fCpuUs += cpu - cpu0;
        cpu0 = cpu;
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      open = n > 0;
      if (open) received.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

  std::string fAnswer;
  int fListen = -1;
  uint16_t fPort = 0;
  std::atomic<bool> fStop{false};
  std::thread fAcceptor;
  std::list<std::thread> fConnections;  // the acceptor's until the destructor joins them
  std::mutex fMutex;
  long fRequests = 0;
  double fCpuUs = 0;
};

std::string Fixture() {
  std::ifstream in(GEODEMO_STANDIN_FIXTURES "/osm_gran_via.json", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

KeepAliveServer& Server() {
  static KeepAliveServer server(Fixture());
  return server;
}

const std::string& Input() {
  static const std::string text = [] {
    std::string s = "id,address\n";
    for (int i = 1; i <= kRows; ++i)
      s += std::to_string(i) + ",Calle Mayor " + std::to_string(i) + "\n";
    return s;
  }();
  return text;
}

void ReportServer(benchmark::State& state) {
  const auto [requests, cpuUs] = Server().TakeCost();
  if (requests > 0)
    state.counters["server_cpu_us_per_request"] = cpuUs / static_cast<double>(requests);
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The floor: the same requests from one easy handle that throws the answers away.
void BM_CurlDoingNothing(benchmark::State& state) {
  const std::string base = Server().BaseUrl();
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  for (auto _ : state) {
    for (int i = 1; i <= kRows; ++i) {
      const std::string url = base + "/search?q=Calle+Mayor+" + std::to_string(i) +
                              "&format=jsonv2&addressdetails=1&limit=10";
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(h) != CURLE_OK) state.SkipWithError("a request failed");
    }
  }
  curl_easy_cleanup(h);
  state.counters["us_per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReportServer(state);
}
BENCHMARK(BM_CurlDoingNothing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BatchJobs(benchmark::State& state) {
  ::setenv("GEODEMO_NOMINATIM_URL", Server().BaseUrl().c_str(), 1);
  std::string jobs = std::to_string(state.range(0));
  for (auto _ : state) {
    std::vector<std::string> args = {"--provider", "osm", "--progress", "none",
                                     "--jobs",     jobs,  "--retries",  "0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::istringstream in(Input());
    std::ostringstream out;
    std::ostringstream err;
    const int rc =
        geocode::cli::RunBatchCommand(static_cast<int>(argv.size()), argv.data(), in, out, err);
    if (rc != 0) state.SkipWithError(err.str().c_str());
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["us_per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReportServer(state);
}
BENCHMARK(BM_BatchJobs)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// GeoPy's Nominatim geocoder (Debian's python3-geopy, no rate limiter: the server is one's
// own) on the same server and rows, beside the batch command with one job and with eight:
// rows a second each, and how many times GeoPy's rate each is.
void BM_GeoPyBeside(benchmark::State& state) {
  constexpr int kGeoPyRows = 2000;
  const std::string base = Server().BaseUrl();
  ::setenv("GEODEMO_NOMINATIM_URL", base.c_str(), 1);
  const std::string domain = base.substr(std::string("http://").size());
  std::string input = "id,address\n";
  for (int i = 1; i <= kGeoPyRows; ++i) {
    input += std::to_string(i) + ",Calle Mayor " + std::to_string(i) + "\n";
  }
  double geopySeconds = 0;
  double batchSeconds[2] = {0, 0};
  for (auto _ : state) {
    const std::string command = "/usr/bin/python3 " GEODEMO_BENCH_SCRIPTS "/geopy_rows.py " +
                                domain + " " + std::to_string(kGeoPyRows);
    std::FILE* p = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = p != nullptr && std::fgets(line, sizeof line, p) != nullptr;
    if (p == nullptr || ::pclose(p) != 0 || !read) {
      state.SkipWithError("GeoPy did not run (python3-geopy installed?)");
      return;
    }
    geopySeconds = std::strtod(line, nullptr);
    int k = 0;
    for (const char* jobs : {"1", "8"}) {
      std::vector<std::string> args = {"--provider", "osm", "--progress", "none",
                                       "--jobs",     jobs,  "--retries",  "0"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      std::istringstream in(input);
      std::ostringstream out;
      std::ostringstream err;
      const Clock::time_point t0 = Clock::now();
      const int rc =
          geocode::cli::RunBatchCommand(static_cast<int>(argv.size()), argv.data(), in, out, err);
      batchSeconds[k++] = std::chrono::duration<double>(Clock::now() - t0).count();
      if (rc != 0) state.SkipWithError(err.str().c_str());
    }
  }
  if (geopySeconds <= 0 || batchSeconds[0] <= 0 || batchSeconds[1] <= 0) return;
  state.counters["geopy_rows_per_s"] = kGeoPyRows / geopySeconds;
  state.counters["jobs1_rows_per_s"] = kGeoPyRows / batchSeconds[0];
  state.counters["jobs8_rows_per_s"] = kGeoPyRows / batchSeconds[1];
  state.counters["jobs1_x_geopy"] = geopySeconds / batchSeconds[0];
  state.counters["jobs8_x_geopy"] = geopySeconds / batchSeconds[1];
  ReportServer(state);
}
BENCHMARK(BM_GeoPyBeside)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
