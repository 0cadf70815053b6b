// Failed lookups: the error raised, its message, and the state the client is left in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "rtl/Exceptions.h"
#include "tests/Loopback.h"

namespace geotest {
namespace {

using Lines = std::vector<std::string>;

// Set on the client before each lookup and then searched for in the error text, because messages
// quote parts of the service address and the key must not appear there.
constexpr const char* kKey = "TOPSECRET-key-0451";

// Names the family of exception expected; IsKind maps each value to classes.
enum class Kind { Status, Transport, Answer, Conversion };
// Says where the service URL points for a case. With StandIn a request reaches the server; the
// other targets must fail before one does.
enum class Target { StandIn, ClosedPort, FullBacklog, Ftp, NoHost };

// The defaults describe a failure before any data arrives: status and place count stay as the
// earlier good lookup left them. Rows are filled by position, so a row that sets a late field has
// to spell out those before it, and a new field belongs at the end.
struct ErrorCase {
  const char* address;
  Kind kind;
  std::string message;  // "{where}" stands for 127.0.0.1:PORT
  bool messageIsPrefix = false;
  bool gotData = false;            // the GET succeeded, so AfterGetData fired
  const char16_t* status = u"OK";  // GeoStatus afterwards (before: "OK")
  int count = 1;                   // places afterwards (before: 1)
  Target target = Target::StandIn;
  long timeoutMs = geocode::HttpLimits::kDefaultTimeoutMs;
  std::size_t maxBody = geocode::HttpLimits::kDefaultMaxBodyBytes;
  long connectTimeoutMs = geocode::HttpLimits::kDefaultConnectTimeoutMs;
};

// A port whose listen queue is full and never drained: further connection attempts hang
// in the handshake, which is how a host that drops packets looks from here.
class FullBacklog {
 public:
  // The listening socket asks for a backlog of 0, and Listen also stores the chosen port in fPort,
  // which the body then connects to.
  FullBacklog() : fListen(loopback::Listen(0, fPort)) {
    const sockaddr_in addr = loopback::Address(fPort);
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, because a connect that cannot finish its handshake would otherwise hang this
      // constructor. For the same reason the result of connect is not looked at: an unfinished
      // attempt is what is wanted.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      // The descriptors stay open until the destructor, so the attempts keep occupying the queue
      // while the cases run.
      fFillers.push_back(fd);
    }
  }
  ~FullBacklog() {
    for (const int fd : fFillers) ::close(fd);
    ::close(fListen);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  uint16_t Port() const { return fPort; }

 private:
  uint16_t fPort = 0;  // before fListen, which sets it
  int fListen;
  std::vector<int> fFillers;
};

// A Transport case asks for EHttpError but rules out EHttpStatusError, so that a bad HTTP status
// cannot pass for a failed connection. The final return is for a value outside the enum.
bool IsKind(const std::exception& e, Kind kind) {
  switch (kind) {
    case Kind::Status:
      return dynamic_cast<const geocode::EHttpStatusError*>(&e) != nullptr;
    case Kind::Transport:
      return dynamic_cast<const geocode::EHttpError*>(&e) != nullptr &&
             dynamic_cast<const geocode::EHttpStatusError*>(&e) == nullptr;
    case Kind::Answer:
      return dynamic_cast<const geocode::EAnswerError*>(&e) != nullptr;
    case Kind::Conversion:
      return dynamic_cast<const rtl::EVariantTypeCastError*>(&e) != nullptr;
  }
  return false;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends. The searched text must not be empty, since that would
// match at each position.
std::string Replace(std::string s, const std::string& what, const std::string& with) {
  for (std::size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
  return s;
}

using GeoCodeErrorTest = StandInTest;

TEST_F(GeoCodeErrorTest, FailedLookupRaisesAndLeavesTheDocumentedState) {
  // The status is read before the results, so an answer failing later leaves its own status
  // behind, such as SECOND_BAD, while one failing earlier leaves the previous "OK". Places are
  // added to those held: for fault:secondbad the earlier place plus the first good one make 2. The
  // shortened limits show up in the messages, as with 1u << 20 bytes, which is 1 MiB.
  const ErrorCase cases[] = {
      {"fault:404", Kind::Status, "HTTP/1.1 404 Not Found"},
      {"fault:500", Kind::Status, "HTTP/1.1 500 Internal Server Error"},
      {"fault:302", Kind::Status, "HTTP/1.1 302 Found"},
      {"fault:truncated", Kind::Transport, "the answer from {where} ended before it was complete"},
      {"fault:silent", Kind::Transport, "no complete answer from {where} within 300 ms", false,
       false, u"OK", 1, Target::StandIn, 300},
      {"fault:endless", Kind::Transport, "no complete answer from {where} within 300 ms", false,
       false, u"OK", 1, Target::StandIn, 300},
      {"fault:big", Kind::Transport, "the answer from {where} is larger than 16 MiB"},
      {"fault:bigchunked", Kind::Transport, "the answer from {where} is larger than 1 MiB", false,
       false, u"OK", 1, Target::StandIn, geocode::HttpLimits::kDefaultTimeoutMs, 1u << 20},
      {"Plaza España", Kind::Transport, "could not connect to {where}", false, false, u"OK", 1,
       Target::ClosedPort},
      {"Plaza España", Kind::Transport, "timed out connecting to {where} after 200 ms", false,
       false, u"OK", 1, Target::FullBacklog, geocode::HttpLimits::kDefaultTimeoutMs,
       geocode::HttpLimits::kDefaultMaxBodyBytes, 200},
      {"Plaza España", Kind::Transport, "the service URL must begin with http:// or https://",
       false, false, u"OK", 1, Target::Ftp},
      {"Plaza España", Kind::Transport, "the service URL is not a valid http:// or https:// URL",
       false, false, u"OK", 1, Target::NoHost},
      // The GET succeeded; the reading fails.
      {"fault:html", Kind::Answer, "the answer is not JSON", false, true},
      {"fault:empty", Kind::Answer, "the answer is empty", false, true},
      {"fault:rootlist", Kind::Answer, "the answer is not a JSON object", false, true},
      {"fault:nostatus", Kind::Answer, "member \"status\" is missing", false, true},
      {"fault:oknoresults", Kind::Answer, "member \"results\" is missing", false, true},
      {"fault:resultsobject", Kind::Answer, "member \"results\" is not a list", false, true,
       u"INVALID_REQUEST"},
      {"fault:typesnotlist", Kind::Answer,
       "member \"results[0].address_components[0].types\" is not a list", false, true,
       u"TYPES_NOT_LIST"},
      {"fault:secondbad", Kind::Answer, "member \"results[1].geometry.location\" is missing", false,
       true, u"SECOND_BAD", 2},
      {"fault:nulladdress", Kind::Conversion,
       "member \"results[0].formatted_address\" cannot be read: Could not convert variant of "
       "type (Null)",
       true, true, u"NULL_ADDRESS"},
      // A place off the earth fails like a missing member: no marker, no coordinate written.
      {"fault:hugelat", Kind::Answer,
       "member \"results[0].geometry.location.lat\" is out of range (beyond ±90)", false, true},
      {"fault:lng181", Kind::Answer,
       "member \"results[0].geometry.location.lng\" is out of range (beyond ±180)", false, true},
      {"fault:latnull", Kind::Conversion,
       "member \"results[0].geometry.location.lat\" cannot be read: Could not convert variant of "
       "type (Null)",
       true, true, u"LAT_NULL"},
  };

  // A server started and stopped again yields a port that was free a moment ago and now has no
  // listener, so connecting to it is refused.
  standin::StandInServer closed(kFixtureDir, kFixtureDir);
  const uint16_t closedPort = closed.Start();
  closed.Stop();
  // Lives outside the loop, so its queue is already full when its case comes up.
  const FullBacklog fullBacklog;

  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.address + (" " + c.message));
    auto gc = Client();
    UseGoogle(*gc, server.BaseUrl(), kKey);
    // A good lookup first gives the client a status, one place and a data text. Without them the
    // checks below could not tell state that was kept from state that was never set.
    Lookup(*gc, u"origen");
    const rtl::UString dataBefore = gc->Data().Text();
    // Drops the events of the good lookup, and the request count is taken after it, so what
    // follows measures the failing lookup alone.
    rec.Reset();
    const std::size_t requestsBefore = server.RequestTargets().size();

    std::string where = Where();
    switch (c.target) {
      case Target::StandIn:
        break;
      case Target::ClosedPort:
        where = "127.0.0.1:" + std::to_string(closedPort);
        UseGoogle(*gc, "http://" + where, kKey);
        break;
      case Target::FullBacklog:
        where = "127.0.0.1:" + std::to_string(fullBacklog.Port());
        UseGoogle(*gc, "http://" + where, kKey);
        break;
      case Target::Ftp:
        // Keeps the running server's address and changes just the scheme, so a request sent in
        // spite of the scheme would show up in the request count.
        UseGoogle(*gc, "ftp://" + where, kKey);
        break;
      case Target::NoHost:
        UseGoogle(*gc, "http://", kKey);
        break;
    }
    // The limits are set after the good lookup, which therefore runs with the defaults and cannot
    // fail on a case's 200 or 300 ms.
    gc->Limits.TimeoutMs = c.timeoutMs;
    gc->Limits.ConnectTimeoutMs = c.connectTimeoutMs;
    gc->Limits.MaxBodyBytes = c.maxBody;
    gc->SetDireccion(rtl::DecodeUtf8(c.address));

    try {
      gc->Execute();
      ADD_FAILURE() << "no error raised";
      // With no error raised, the checks of the state after a failure mean nothing, so the next
      // case is taken.
      continue;
    } catch (const std::exception& e) {
      EXPECT_TRUE(IsKind(e, c.kind)) << "raised " << typeid(e).name();
      const std::string expected = Replace(c.message, "{where}", where);
      // The two conversion messages end in text from the variant library, so just the part up to
      // the source type is compared.
      if (c.messageIsPrefix) {
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
      } else {
        EXPECT_EQ(e.what(), expected);
      }
      EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
    }

    // Exactly one request for the running server means a failure is not retried and the 302 case
    // sends no second one. The other targets must send none.
    EXPECT_EQ(server.RequestTargets().size(),
              requestsBefore + (c.target == Target::StandIn ? 1 : 0));
    EXPECT_EQ(gc->GeoStatus(), c.status);
    EXPECT_EQ(gc->Count(), c.count);
    // Once the GET has succeeded, the new text replaces the old even though reading it fails, so
    // it can still be looked at. When the GET fails, the earlier text stays and AfterGetData does
    // not fire.
    if (c.gotData) {
      EXPECT_EQ(rec.events, (Lines{"BeforeProcess", "AfterGetData"}));
      ASSERT_TRUE(rec.data.has_value());
      EXPECT_EQ(gc->Data().Text(), *rec.data);
      EXPECT_NE(*rec.data, dataBefore);
    } else {
      EXPECT_EQ(rec.events, Lines{"BeforeProcess"});
      EXPECT_EQ(gc->Data().Text(), dataBefore);
    }
    // Only places read completely stay.
    if (c.count == 2) {
      // Index 0 is the place from the good lookup, so index 1 is the first place of the failing
      // answer; its second one was dropped.
      EXPECT_EQ(gc->GeoList()[1]->GeoFormatedAddr(), u"Primero");
    }
  }
  // The redirect was not followed.
  for (const std::string& t : server.RequestTargets())
    EXPECT_TRUE(t.starts_with("/maps/api/geocode/json?"));
}

}  // namespace
}  // namespace geotest
