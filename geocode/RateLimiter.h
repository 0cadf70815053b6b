#pragma once
// Spaces requests to a service: Wait() returns once at least the interval has passed since the
// previous Wait() returned. It waits, never fails. The clock and the sleep are injected so that
// tests never sleep. Thread-safe.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace geocode {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Sleep = std::function<void(Clock::duration)>;

  explicit RateLimiter(Clock::duration interval, Now now = &Clock::now, Sleep sleep = {});

  void Wait();

  Clock::duration Interval() const;
  void SetInterval(Clock::duration interval);

 private:
  mutable std::mutex fMutex;
  Clock::duration fInterval;
  Now fNow;
  Sleep fSleep;
  std::optional<Clock::time_point> fLast;
};

}  // namespace geocode
