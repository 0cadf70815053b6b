#include "geocode/RateLimiter.h"

#include <thread>
#include <utility>

namespace geocode {

RateLimiter::RateLimiter(Clock::duration interval, Now now, Sleep sleep)
    : fInterval(interval), fNow(std::move(now)), fSleep(std::move(sleep)) {
  if (!fNow) fNow = &Clock::now;
  if (!fSleep) fSleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
}

void RateLimiter::Wait() {
  // The lock is held while sleeping: callers then leave one by one, each at least an interval
  // after the one before, which a reserved time slot alone would not guarantee when a sleep
  // overruns.
  const std::lock_guard<std::mutex> lock(fMutex);
  Clock::time_point now = fNow();
  if (fLast && fInterval > Clock::duration::zero()) {
    const Clock::time_point due = *fLast + fInterval;
    // A sleep may end early (signals, a coarse timer): sleep again until the time has come.
    while (now < due) {
      fSleep(due - now);
      now = fNow();
    }
  }
  fLast = now;
}

RateLimiter::Clock::duration RateLimiter::Interval() const {
  const std::lock_guard<std::mutex> lock(fMutex);
  return fInterval;
}

void RateLimiter::SetInterval(Clock::duration interval) {
  const std::lock_guard<std::mutex> lock(fMutex);
  fInterval = interval;
}

}  // namespace geocode
