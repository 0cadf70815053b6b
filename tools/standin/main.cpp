// geodemo-standin: the stand-in service as a program, for the window and for trying things out.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/standin/StandInServer.h"

namespace {

constexpr const char* kUsage = "usage: geodemo-standin [--port N] [--fixtures DIR] [--www DIR]";

// Returns the exit status 2 so that main can return the call directly; a failure while serving
// exits with 1 instead.
int Usage(const std::string& problem) {
  std::cerr << "geodemo-standin: " << problem << "\n" << kUsage << "\n";
  return 2;
}

// Writes port only on success. The five-character limit keeps v at or below 99999, so it cannot
// overflow before the range check: "65536" passes the loop but fails there, while "00080" gives
// 80.
bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  std::string fixtures = GEODEMO_STANDIN_FIXTURES;
  std::string www = GEODEMO_STANDIN_WWW;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << "\n"
                << "Serves recorded geocoding answers and the map script on 127.0.0.1 until\n"
                   "interrupted. --port 0 (the default) picks a free port.\n"
                << "Defaults: --fixtures " << fixtures << " --www " << www << "\n";
      return 0;
    }
    // This runs before the option name is checked, so an unknown option in last place is reported
    // as missing its value.
    if (i + 1 >= argc) return Usage("missing value after " + std::string(arg));
    // Steps past the value so that the loop's own increment lands on the next option. The value
    // may itself start with dashes: "--www --port" sets www to "--port".
    const std::string_view value(argv[++i]);
    if (arg == "--port") {
      if (!ParsePort(value, port)) return Usage("bad port " + std::string(value));
    } else if (arg == "--fixtures") {
      fixtures = value;
    } else if (arg == "--www") {
      www = value;
    } else {
      return Usage("unknown option " + std::string(arg));
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask, and sigwait needs its signals blocked beforehand.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    standin::StandInServer server(fixtures, www);
    server.Start(port);
    // Printed after Start, which settles the port when 0 was asked for; endl flushes the line
    // before sigwait blocks, so a reader on a pipe gets it at once.
    std::cout << "listening on " << server.BaseUrl() << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "geodemo-standin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
