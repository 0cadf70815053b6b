#include "geocode/cli/Interrupt.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace geocode {
namespace {

// Read by the jobs' threads as well as set by the handler: an atomic (lock-free, so the handler
// may set it), where a sig_atomic_t would be a data race between threads.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The first Ctrl+C ends the request in flight and writes what is done; a second one ends the
// program at once, leaving the output as of the last checkpoint.
extern "C" void OnSigint(int) {
  const int savedErrno = errno;  // the code interrupted may be about to read it
  if (gInterrupted != 0) {
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    return;
  }
  gInterrupted = 1;
  constexpr char kSay[] =
      "\ngeocode: stopping after writing what is done (Ctrl+C again to quit now)\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kSay, sizeof kSay - 1);
  errno = savedErrno;
}

}  // namespace

bool Interrupted() { return gInterrupted != 0; }

void InterruptibleSleep(std::chrono::steady_clock::duration d) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + d;
  while (gInterrupted == 0) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(50)));
  }
}

SigintScope::SigintScope() {
  gInterrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = &OnSigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // reads of the input are not cut short
  ::sigaction(SIGINT, &sa, &fOld);
}

SigintScope::~SigintScope() { ::sigaction(SIGINT, &fOld, nullptr); }

}  // namespace geocode
