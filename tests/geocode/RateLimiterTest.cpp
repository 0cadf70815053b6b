// The limiter on a clock of the test's own: how long each Wait() sleeps, without sleeping.
#include "geocode/RateLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace geotest {
namespace {

using Clock = geocode::RateLimiter::Clock;
using std::chrono::milliseconds;

// A clock that only moves when the test or a sleep moves it. A sleep may be made to end early.
struct FakeTime {
  // Both callbacks take this lock, while Pass() and TakeSleeps() do not, so those two belong
  // between calls to the limiter, when no other thread is inside Wait().
  std::mutex mutex;
  Clock::time_point now{};
  std::vector<Clock::duration> sleeps;
  int shortSleeps = 0;  // how many of the next sleeps end halfway

  // The callbacks keep a pointer to this FakeTime, so it has to outlive the limiter and stay where
  // it is; the tests declare it first, which destroys it last.
  geocode::RateLimiter Limiter(Clock::duration interval) {
    return geocode::RateLimiter(
        interval,
        [this] {
          const std::lock_guard<std::mutex> lock(mutex);
          return now;
        },
        [this](Clock::duration d) {
          const std::lock_guard<std::mutex> lock(mutex);
          // The length asked for is recorded before it may be halved, so the tests compare what
          // the limiter wanted, not what it got.
          sleeps.push_back(d);
          if (shortSleeps > 0) {
            --shortSleeps;
            d /= 2;
          }
          now += d;
        });
  }
  void Pass(Clock::duration d) { now += d; }
  // Leaves the list empty, so the next check sees only the sleeps made since this one.
  std::vector<Clock::duration> TakeSleeps() { return std::exchange(sleeps, {}); }
};

TEST(RateLimiterTest, EachWaitEndsAnIntervalAfterThePreviousOne) {
  FakeTime t;
  geocode::RateLimiter limiter = t.Limiter(milliseconds(1000));
  // The steps share one limiter and one clock, so their order matters. The second call ends at
  // 1000 ms, the third comes at 1400 and sleeps 600 to reach 2000, and the fourth comes at 3000
  // and need not sleep.
  const struct {
    const char* what;
    Clock::duration before;  // time passing before the call
    std::vector<Clock::duration> sleeps;
  } steps[] = {
      {"the first call goes at once", milliseconds(0), {}},
      {"a call right after waits the whole interval", milliseconds(0), {milliseconds(1000)}},
      {"a call 400 ms later waits the rest", milliseconds(400), {milliseconds(600)}},
      {"a call exactly an interval later goes at once", milliseconds(1000), {}},
      {"a call long after goes at once", milliseconds(5000), {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    t.Pass(s.before);
    const Clock::time_point start = t.now;
    limiter.Wait();
    EXPECT_EQ(t.TakeSleeps(), s.sleeps);
    Clock::duration slept{};
    for (const Clock::duration d : s.sleeps) slept += d;
    EXPECT_EQ(t.now - start, slept);
  }
}

TEST(RateLimiterTest, ASleepThatEndsEarlyIsFollowedByAnother) {
  FakeTime t;
  geocode::RateLimiter limiter = t.Limiter(milliseconds(1000));
  limiter.Wait();
  const Clock::time_point first = t.now;
  // Asked for 1000 ms the clock moves 500, asked for the remaining 500 it moves 250, and the last
  // 250 pass in full: 500 + 250 + 250 = 1000.
  t.shortSleeps = 2;
  limiter.Wait();
  EXPECT_EQ(t.TakeSleeps(), (std::vector<Clock::duration>{milliseconds(1000), milliseconds(500),
                                                          milliseconds(250)}));
  EXPECT_EQ(t.now - first, milliseconds(1000));
}

TEST(RateLimiterTest, ANewIntervalCountsFromTheNextCallAndZeroNeverWaits) {
  FakeTime t;
  geocode::RateLimiter limiter = t.Limiter(milliseconds(1000));
  limiter.Wait();
  // No time has passed since the first call, so the next one sleeps the new 100 ms, not the 1000
  // ms in force when the first was let go.
  limiter.SetInterval(milliseconds(100));
  EXPECT_EQ(limiter.Interval(), milliseconds(100));
  limiter.Wait();
  EXPECT_EQ(t.TakeSleeps(), std::vector<Clock::duration>{milliseconds(100)});

  limiter.SetInterval(Clock::duration::zero());
  for (int i = 0; i < 3; ++i) limiter.Wait();
  EXPECT_TRUE(t.TakeSleeps().empty());
}

TEST(RateLimiterTest, CallersOnSeveralThreadsLeaveOneIntervalApart) {
  std::mutex mutex;
  Clock::time_point now{};
  // The last time each thread read: for a thread leaving Wait(), when the limiter let it go.
  std::map<std::thread::id, Clock::time_point> lastRead;
  geocode::RateLimiter limiter(
      milliseconds(1000),
      [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        lastRead[std::this_thread::get_id()] = now;
        return now;
      },
      [&](Clock::duration d) {
        const std::lock_guard<std::mutex> lock(mutex);
        // A sleep moves the shared clock at once and does not block its thread.
        now += d;
      });
  constexpr int kThreads = 8;
  std::vector<Clock::time_point> released;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      limiter.Wait();
      const std::lock_guard<std::mutex> lock(mutex);
      // The thread's own last reading is used because other threads may have moved `now` on since
      // Wait() returned.
      released.push_back(lastRead[std::this_thread::get_id()]);
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_EQ(released.size(), static_cast<std::size_t>(kThreads));
  // Threads may record their times in another order than they were let go, so the times are sorted
  // before neighbours are compared.
  std::sort(released.begin(), released.end());
  for (std::size_t i = 1; i < released.size(); ++i) {
    EXPECT_GE(released[i] - released[i - 1], milliseconds(1000)) << "caller " << i;
  }
}

}  // namespace
}  // namespace geotest
