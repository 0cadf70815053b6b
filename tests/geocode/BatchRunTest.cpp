// Batches run in process against the stand-in: retries, stopping, the rate limiter on an
// injected clock, dedup, the cache and interruption. No test sleeps: the clock and every
// pause are the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geocode/RateLimiter.h"
#include "geocode/batch/BatchRunner.h"
#include "geocode/batch/Cache.h"
#include "geocode/batch/Lookup.h"
#include "rtl/Utf8.h"
#include "tests/Loopback.h"

namespace geotest {
namespace {

using geocode::batch::BatchLookup;
using geocode::batch::BatchRunner;
using geocode::batch::BatchSummary;
using geocode::batch::Clock;
using geocode::batch::LookupResult;
using geocode::batch::RetryPolicy;
using geocode::batch::RowOutcome;
using geocode::batch::RunHooks;
using std::chrono::seconds;

// Time that moves only when something waits.
struct FakeTime {
  Clock::time_point now{};
  std::vector<Clock::duration> pauses;  // back-off pauses, in order
};

// Notes the (fake) time of every request and passes it on.
class TimedLookup final : public BatchLookup {
 public:
  TimedLookup(BatchLookup& inner, FakeTime& time) : fInner(inner), fTime(time) {}
  std::string ProviderName() const override { return fInner.ProviderName(); }
  LookupResult Lookup(const std::string& address) override {
    // Noted before the call, so an attempt that ends in an exception is counted too.
    at.push_back(fTime.now);
    return fInner.Lookup(address);
  }
  std::vector<Clock::time_point> at;

 private:
  // Neither is owned: the wrapped lookup and the clock must outlive this object.
  BatchLookup& fInner;
  FakeTime& fTime;
};

// GoogleTest makes a new fixture object for each test, so the clock and the outcomes start empty
// every time. A test that calls Run more than once clears or replaces the outcomes itself.
class BatchRunTest : public StandInTest {
 protected:
  std::unique_ptr<BatchLookup> Lookup(const std::string& provider = "google", long timeoutMs = 5000,
                                      const std::string& url = {}) {
    auto gc = std::make_unique<TGeoCode>();
    UseGoogle(*gc, url.empty() ? server.BaseUrl() : url);
    gc->Limits.TimeoutMs = timeoutMs;
    return geocode::batch::MakeGeoCodeLookup(std::move(gc), provider);
  }

  // The sleep hook returns at once: it notes the pause and moves the fake clock by as much, so a
  // wait of 30 s costs no real time. The hook holds this fixture, which must outlive the runner
  // using it.
  RunHooks Hooks() {
    RunHooks h;
    h.sleep = [this](Clock::duration d) {
      time.pauses.push_back(d);
      time.now += d;
    };
    return h;
  }

  // How often the stand-in was asked for each address.
  std::map<std::string, int> Asked() const {
    std::map<std::string, int> n;
    for (const std::string& t : server.RequestTargets()) {
      // The 8 skips the length of "address=". When no & follows, find gives npos and substr runs
      // to the end of the target.
      const std::size_t b = t.find("address=") + 8;
      std::string a = t.substr(b, t.find('&', b) - b);
      std::string plain;
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Undoes the URL encoding, so that counts can be looked up by the text of the row.
        // "Plaza+Espa%C3%B1a" gives "Plaza España": the plus becomes a blank, and %C3 and %B1 one
        // byte each, which together are the UTF-8 form of ñ. A % without two characters after it
        // is kept as it is.
        if (a[i] == '+') {
          plain += ' ';
        } else if (a[i] == '%' && i + 2 < a.size()) {
          plain += static_cast<char>(std::stoi(a.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          plain += a[i];
        }
      }
      ++n[plain];
    }
    return n;
  }

  FakeTime time;
  std::vector<std::optional<RowOutcome>> outcomes;
};

TEST_F(BatchRunTest, RetriesWhatMayPassAndMarksWhatDoesNot) {
  auto lookup = Lookup();
  BatchRunner runner(*lookup, RetryPolicy{}, Hooks());
  const BatchSummary sum =
      runner.Run({"busy:2:Plaza España", "fault:500", "fault:404", "Gran Via"}, outcomes);

  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0]->status, "OK");  // two 429s, then the answer
  EXPECT_EQ(outcomes[0]->places->size(), 1u);
  EXPECT_EQ(outcomes[1]->status, "ERROR");  // 5xx every time: three retries, then given up
  EXPECT_NE(outcomes[1]->error.find("500"), std::string::npos) << outcomes[1]->error;
  EXPECT_NE(outcomes[1]->error.find("after 3 retries"), std::string::npos) << outcomes[1]->error;
  EXPECT_EQ(outcomes[2]->status, "ERROR");  // 404 will not change: no retry
  EXPECT_EQ(outcomes[3]->status, "OK");     // the run went on
  EXPECT_EQ(sum.failed, 2u);

  const std::map<std::string, int> asked = Asked();
  EXPECT_EQ(asked.at("busy:2:Plaza España"), 3);
  EXPECT_EQ(asked.at("fault:500"), 4);
  EXPECT_EQ(asked.at("fault:404"), 1);
  // 3 for the busy row, 4 for the 500, 1 for the 404 and 1 for the last.
  EXPECT_EQ(sum.requests, 9u);

  // Back-off doubles from 2 s (never shorter than a Retry-After the client reports).
  ASSERT_EQ(time.pauses.size(), 5u);
  // The first two pauses belong to the busy row, whose 429 may ask for longer than the back-off,
  // hence the lower bounds. The other three belong to the 500 row and start from 2 s again: the
  // doubling is counted per row.
  EXPECT_GE(time.pauses[0], seconds(2));
  EXPECT_GE(time.pauses[1], seconds(4));
  EXPECT_EQ(time.pauses[2], seconds(2));
  EXPECT_EQ(time.pauses[3], seconds(4));
  EXPECT_EQ(time.pauses[4], seconds(8));
}

// Asking again gives the same answer: the row fails at once.
TEST_F(BatchRunTest, FailuresThatCannotPassAreNotAskedAgain) {
  const std::vector<std::string> rows = {"fault:big", "fault:bigheader", "fault:odd2000",
                                         "fault:html"};
  auto lookup = Lookup();
  BatchRunner runner(*lookup, RetryPolicy{}, Hooks());
  const BatchSummary sum = runner.Run(rows, outcomes);
  EXPECT_EQ(sum.failed, rows.size());
  const std::map<std::string, int> asked = Asked();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(outcomes[i]->status, "ERROR");
    EXPECT_EQ(asked.at(rows[i]), 1);
  }

  // TLS that cannot be set up; a refused connection, by contrast, may pass a moment later.
  const loopback::RawAnswerServer plain("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  // The server speaks plain HTTP, so an https URL cannot complete its handshake with it.
  auto tls = Lookup("google", 5000, "https://127.0.0.1:" + std::to_string(plain.Port()));
  BatchRunner tlsRunner(*tls, RetryPolicy{}, Hooks());
  outcomes.clear();
  tlsRunner.Run({"Plaza España"}, outcomes);
  EXPECT_EQ(outcomes[0]->status, "ERROR");
  EXPECT_EQ(plain.Connections(), 1);
  EXPECT_TRUE(time.pauses.empty());

  // Started and stopped just to get a port on which nothing listens any more. It is a server of
  // its own, so the fixture's stays up.
  standin::StandInServer closed(kFixtureDir, kFixtureDir);
  const uint16_t closedPort = closed.Start();
  closed.Stop();
  auto refused = Lookup("google", 5000, "http://127.0.0.1:" + std::to_string(closedPort));
  BatchRunner refusedRunner(*refused, RetryPolicy{}, Hooks());
  outcomes.clear();
  refusedRunner.Run({"Plaza España"}, outcomes);
  EXPECT_NE(outcomes[0]->error.find("after 3 retries"), std::string::npos) << outcomes[0]->error;
}

TEST_F(BatchRunTest, TimeOutsAreRetried) {
  // 200 ms is real waiting time, not the fake clock's, and the silent row uses it up twice.
  auto lookup = Lookup("google", 200);
  RetryPolicy policy;
  policy.maxRetries = 1;
  BatchRunner runner(*lookup, policy, Hooks());
  runner.Run({"fault:silent", "Plaza España"}, outcomes);
  EXPECT_EQ(outcomes[0]->status, "ERROR");
  EXPECT_EQ(Asked().at("fault:silent"), 2);
  EXPECT_EQ(outcomes[1]->status, "OK");
}

// Retry-After is honoured where it is longer than the back-off, and a service that asks for
// too long a wait fails the row instead of stalling the run.
TEST_F(BatchRunTest, HonoursRetryAfter) {
  // Answers 429 with the next Retry-After of the list on each call, and OK once the list is used
  // up. No server is involved, so the seconds are exactly those given.
  struct Busy final : BatchLookup {
    std::vector<long> retryAfter;
    std::size_t calls = 0;
    std::string ProviderName() const override { return "osm"; }
    LookupResult Lookup(const std::string&) override {
      if (calls < retryAfter.size()) {
        throw geocode::EHttpStatusError("HTTP/1.1 429 Too Many Requests", 429, {},
                                        retryAfter[calls++]);
      }
      ++calls;
      return LookupResult{"OK", {}, {}};
    }
  };
  Busy busy;
  busy.retryAfter = {30, 1};
  BatchRunner runner(busy, RetryPolicy{}, Hooks());
  runner.Run({"a"}, outcomes);
  EXPECT_EQ(outcomes[0]->status, "OK");
  // 30 s is longer than the first back-off of 2 s and wins; 1 s is shorter than the second one and
  // loses. That second one is 4 s, so the doubling goes on from 2 s and not from the 30 s waited.
  EXPECT_EQ(time.pauses, (std::vector<Clock::duration>{seconds(30), seconds(4)}));

  Busy stalling;
  stalling.retryAfter = {86400};
  BatchRunner runner2(stalling, RetryPolicy{}, Hooks());
  outcomes.clear();
  runner2.Run({"a"}, outcomes);
  EXPECT_EQ(outcomes[0]->status, "ERROR");
  EXPECT_NE(outcomes[0]->error.find("86400"), std::string::npos) << outcomes[0]->error;
}

TEST_F(BatchRunTest, RequestDeniedStopsTheRun) {
  auto lookup = Lookup();
  BatchRunner runner(*lookup, RetryPolicy{}, Hooks());
  const BatchSummary sum = runner.Run({"Plaza España", "denied", "Gran Via"}, outcomes);
  ASSERT_TRUE(sum.stopped);
  EXPECT_NE(sum.stopped->find("REQUEST_DENIED"), std::string::npos) << *sum.stopped;
  EXPECT_EQ(sum.stoppedStatus, "REQUEST_DENIED");
  EXPECT_EQ(sum.stoppedWords, "The provided API key is invalid.");
  EXPECT_TRUE(outcomes[0]);
  EXPECT_FALSE(outcomes[1]);  // asked again by the next run, once the key is right
  EXPECT_FALSE(outcomes[2]);
  EXPECT_EQ(sum.pending, 2u);
  EXPECT_EQ(server.RequestTargets().size(), 2u);
  EXPECT_TRUE(time.pauses.empty());
}

TEST_F(BatchRunTest, LimiterSpacesEveryRequestRetriesIncluded) {
  auto inner = Lookup();
  TimedLookup lookup(*inner, time);
  // The limiter reads and moves the same fake clock, but its waits are not noted in time.pauses.
  geocode::RateLimiter limiter(
      seconds(1), [this] { return time.now; }, [this](Clock::duration d) { time.now += d; });
  RunHooks hooks = Hooks();
  hooks.waitTurn = [&limiter] { limiter.Wait(); };
  RetryPolicy policy;
  policy.firstBackoff = Clock::duration::zero();  // only the limiter spaces the retries
  BatchRunner runner(lookup, policy, hooks);
  runner.Run({"busy:2:Gran Via", "Plaza España", "Nowhere"}, outcomes);

  // The two retries wait out the answer's Retry-After (3 s); the next rows, the limiter's 1 s.
  const std::vector<Clock::duration> expected = {seconds(0), seconds(3), seconds(6), seconds(7),
                                                 seconds(8)};
  ASSERT_EQ(lookup.at.size(), expected.size());
  for (std::size_t i = 0; i < lookup.at.size(); ++i) {
    EXPECT_EQ(lookup.at[i] - lookup.at[0], expected[i]) << "request " << i;
  }
  EXPECT_EQ(outcomes[0]->status, "OK");
}

TEST_F(BatchRunTest, EqualAddressesAreAskedOnce) {
  auto lookup = Lookup();
  BatchRunner runner(*lookup, RetryPolicy{}, Hooks());
  const BatchSummary sum =
      runner.Run({"Plaza España", "  plaza españa ", "PLAZA ESPAÑA", "Gran Via"}, outcomes);
  EXPECT_EQ(server.RequestTargets().size(), 2u);
  EXPECT_EQ(sum.duplicates, 2u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(outcomes[i]->status, "OK");
    EXPECT_EQ(outcomes[i]->places->front()->GeoFormatedAddr(),
              outcomes[0]->places->front()->GeoFormatedAddr());
  }
  // Folding trims blanks and tabs and lowers the case, accented letters too, but keeps the accent:
  // "Ávila" and "Avila" stay two addresses.
  EXPECT_EQ(geocode::batch::FoldAddress(" ÁVILA\t"), "ávila");
}

TEST_F(BatchRunTest, CacheAnswersTheNextRun) {
  // The process id keeps test processes running side by side from sharing a file; the remove
  // clears what an earlier run may have left.
  const std::string path =
      ::testing::TempDir() + "batch-cache-" + std::to_string(::getpid()) + ".sqlite";
  std::remove(path.c_str());
  {
    // The block ends the first cache before the second opens the same file, so the answers must
    // come from disk.
    auto lookup = Lookup("osm");
    geocode::batch::AnswerCache cache(path, "osm");
    BatchRunner runner(*lookup, RetryPolicy{}, Hooks());
    runner.SetCache(&cache);
    runner.Run({"Plaza España", "Nowhere", "fault:404"}, outcomes);
  }
  EXPECT_EQ(server.RequestTargets().size(), 3u);

  auto lookup = Lookup("osm");
  geocode::batch::AnswerCache cache(path, "osm");
  BatchRunner runner(*lookup, RetryPolicy{}, Hooks());
  runner.SetCache(&cache);
  std::vector<std::optional<RowOutcome>> again;
  const BatchSummary sum = runner.Run({"plaza españa", "Nowhere", "fault:404"}, again);
  // The lower-case address hits too, so the cache matches folded addresses. ZERO_RESULTS is an
  // answer and is kept; the 404 is an error and is not.
  EXPECT_EQ(sum.fromCache, 2u);
  EXPECT_EQ(server.RequestTargets().size(), 4u);  // only the failed row is asked again
  EXPECT_EQ(again[0]->status, "OK");
  EXPECT_EQ(again[0]->places->front()->GeoFormatedAddr(),
            outcomes[0]->places->front()->GeoFormatedAddr());
  EXPECT_EQ(again[0]->places->front()->GeoGeometry().Lat,
            outcomes[0]->places->front()->GeoGeometry().Lat);
  EXPECT_EQ(again[1]->status, "ZERO_RESULTS");
  std::remove(path.c_str());
}

// A cache file damaged under a run (another program, a full disk) costs the cache, never a row.
TEST_F(BatchRunTest, CacheThatFailsIsLeftOutWithOneWarning) {
  const std::string path =
      ::testing::TempDir() + "batch-cache-bad-" + std::to_string(::getpid()) + ".sqlite";
  std::remove(path.c_str());
  // Asks the real lookup first and then overwrites the start of the cache file, so the damage is
  // done before the runner can store the answer. 8192 bytes cover the SQLite header, which is the
  // first 100 bytes.
  struct Spoiler final : BatchLookup {
    BatchLookup& inner;
    std::string path;
    Spoiler(BatchLookup& i, std::string p) : inner(i), path(std::move(p)) {}
    std::string ProviderName() const override { return inner.ProviderName(); }
    LookupResult Lookup(const std::string& address) override {
      LookupResult r = inner.Lookup(address);
      // In place, so that the open connection sees it.
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      if (f != nullptr) {
        const std::string junk(8192, 'x');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
      }
      return r;
    }
  };
  auto inner = Lookup("osm");
  Spoiler lookup(*inner, path);
  geocode::batch::AnswerCache cache(path, "osm");
  BatchRunner runner(lookup, RetryPolicy{}, Hooks());
  runner.SetCache(&cache);
  std::vector<std::string> warnings;
  runner.SetWarning([&warnings](const std::string& w) { warnings.push_back(w); });
  const BatchSummary sum =
      runner.Run({"Plaza España", "Gran Via", "Nowhere", "plaza españa"}, outcomes);
  // Three answers arrive after the damage began, yet the warning comes once: after the first
  // failure the run goes on without the cache.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "cannot write to the cache " + path +
                             ": file is not a database; going on without the cache");
  EXPECT_EQ(sum.failed, 0u);
  EXPECT_EQ(sum.pending, 0u);
  // The repeated address is answered from the run's own results, as the cache is gone by then.
  EXPECT_EQ(sum.duplicates, 1u);
  EXPECT_EQ(outcomes[1]->status, "OK");
  EXPECT_EQ(outcomes[2]->status, "ZERO_RESULTS");
  EXPECT_EQ(server.RequestTargets().size(), 3u);
  std::remove(path.c_str());
}

TEST_F(BatchRunTest, InterruptLeavesTheRestForLater) {
  auto lookup = Lookup();
  RunHooks hooks = Hooks();
  hooks.interrupted = [this] { return !time.pauses.empty(); };  // Ctrl+C during a back-off
  BatchRunner runner(*lookup, RetryPolicy{}, hooks);
  const BatchSummary sum = runner.Run({"Plaza España", "busy:1:Gran Via", "Nowhere"}, outcomes);
  EXPECT_TRUE(sum.interrupted);
  EXPECT_TRUE(outcomes[0]);
  EXPECT_FALSE(outcomes[1]);  // interrupted during its back-off
  EXPECT_FALSE(outcomes[2]);
  EXPECT_EQ(server.RequestTargets().size(), 2u);
}

// Four lookups at once, each on its own connection: rows still finish in row order, an address
// is asked once however many rows repeat it (even while its first row is under way), retries
// pause as with one, and after a stop no later row keeps an answer that came early.
TEST_F(BatchRunTest, FourJobsFinishInOrderAskOnceRetryAndStop) {
  std::vector<std::unique_ptr<BatchLookup>> lookups;
  for (int i = 0; i < 4; ++i) lookups.push_back(Lookup());
  // The sleep hook is called from several threads at once, so the list needs the lock. The fake
  // clock is left alone here: only the number of pauses is checked.
  std::mutex pausesMutex;
  RunHooks hooks;
  hooks.sleep = [this, &pausesMutex](Clock::duration d) {
    const std::lock_guard lock(pausesMutex);
    time.pauses.push_back(d);
  };
  // The constructor takes the first lookup and SetMoreLookups the other three, which makes four
  // jobs. The runner gets plain references and pointers, so the lookups must outlive it.
  const auto runner = [&] {
    auto r = std::make_unique<BatchRunner>(*lookups[0], RetryPolicy{}, hooks);
    r->SetMoreLookups({lookups[1].get(), lookups[2].get(), lookups[3].get()});
    return r;
  };

  std::vector<std::string> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back("Calle " + std::to_string(i));
  // The four rows go in at indexes 5 to 8. " calle 3 " repeats index 2, "CALLE 5" index 4, and the
  // row appended last repeats index 5, a retried one: three duplicates in 25 rows.
  rows.insert(rows.begin() + 5, {"busy:2:Plaza España", " calle 3 ", "busy:1:Gran Via", "CALLE 5"});
  rows.push_back("busy:2:plaza españa");
  std::vector<std::size_t> order;
  const auto ordered = runner();
  ordered->SetRowDone([&order](std::size_t i) { order.push_back(i); });
  const BatchSummary sum = ordered->Run(rows, outcomes);
  ASSERT_EQ(order.size(), rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(sum.duplicates, 3u);
  EXPECT_EQ(sum.failed, 0u);
  EXPECT_EQ(outcomes[5]->status, "OK");
  EXPECT_EQ(outcomes[7]->status, "OK");
  EXPECT_EQ(outcomes.back()->source, RowOutcome::Source::kDuplicate);
  const std::map<std::string, int> asked = Asked();
  EXPECT_EQ(asked.at("busy:2:Plaza España"), 3);
  EXPECT_EQ(asked.at("busy:1:Gran Via"), 2);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(asked.at("Calle " + std::to_string(i)), 1) << i;
  EXPECT_EQ(asked.size(), 22u);
  // Two retries for one busy row and one for the other.
  EXPECT_EQ(time.pauses.size(), 3u);

  std::vector<std::string> stopping;
  for (int i = 1; i <= 30; ++i)
    stopping.push_back(i == 11 ? "denied" : "Camino " + std::to_string(i));
  outcomes.clear();
  const BatchSummary stopped = runner()->Run(stopping, outcomes);
  ASSERT_TRUE(stopped.stopped);
  // The denied row is at index 10, so the ten rows before it keep their outcomes and 30 - 10 = 20
  // are pending, whatever the other jobs had already fetched.
  EXPECT_EQ(stopped.pending, 20u);
  for (std::size_t i = 0; i < stopping.size(); ++i) EXPECT_EQ(outcomes[i].has_value(), i < 10) << i;
}

// The offline provider answers four jobs at once as it answers one: its index is shared by
// the lookups' threads.
TEST(BatchOffline, FourJobsAnswerAsOne) {
  const geocode::batch::LookupSettings settings;
  std::vector<std::unique_ptr<BatchLookup>> lookups;
  for (int i = 0; i < 4; ++i)
    lookups.push_back(geocode::batch::MakeProviderLookup("offline", settings));
  std::vector<std::string> rows;
  for (const char* city : {"Madrid", "Barcelona", "Sevilla", "Bilbao", "Paris", "Berlin", "Lisboa",
                           "Roma", "Valencia", "Zaragoza"}) {
    rows.push_back(city);
    rows.push_back(std::string("Calle Mayor 5, ") + city);
  }
  // Runs the same rows with the given number of jobs and turns each outcome into one line of text,
  // such as "OK|first place|second place", so that comparing the vectors also compares the number
  // and order of the places.
  const auto run = [&](std::size_t jobs) {
    BatchRunner runner(*lookups[0], RetryPolicy{}, RunHooks{});
    std::vector<BatchLookup*> more;
    for (std::size_t j = 1; j < jobs; ++j) more.push_back(lookups[j].get());
    runner.SetMoreLookups(more);
    std::vector<std::optional<RowOutcome>> out;
    runner.Run(rows, out);
    std::vector<std::string> found;
    for (const auto& o : out) {
      std::string text = o->status.Text();
      for (const auto& place : *o->places) text += "|" + rtl::EncodeUtf8(place->GeoFormatedAddr());
      found.push_back(text);
    }
    return found;
  };
  const std::vector<std::string> one = run(1);
  // rfind from position 0 tests for a prefix. Without this check, two runs that both found nothing
  // would also be equal.
  EXPECT_EQ(one.front().rfind("OK|", 0), 0u) << one.front();
  EXPECT_EQ(run(4), one);
}

}  // namespace
}  // namespace geotest
