#pragma once
// Ctrl+C during a batch: the first one asks the run to stop after writing what is done, a
// second one ends the program at once.
#include <signal.h>

#include <chrono>

namespace geocode {

// Installs the SIGINT handler for a run and puts the one in place before back afterwards.
class SigintScope {
 public:
  SigintScope();
  ~SigintScope();
  SigintScope(const SigintScope&) = delete;
  SigintScope& operator=(const SigintScope&) = delete;

 private:
  struct sigaction fOld {};
};

// True once Ctrl+C was pressed inside the current SigintScope.
bool Interrupted();

// A pause that ends early on Ctrl+C.
void InterruptibleSleep(std::chrono::steady_clock::duration d);

}  // namespace geocode
