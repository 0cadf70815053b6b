// The stand-in service itself: what it serves, what it records, and that it stops promptly
// with connections still open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/geocode/TestSupport.h"
#include "tests/standin/RawRequest.h"

namespace geotest {
namespace {

// The raw answer, head and body together; the tests cut out what they compare.
std::string Get(uint16_t port, const std::string& target) {
  return RawRequest(port, target).ReadAll();
}

class StandInServerTest : public ::testing::Test {
 protected:
  // The script folder exists but is empty when the server starts, so a test decides when a map
  // script appears.
  void SetUp() override {
    std::filesystem::create_directories(fWww);
    server.Start();
  }
  // The server stops before its folder is removed from under it.
  void TearDown() override {
    server.Stop();
    std::filesystem::remove_all(fWww);
  }

  // The process id keeps test programs running side by side out of each other's folder. Declared
  // before the server, whose initializer reads it.
  const std::string fWww = ::testing::TempDir() + "standin-www-" + std::to_string(::getpid());
  standin::StandInServer server{kFixtureDir, fWww};
};

TEST_F(StandInServerTest, ServesFixturesByDecodedAddressAndTheMapScript) {
  const uint16_t port = server.Port();
  EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(port));

  const std::string plaza = ReadFixture("plaza_espana.json");
  const std::string zero = ReadFixture("zero_results.json");
  // Plus and %20 both decode to a space, and hex digits may be in either case. After decoding the
  // address must match exactly: lower case or a trailing space gives zero results.
  const struct {
    std::string target;
    std::string statusLine;
    std::string body;  // empty: not checked
  } cases[] = {
      {"/maps/api/geocode/json?address=Plaza+Espa%C3%B1a&sensor=false", "HTTP/1.1 200 OK", plaza},
      {"/maps/api/geocode/json?sensor=false&address=Plaza%20Espa%c3%b1a", "HTTP/1.1 200 OK", plaza},
      {"/maps/api/geocode/json?address=plaza+espa%C3%B1a", "HTTP/1.1 200 OK", zero},
      {"/maps/api/geocode/json?address=Plaza+Espa%C3%B1a+", "HTTP/1.1 200 OK", zero},
      {"/maps/api/js?key=x&callback=initialize", "HTTP/1.1 404 Not Found", ""},
      {"/elsewhere", "HTTP/1.1 404 Not Found", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string answer = Get(port, c.target);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine);
    if (!c.body.empty()) {
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body);
    }
  }

  // Written while the server runs: the request that got 404 above now succeeds, so the folder is
  // looked at per request. The temporary stream closes at the end of the statement, before the
  // script is asked for.
  std::ofstream(fWww + "/maps_api.js") << "function initialize() {}\n";
  const std::string script = Get(port, "/maps/api/js?key=x&callback=initialize");
  EXPECT_TRUE(script.starts_with("HTTP/1.1 200 OK\r\n")) << script;
  EXPECT_NE(script.find("\r\nContent-Type: application/javascript"), std::string::npos);
  EXPECT_TRUE(script.ends_with("\r\n\r\nfunction initialize() {}\n"));

  // Targets are recorded as sent, still encoded and in order, those answered with 404 included.
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.target);
  expected.push_back("/maps/api/js?key=x&callback=initialize");
  EXPECT_EQ(server.RequestTargets(), expected);
}

TEST_F(StandInServerTest, StopsWithConnectionsStillOpenAndStartsAgain) {
  RawRequest silent(server.Port(), "/maps/api/geocode/json?address=fault:silent");
  RawRequest endless(server.Port(), "/maps/api/geocode/json?address=fault:endless");
  // Blocks until the endless answer has begun, so Stop() meets one connection in mid-answer and
  // one without any.
  std::string partial = endless.ReadSome();
  EXPECT_TRUE(partial.starts_with("HTTP/1.1 200 OK\r\n")) << partial;
  while (server.RequestTargets().size() < 2) std::this_thread::yield();

  server.Stop();
  EXPECT_EQ(server.Port(), 0);
  EXPECT_EQ(silent.ReadAll(), "");
  // Returns only because Stop() closed the connection. The missing last chunk is how a client can
  // tell that the answer was cut off.
  partial += endless.ReadAll();
  EXPECT_EQ(partial.find("\r\n0\r\n\r\n"), std::string::npos);  // no last chunk

  // The new port is taken from Start(), as it need not be the earlier one.
  const uint16_t again = server.Start();
  EXPECT_NE(again, 0);
  EXPECT_TRUE(Get(again, "/maps/api/geocode/json?address=denied").starts_with("HTTP/1.1 200 OK"));
}

TEST_F(StandInServerTest, AnswersGoogleReverseLookupsByPoint) {
  // The second point is off by 0.0007 and 0.0008 degrees and still matches; the third is off by
  // 0.0012 in latitude and does not. Decimal commas make four numbers of two, which is refused.
  const struct {
    std::string latlng;
    std::string fixture;
  } cases[] = {
      {"40.4168000,-3.7038000", "reverse_sol.json"},
      {"40.4175,-3.7046", "reverse_sol.json"},  // within a thousandth of a degree
      {"40.4180,-3.7038", "zero_results.json"},
      {"0,0", "zero_results.json"},
      {"40.4168%2C-3.7038", "reverse_sol.json"},
      {"40,4168,-3,7038", "fault_badlatlng.json"},
      {"north", "fault_badlatlng.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latlng);
    const std::string answer =
        Get(server.Port(), "/maps/api/geocode/json?latlng=" + c.latlng + "&key=k");
    // Refused points answer 200 as well; the error is in the body only.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 40);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), ReadFixture(c.fixture));
  }
}

}  // namespace
}  // namespace geotest
