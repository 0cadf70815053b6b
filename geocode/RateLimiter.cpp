#include "geocode/RateLimiter.h"

#include <thread>
#include <utility>

namespace geocode {

RateLimiter::RateLimiter(Clock::duration interval, Now now, Sleep sleep)
    : fInterval(interval), fNow(std::move(now)), fSleep(std::move(sleep)) {
  if (!fSleep) fSleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
}

void RateLimiter::Wait() {
  const std::lock_guard<std::mutex> lock(fMutex);
  if (fLast) {
    const Clock::time_point due = *fLast + fInterval;
    const Clock::time_point now = fNow();
    if (now < due) fSleep(due - now);
  }
  fLast = fNow();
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
