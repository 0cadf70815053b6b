// The HTTP client on its own: status lines a service may send, what a failed answer keeps, and
// the request it puts on the wire.
#include "geocode/http/HttpClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geodemo/BuildConfig.h"
#include "rtl/PlainText.h"
#include "tests/Loopback.h"

namespace geotest {
namespace {

using HttpClientTest = StandInTest;

std::string GetFault(const standin::StandInServer& server, const std::string& mode) {
  geocode::HttpClient client;
  return client.Get(server.BaseUrl(), "/maps/api/geocode/json?address=fault:" + mode, {});
}

// Whatever a malformed status line makes libcurl report, the message says what happened.
TEST_F(HttpClientTest, MalformedStatusLineIsNotTakenForABadUrl) {
  for (const char* mode : {"odd199", "odd2000"}) {
    SCOPED_TRACE(mode);
    try {
      GetFault(server, mode);
      // Reached only when Get returned normally. Without it a request that raised nothing would
      // let the test pass.
      ADD_FAILURE() << "no error raised";
    } catch (const geocode::EHttpStatusError& e) {
      // This handler has to stand before the next one: EHttpStatusError is also an EHttpError, so
      // in the other order a wrong status error would be caught as the general kind.
      ADD_FAILURE() << "taken for a status: " << e.what();
    } catch (const geocode::EHttpError& e) {
      EXPECT_STREQ(e.what(), "the service answered with a malformed status line");
    }
  }
  // A scheme we refuse ourselves, before any transfer, is the URL's fault.
  geocode::HttpClient client;
  // The inner handler checks the text, then rethrows, because EXPECT_THROW can only see an
  // exception that leaves the block.
  EXPECT_THROW(
      {
        try {
          client.Get("ftp://127.0.0.1:" + std::to_string(server.Port()), "/", {});
        } catch (const geocode::EHttpError& e) {
          EXPECT_STREQ(e.what(), "the service URL must begin with http:// or https://");
          throw;
        }
      },
      geocode::EHttpError);
  // One target for each of the two modes in the loop. The ftp URL names the same port, so a
  // transfer attempted there could have raised the count.
  EXPECT_EQ(server.RequestTargets().size(), 2u);
}

TEST_F(HttpClientTest, StatusLineInTheMessageIsPlainAndShort) {
  const struct {
    const char* mode;
    // The whole expected text. Control characters come out as U+FFFD (EF BF BD in UTF-8) while the
    // printable rest of an escape sequence stays. The literal is split before "2J" because a hex
    // escape takes every hex digit after it and would swallow the 2.
    std::string message;
  } cases[] = {
      {"escstatus",
       "HTTP/1.1 403 \xEF\xBF\xBD]0;pwned\xEF\xBF\xBD\xEF\xBF\xBD[31mKey expired\xEF\xBF\xBD[0m "
       "\xEF\xBF\xBD"
       "2J\xEF\xBF\xBD"},
      {"longstatus",
       [] {
         // Starts with 28 characters, so the loop adds 171 times é to reach 199, and the ellipsis
         // makes 200. The length is taken after decoding because é is two bytes in UTF-8: the
         // limit counts characters, not bytes.
         std::string m = "HTTP/1.1 403 Clave caducada ";
         while (rtl::DecodeUtf8(m).size() < 199) m += "\xC3\xA9";
         return m + "\xE2\x80\xA6";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    try {
      GetFault(server, c.mode);
      ADD_FAILURE() << "no error raised";
    } catch (const geocode::EHttpStatusError& e) {
      // One side is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.Status(), 403);
    }
  }
}

TEST_F(HttpClientTest, FailedAnswerKeepsTheStartOfItsBodyAndRetryAfter) {
  const struct {
    const char* mode;
    int status;
    // Seconds to wait. Here -1 goes with answers that give no wait, while 0 is a value of its own,
    // so code that asks whether there is one must test for >= 0.
    long retryAfter;
    std::string bodyStart;
    // The exact number of bytes kept. A long body is cut at kErrorBodyBytes; a shorter one is kept
    // whole, as "not found\n" with its 10 bytes.
    std::size_t bodySize;
  } cases[] = {
      {"429", 429, 120, "{\"error_message\" : \"slow down\"", geocode::kErrorBodyBytes},
      {"429date", 429, 0, "{\"error_message\" : \"slow down\"", geocode::kErrorBodyBytes},
      {"404", 404, -1, "not found\n", 10},
      {"500", 500, -1, "{\n   \"error_message\" : \"internal error\"", 92},  // all of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    try {
      GetFault(server, c.mode);
      ADD_FAILURE() << "no error raised";
    } catch (const geocode::EHttpStatusError& e) {
      EXPECT_EQ(e.Status(), c.status);
      EXPECT_EQ(e.RetryAfterSeconds(), c.retryAfter);
      // Only the first 80 bytes are printed on a failure, since a kept body can run to
      // kErrorBodyBytes.
      EXPECT_TRUE(e.Body().starts_with(c.bodyStart)) << e.Body().substr(0, 80);
      EXPECT_EQ(e.Body().size(), c.bodySize);
    }
  }
}

// One client keeps its connection from answer to answer, but not past an answer it stopped
// reading: what is left of that one must not be taken for the start of the next.
TEST_F(HttpClientTest, KeepsItsConnectionUntilAnAnswerIsCutShort) {
  // The same client has to serve the whole test: the connection belongs to it, and a new one for
  // each request would make the counts below meaningless.
  geocode::HttpClient client;
  const auto get = [&](const std::string& address) {
    return client.Get(server.BaseUrl(), "/maps/api/geocode/json?address=" + address, {});
  };
  const std::string plaza = get("Plaza+Espa%C3%B1a");
  EXPECT_NE(plaza.find("\"OK\""), std::string::npos);
  EXPECT_THROW(get("fault:404"), geocode::EHttpStatusError);  // read whole: the connection stays
  // An error status alone does not cost the connection. Both answers so far were read to their
  // end, so the second request went over the first one's connection.
  EXPECT_EQ(server.Connections(), 1u);
  EXPECT_THROW(get("fault:429"), geocode::EHttpStatusError);  // its body is cut after 4 KiB
  EXPECT_THROW(get("fault:big"), geocode::EHttpError);        // over the size cap
  // Equal to the first answer, byte for byte: nothing left over from the two cut answers was read
  // as part of this one.
  EXPECT_EQ(get("Plaza+Espa%C3%B1a"), plaza);
  // The first connection carried the first search, the 404 and the 429, and was dropped when the
  // 429 was cut. The second carried only the oversized answer. The third carried the last search.
  EXPECT_EQ(server.Connections(), 3u);
}

// The kind is what the batch decides a retry by; the message is what the user reads.
TEST_F(HttpClientTest, EachFailureSaysItsKind) {
  using geocode::HttpFailure;
  // Started and stopped again only to learn a port on which nothing listens any more, so that a
  // connection to it is refused.
  standin::StandInServer closed(kFixtureDir, kFixtureDir);
  const uint16_t closedPort = closed.Start();
  closed.Stop();
  const loopback::RawAnswerServer plain("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  const std::string standIn = "127.0.0.1:" + std::to_string(server.Port());
  const std::string path = "/maps/api/geocode/json?address=fault:";
  const std::string closedAt = "127.0.0.1:" + std::to_string(closedPort);
  const std::string plainAt = "127.0.0.1:" + std::to_string(plain.Port());
  constexpr long long kMiB = 1 << 20;
  constexpr long long kKiB = 1 << 10;
  // `where` and `limit` carry the message's details apart, for a window's own words.
  const struct {
    std::string baseUrl;
    std::string target;
    // Only the silent row has to run into its time-out, so it gets a short one. The others get 5
    // s, enough for their own failure to come first.
    long timeoutMs;
    HttpFailure kind;
    std::string message;  // empty: any
    std::string where;
    // The unit follows the kind: bytes for kTooLarge, milliseconds for kTimeOut, and -1 where no
    // limit was involved.
    long long limit;
  } cases[] = {
      {"http://" + standIn, path + "404", 5000, HttpFailure::kStatus, "HTTP/1.1 404 Not Found",
       standIn, -1},
      {"http://" + standIn, path + "odd2000", 5000, HttpFailure::kMalformedStatus,
       "the service answered with a malformed status line", standIn, -1},
      {"http://" + standIn, path + "big", 5000, HttpFailure::kTooLarge,
       "the answer from " + standIn + " is larger than 16 MiB", standIn, 16 * kMiB},
      {"http://" + standIn, path + "bigheader", 5000, HttpFailure::kTooLarge,
       "the header of the answer from " + standIn + " is larger than 100 KiB", standIn, 100 * kKiB},
      {"http://" + standIn, path + "manyheaders", 5000, HttpFailure::kTooLarge,
       "the header of the answer from " + standIn + " is larger than 100 KiB", standIn, 100 * kKiB},
      {"http://" + standIn, path + "truncated", 5000, HttpFailure::kReceive,
       "the answer from " + standIn + " ended before it was complete", standIn, -1},
      {"http://" + standIn, path + "silent", 300, HttpFailure::kTimeOut,
       "no complete answer from " + standIn + " within 300 ms", standIn, 300},
      {"http://" + closedAt, "/", 5000, HttpFailure::kConnect, "", closedAt, -1},
      {"ftp://" + standIn, "/", 5000, HttpFailure::kBadUrl,
       "the service URL must begin with http:// or https://", "", -1},
      {"https://" + plainAt, "/", 5000, HttpFailure::kTls, "", plainAt, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseUrl + c.target);
    geocode::HttpLimits limits;
    limits.TimeoutMs = c.timeoutMs;
    geocode::HttpClient client;
    try {
      client.Get(c.baseUrl, c.target, limits);
      ADD_FAILURE() << "no error raised";
    } catch (const geocode::EHttpError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << e.what();
      if (!c.message.empty()) {
        EXPECT_EQ(e.what(), c.message);
      }
      // Host and port without the scheme. It is empty for a refused URL, where no server was
      // addressed.
      EXPECT_EQ(e.Where(), c.where) << e.what();
      EXPECT_EQ(e.Limit(), c.limit) << e.what();
    }
  }
  // Exactly one connection came from the https row: the failed handshake was not tried again.
  EXPECT_EQ(plain.Connections(), 1);
  // The check can be made on a base URL alone, without a request. A path prefix is accepted, a
  // query is not.
  EXPECT_THROW(geocode::CheckServiceUrl("ftp://" + standIn), geocode::EHttpError);
  EXPECT_THROW(geocode::CheckServiceUrl("http://" + standIn + "/?key=1"), geocode::EHttpError);
  EXPECT_NO_THROW(geocode::CheckServiceUrl("https://" + standIn + "/prefix"));
}

// Ctrl+C reaches a request that would otherwise wait out its whole time-out. The time-out is
// the watchdog: without the stop the request ends by it, with another kind.
TEST_F(HttpClientTest, StopsAHungRequestWhenAsked) {
  // Written by the helper thread and read by the client through Interrupted on this one, hence
  // atomic. It is captured by reference and must outlive both.
  std::atomic<bool> stop{false};
  geocode::HttpLimits limits;
  limits.TimeoutMs = 60000;
  limits.Interrupted = [&stop] { return stop.load(); };
  std::thread user([this, &stop] {
    for (int i = 0; i < 1000 && server.RequestTargets().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
  });
  geocode::HttpClient client;
  try {
    client.Get(server.BaseUrl(), "/maps/api/geocode/json?address=fault:silent", limits);
    ADD_FAILURE() << "no error raised";
  } catch (const geocode::EHttpError& e) {
    EXPECT_EQ(e.Kind(), geocode::HttpFailure::kInterrupted) << e.what();
    EXPECT_EQ(e.what(),
              "the request to 127.0.0.1:" + std::to_string(server.Port()) + " was interrupted");
  }
  // Destroying a thread that is still joinable ends the program. After the join stop is also
  // certain to be true, which the next request relies on.
  user.join();
  // Once asked to stop, nothing more is sent.
  EXPECT_THROW(client.Get(server.BaseUrl(), "/maps/api/geocode/json?address=Nowhere", limits),
               geocode::EHttpError);
  EXPECT_EQ(server.RequestTargets().size(), 1u);
}

// One connection on 127.0.0.1: keeps the request head it receives and answers 200 with "{}".
class OneShotServer {
 public:
  // The thread is started in the body, not in the initialiser list, because fHead is declared
  // after fThread and must exist before the thread appends to it.
  OneShotServer() : fListen(loopback::Listen(1, fPort)) {
    fThread = std::thread([this] {
      const int fd = ::accept(fListen, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      // A head may arrive in several pieces, so reading goes on until the blank line that ends it.
      // If the client closes or the read fails, what came so far is kept and the answer is still
      // attempted.
      while (fHead.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        fHead.append(buf, static_cast<std::size_t>(n));
      }
      // Content-Length matches the two bytes of "{}". MSG_NOSIGNAL makes a send to a client that
      // has gone return an error instead of raising SIGPIPE, which would end the test program.
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  // The order matters: shutdown wakes a pending accept, the join waits for the thread, and only
  // then is the descriptor closed. Closed earlier, its number could be given to another socket
  // while the thread still uses it.
  ~OneShotServer() {
    ::shutdown(fListen, SHUT_RDWR);  // ends a wait for a client that never came
    if (fThread.joinable()) fThread.join();
    ::close(fListen);
  }
  // The thread works on this object through its captured pointer, and the descriptor is closed
  // once, so there must be no second owner.
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  // The head, once the exchange is over.
  const std::string& Head() {
    // The join is what allows fHead to be read without a lock. It waits for a client, so call this
    // after the request was sent, or it blocks.
    if (fThread.joinable()) fThread.join();
    return fHead;
  }

 private:
  uint16_t fPort = 0;  // before fListen, which sets it
  int fListen;
  std::thread fThread;
  std::string fHead;
};

TEST(HttpClientRequestTest, SendsTheRequestsHeadersAndUserAgent) {
  const std::string ownAgent = std::string("User-Agent: geodemo/") + geodemo::build::kVersion;
  const struct {
    std::string userAgent;
    geocode::HttpRequest::Header extra;
    // Ends in the line break, and the check below puts one in front, so the header has to match as
    // a whole line and not as part of a longer one.
    std::string expectUserAgent;
  } cases[] = {
      {"", {}, ownAgent + "\r\n"},
      {"geodemo/1 (+https://example.org/geodemo)",
       {"Accept-Language", "es"},
       "User-Agent: geodemo/1 (+https://example.org/geodemo)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userAgent);
    // A new server for each row, since one takes a single connection.
    OneShotServer server;
    geocode::HttpRequest request;
    request.BaseUrl = server.BaseUrl();
    request.Target = "/search?q=Madrid&format=jsonv2";
    request.UserAgent = c.userAgent;
    // An empty name marks a row without an extra header. It must not be passed on, because the
    // client refuses a header without a name.
    if (!c.extra.first.empty()) request.Headers.push_back(c.extra);
    geocode::HttpClient client;
    EXPECT_EQ(client.Get(request, {}), "{}");
    const std::string& head = server.Head();
    EXPECT_TRUE(head.starts_with("GET /search?q=Madrid&format=jsonv2 HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\n" + c.expectUserAgent), std::string::npos) << head;
    if (!c.extra.first.empty()) {
      EXPECT_NE(head.find("\r\nAccept-Language: es\r\n"), std::string::npos) << head;
    }
  }
}

// The client keeps the User-Agent set on its handle while it stays the same: one that changes
// (the window's next provider) goes out with the next request.
TEST(HttpClientRequestTest, OneClientSendsEachRequestsOwnUserAgent) {
  const std::string ownAgent = std::string("geodemo/") + geodemo::build::kVersion;
  geocode::HttpClient client;
  // The order is the point: a first value, the same again, back to none, then another. Going back
  // to "" catches a client that leaves the previous agent on its handle.
  for (const char* agent : {"", "first/1", "first/1", "", "second/2"}) {
    SCOPED_TRACE(agent);
    // The client outlives this server, so each request also goes to a new connection while the
    // handle and its settings are kept.
    OneShotServer server;
    geocode::HttpRequest request;
    request.BaseUrl = server.BaseUrl();
    request.Target = "/search?q=Madrid";
    request.UserAgent = agent;
    EXPECT_EQ(client.Get(request, {}), "{}");
    const std::string expect = *agent == '\0' ? ownAgent : std::string(agent);
    EXPECT_NE(server.Head().find("\r\nUser-Agent: " + expect + "\r\n"), std::string::npos)
        << server.Head();
  }
}

TEST(HttpClientRequestTest, HeaderThatCouldStartAnotherIsRefused) {
  // A line break in a value or a name could begin a header of its own. The length 3 is given for
  // the value with a NUL because a plain literal would end there and leave just "a".
  const geocode::HttpRequest::Header bad[] = {{"X-Note", "a\r\nX-Injected: 1"},
                                              {"X-Note", std::string("a\0b", 3)},
                                              {"Bad:Name", "v"},
                                              {"", "v"},
                                              {"X\nName", "v"}};
  for (const auto& h : bad) {
    geocode::HttpRequest request;
    request.BaseUrl = "http://127.0.0.1:9";
    request.Target = "/";
    request.Headers.push_back(h);
    geocode::HttpClient client;
    EXPECT_THROW(client.Get(request, {}), geocode::EHttpError) << h.first;
  }
  geocode::HttpRequest request;
  request.BaseUrl = "http://127.0.0.1:9";
  // The agent has a field of its own beside Headers, so it needs its own case.
  request.UserAgent = "geodemo\r\nX-Injected: 1";
  geocode::HttpClient client;
  EXPECT_THROW(client.Get(request, {}), geocode::EHttpError);
}

}  // namespace
}  // namespace geotest
