/*
 * Runs a small HTTP server on the loopback address that imitates geocoding and map services,
 * including their failures. One thread accepts clients and starts a thread for each, which
 * collects request heads, records them, chooses an answer by path and sends it. An address text
 * such as "fault:html" or "busy:2:Gran Via" selects special behaviour. Blocking waits also watch a
 * wake-up pipe, so Stop can end them: it writes one byte, joins the accept thread, then the
 * connection threads, and only then closes the descriptors they share.
 */
#include "tools/standin/StandInServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/standin/EngineRoutes.h"
#include "tools/standin/NominatimRoutes.h"
#include "tools/standin/RequestHead.h"
#include "tools/standin/RouteAnswer.h"

namespace standin {
namespace {

// Sole owner of a descriptor, closed on destruction; -1 stands for none. Moving leaves -1 behind,
// so a descriptor handed to another thread is not closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fFd(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fFd(std::exchange(o.fFd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fFd = std::exchange(o.fFd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fFd; }
  explicit operator bool() const { return fFd >= 0; }
  void Reset() {
    if (fFd >= 0) ::close(fFd);
    fFd = -1;
  }

 private:
  int fFd = -1;
};

// Per connection (each has its own thread): whether the request allows the connection to stay
// open after the answer, and whether the answer said so and was sent whole. Only plain answers
// (Respond) keep it; the fault modes close it as before.
thread_local bool tMayKeep = false;
// ServeOne clears this before each request, so an answer that bypasses Respond, or one cut short,
// ends the connection.
thread_local bool tKept = false;

// Takes its code from errno, so it belongs directly after the failed call.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Bounds what Serve collects while no blank line has come. It is tested before each read of up to
// 4096 bytes, so the buffer can pass it by less than one read.
constexpr std::size_t kMaxRequestHead = std::size_t{64} * 1024;
constexpr int kIdleMs = 30000;   // a client that sends no request in time is dropped
constexpr int kLingerMs = 2000;  // after an answer, how long to wait for the client to close
// Just over the 16 MiB the client accepts by default (the client's tests fail if it takes more).
constexpr std::size_t kBigBody = std::size_t{17} << 20;
constexpr std::size_t kEndlessCap = 8u << 20;  // "endless" still ends somewhere
constexpr int kEndlessPauseMs = 10;
constexpr std::size_t kLongStatusLine = std::size_t{90} * 1024;
constexpr std::size_t kTooManyBody = std::size_t{10} * 1024;
constexpr std::size_t kBigHeader = std::size_t{300} * 1024;

// The addresses with recorded answers; any other address gets zero_results.json.
const std::map<std::string, std::string, std::less<>>& Fixtures() {
  // Built once, on first use, and only read afterwards, so connection threads share it without a
  // lock. Keys match exactly, case included: "gran via" is not found here, unlike in the other
  // services' routes.
  static const std::map<std::string, std::string, std::less<>> kFixtures = {
      {"Plaza España", "plaza_espana.json"}, {"Gran Via", "gran_via.json"},
      {"Nowhere", "zero_results.json"},      {"denied", "denied.json"},
      {"comillas", "comillas.json"},         {"origen", "origen.json"},
  };
  return kFixtures;
}

// A file that cannot be opened gives an empty text with found set to false; an empty file gives
// the same text with found set to true.
std::string ReadFile(const std::string& path, bool& found) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  found = bytes.has_value();
  return std::move(bytes).value_or(std::string());
}

// Google's reverse lookup: a place near the Puerta del Sol, nothing anywhere else.
std::string ReverseFixture(const std::string& latlng) {
  double lat = 0;
  double lon = 0;
  const char* const end = latlng.data() + latlng.size();
  const auto r1 = std::from_chars(latlng.data(), end, lat);
  const bool comma = r1.ec == std::errc() && r1.ptr != end && *r1.ptr == ',';
  // Without a comma r2 is only a placeholder, as the next test returns before looking at it.
  // from_chars skips no blanks, so "40.4168,-3.7038" is read whole but "40.4168, -3.7038" counts
  // as malformed.
  const auto r2 = comma ? std::from_chars(r1.ptr + 1, end, lon) : r1;
  if (!comma || r2.ec != std::errc() || r2.ptr != end) return "fault_badlatlng.json";
  constexpr double kSolLat = 40.4168;
  constexpr double kSolLon = -3.7038;
  constexpr double kNear = 0.001;
  const bool nearSol = std::fabs(lat - kSolLat) <= kNear && std::fabs(lon - kSolLon) <= kNear;
  return nearSol ? "reverse_sol.json" : "zero_results.json";
}

// Frames data for chunked transfer, with the size in hexadecimal: "hello" becomes "5", CR LF,
// "hello", CR LF. Data must not be empty, because a chunk of size zero marks the end of the body.
std::string ChunkOf(std::string_view data) {
  std::ostringstream ss;
  ss << std::hex << data.size() << "\r\n" << data << "\r\n";
  return std::move(ss).str();
}

// Replaces CR LF, a lone CR and a lone LF each by one eol, so the result does not depend on how
// the fixture was saved. Skipping the LF of a pair keeps it from counting as two line ends.
std::string JsonWithLineEnds(std::string text, std::string_view eol) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += eol;
    } else if (text[i] == '\n') {
      out += eol;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One place whose texts hold bytes that are not UTF-8 (a Latin-1 "é" and a lone 0xFF).
constexpr std::string_view kBadUtf8Answer =
    "{\n"
    "   \"results\" : [\n"
    "      {\n"
    "         \"address_components\" : [\n"
    "            {\n"
    "               \"long_name\" : \"Caf\xE9 Central\",\n"
    "               \"short_name\" : \"Caf\xE9\",\n"
    "               \"types\" : [ \"establishment\" ]\n"
    "            }\n"
    "         ],\n"
    "         \"formatted_address\" : \"Caf\xE9 Central \xFF Madrid\",\n"
    "         \"geometry\" : {\n"
    "            \"location\" : {\n"
    "               \"lat\" : 40.4169,\n"
    "               \"lng\" : -3.7035\n"
    "            }\n"
    "         },\n"
    "         \"types\" : [ \"establishment\" ]\n"
    "      }\n"
    "   ],\n"
    "   \"status\" : \"OK\"\n"
    "}\n";

// A status line whose reason phrase is markup, as a misconfigured proxy sends it.
constexpr std::string_view kHtmlStatus =
    "403 <h1>Your key expired</h1><a href='http://127.0.0.1:9/renew'>renew</a>"
    "<img src='file:///etc/hostname'>";

// "many:N": N places (at most kMaxMany) along a line through Madrid, in the recorded answers'
// shape, so that a large answer needs no fixture file.
constexpr int kMaxMany = 5000;
// The first place lies at 40, -3.7 and the second at 40.0005, -3.6995. Even place 5000, at
// 42.4995, -1.2005, fits the stream's default six significant digits, so no two places are rounded
// together. With n = 0 the list is empty but the status is still "OK".
std::string ManyPlacesAnswer(int n) {
  std::ostringstream out;
  out << "{\n   \"results\" : [\n";
  for (int i = 0; i < n; ++i) {
    const double lat = 40.0 + i * 0.0005;
    const double lng = -3.7 + i * 0.0005;
    out << (i == 0 ? "" : ",\n") << "      {\n"
        << "         \"address_components\" : [],\n"
        << "         \"formatted_address\" : \"Lugar " << (i + 1) << ", Madrid, España\",\n"
        << "         \"geometry\" : { \"location\" : { \"lat\" : " << lat << ", \"lng\" : " << lng
        << " } },\n"
        << "         \"types\" : [ \"point_of_interest\" ]\n      }";
  }
  out << "\n   ],\n   \"status\" : \"OK\"\n}\n";
  return std::move(out).str();
}

constexpr std::string_view kHtmlPage =
    "<!DOCTYPE html>\n<html><head><title>Service unavailable</title></head>\n"
    "<body><h1>Service unavailable</h1><p>Try again later.</p></body></html>\n";

}  // namespace

// State shared by the accept thread, the connection threads and the owner's calls. The directories
// and the two route objects are set by the constructor and not replaced; counters are atomic, and
// the request log and the busy counts each have their own mutex.
struct StandInServer::Impl {
  std::string fixtureDir;
  std::string wwwDir;

  Fd listenFd;
  Fd wakeRead;  // becomes readable (and stays so) when the server stops
  Fd wakeWrite;
  std::atomic<uint16_t> port{0};
  std::atomic<std::size_t> accepted{0};  // TCP connections, since the server was made
  std::thread acceptThread;

  // Held by pointer in the list, so the address its thread uses for done stays valid while other
  // entries come and go. The thread sets done as its last step, after which a join hardly waits.
  struct Conn {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<std::unique_ptr<Conn>> conns;  // touched by the accept thread, then by Stop

  mutable std::mutex targetsMutex;
  std::vector<std::string> targets;
  // Filled together with targets under one lock, so equal positions in the two describe the same
  // request.
  std::vector<Received> requests;  // under targetsMutex

  std::unique_ptr<NominatimRoutes> nominatim;
  std::unique_ptr<EngineRoutes> engines;

  void AcceptLoop();
  void Reap(bool all);
  void Serve(Fd fd);
  // One request of the connection whose head is `head`; false when the connection is to close.
  bool ServeOne(Fd& fd, const std::string& head);

  // Waits until fd has the events or the server stops; false on stop, time-out or error.
  bool Wait(int fd, short events, int timeoutMs) const;
  bool SendAll(int fd, std::string_view data) const;
  void Respond(int fd, std::string_view status, std::string_view contentType, std::string_view body,
               std::string_view extraHeaders = {}) const;
  void FinishAndClose(Fd& fd) const;

  void ServeGeocode(Fd& fd, const std::string& address);
  void ServeFault(Fd& fd, std::string_view mode);
  void ServeFixture(Fd& fd, const std::string& file);
  void ServeBig(Fd& fd, bool chunked);
  void ServeEndless(Fd& fd);
  void ServeSilent(Fd& fd);
  void ServeBigHeader(Fd& fd, bool oneLine);
  void ServeMapScript(Fd& fd);
  void ServeRoute(Fd& fd, const RouteAnswer& answer);

  // "busy:N:ADDRESS": HTTP 429 with Retry-After: 3 the first N times, then ADDRESS's answer.
  std::mutex busyMutex;
  // Keyed by the whole address text, so "busy:2:Gran Via" and "busy:3:Gran Via" count separately.
  // Counts last as long as the server object, across Stop and Start.
  std::map<std::string, int, std::less<>> busyAsked;
  bool ServeBusy(Fd& fd, const std::string& address);
};

bool StandInServer::Impl::Wait(int fd, short events, int timeoutMs) const {
  // The pipe is polled beside fd because its byte is written once and not read: it stays readable
  // and so wakes every thread, however many are waiting.
  pollfd p[2] = {{fd, events, 0}, {wakeRead.Get(), POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, 2, timeoutMs);
    // A signal restarts the wait with the full time-out.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Stopping wins over ready data, so a busy client cannot hold a thread back.
    if (p[1].revents != 0) return false;
    // A hang-up or an error counts as ready: the caller's next send or recv then reports what
    // happened.
    return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// The time-out applies to each wait, not to the whole answer, so a slow client is kept as long as
// it takes some bytes within 30 seconds. False means that the answer may have gone out in part.
bool StandInServer::Impl::SendAll(int fd, std::string_view data) const {
  while (!data.empty()) {
    if (!Wait(fd, POLLOUT, kIdleMs)) return false;
    // MSG_NOSIGNAL turns a client that has gone into an error code; without it SIGPIPE would by
    // default end the process. MSG_DONTWAIT keeps the blocking in Wait, where a stop is noticed.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Content-Length is what lets a client find the end of the body on a connection that stays open.
// The extra headers are inserted as they are, so each must bring its own CR LF.
void StandInServer::Impl::Respond(int fd, std::string_view status, std::string_view contentType,
                                  std::string_view body, std::string_view extraHeaders) const {
  std::string head = "HTTP/1.1 ";
  head += status;
  head += "\r\n";
  if (!contentType.empty()) {
    head += "Content-Type: ";
    head += contentType;
    head += "\r\n";
  }
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += extraHeaders;
  const bool keep = tMayKeep;
  head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  // Set only after head and body went out whole; after a partial answer the client could not tell
  // where the next one starts.
  if (SendAll(fd, head) && SendAll(fd, body)) tKept = keep;
}

void StandInServer::Impl::FinishAndClose(Fd& fd) const {
  // Close only once the client has read everything: closing with unread input would reset
  // the connection and could cut the answer short.
  ::shutdown(fd.Get(), SHUT_WR);
  char buf[4096];
  // What arrives is thrown away. The loop ends when the client closes, on an error, on a stop, or
  // after 2 seconds of quiet, a time that starts again with each piece received.
  while (Wait(fd.Get(), POLLIN, kLingerMs)) {
    const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  fd.Reset();
}

void StandInServer::Impl::ServeFixture(Fd& fd, const std::string& file) {
  ServeRoute(fd, FixtureAnswer(fixtureDir, file));
}

// Sends a valid JSON object of exactly kBigBody bytes, 17 × 1,048,576 = 17,825,792, as a plain or
// a chunked body. The filler goes out in pieces of 64 KiB, so the body is never held in memory
// whole.
void StandInServer::Impl::ServeBig(Fd& fd, bool chunked) {
  const std::string prefix = "{\"results\" : [], \"status\" : \"OK\", \"padding\" : \"";
  const std::string suffix = "\"}\n";
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n";
  head += chunked ? std::string("Transfer-Encoding: chunked\r\n")
                  : "Content-Length: " + std::to_string(kBigBody) + "\r\n";
  head += "Connection: close\r\n\r\n";
  auto part = [&](std::string_view data) {
    if (!chunked) return SendAll(fd.Get(), data);
    const std::string chunk = ChunkOf(data);
    return SendAll(fd.Get(), chunk);
  };
  if (!SendAll(fd.Get(), head) || !part(prefix)) return;
  const std::string filler(std::size_t{64} * 1024, 'x');
  // Prefix and suffix are part of the announced length, so the filler covers only the rest.
  std::size_t left = kBigBody - prefix.size() - suffix.size();
  while (left > 0) {
    const std::size_t n = std::min(left, filler.size());
    if (!part(std::string_view(filler).substr(0, n))) return;
    left -= n;
  }
  // The closing zero chunk is sent only after a complete body; a client that sees the connection
  // end without it knows that the answer was cut.
  if (part(suffix) && chunked) SendAll(fd.Get(), "0\r\n\r\n");
}

// Trickles array elements in a chunked body that is never finished: neither the JSON nor the chunk
// sequence gets its end, even when the cap is reached.
void StandInServer::Impl::ServeEndless(Fd& fd) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  if (!SendAll(fd.Get(), head) || !SendAll(fd.Get(), ChunkOf("{\"results\" : [ "))) return;
  const std::string chunk = ChunkOf("0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ");
  for (std::size_t sent = 0; sent < kEndlessCap; sent += chunk.size()) {
    pollfd p{wakeRead.Get(), POLLIN, 0};
    // The poll doubles as the pause between chunks: 0 means that the time ran out and nobody is
    // stopping the server.
    if (::poll(&p, 1, kEndlessPauseMs) != 0) return;  // stopping
    if (!SendAll(fd.Get(), chunk)) return;            // the client went away
  }
}

void StandInServer::Impl::ServeSilent(Fd& fd) {
  char buf[4096];
  // Without a time-out the thread stays until the client closes, the connection fails or the
  // server stops. Reading is needed to notice the close; the bytes are dropped.
  while (Wait(fd.Get(), POLLIN, -1)) {
    const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

// A 200 whose header is kBigHeader bytes: one line of it, or lines of a KiB each.
void StandInServer::Impl::ServeBigHeader(Fd& fd, bool oneLine) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n";
  const std::size_t line = oneLine ? kBigHeader : 1024;
  for (std::size_t n = 0; head.size() < kBigHeader; ++n) {
    const std::string name = "X-Padding-" + std::to_string(n) + ": ";
    // Name, filler and CR LF add up to exactly `line` bytes: "X-Padding-0: " has 13, so a line of
    // 1024 gets 1009 filler characters. The number in the name keeps the fields distinct.
    head += name + std::string(line - name.size() - 2, 'x') + "\r\n";
  }
  head += "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  SendAll(fd.Get(), head);
}

// Modes that go through Respond may leave the connection open. Those that write their own head
// announce "Connection: close" or, like silent, send nothing; tKept then stays false and the
// connection ends after them.
void StandInServer::Impl::ServeFault(Fd& fd, std::string_view mode) {
  const int f = fd.Get();
  if (mode == "404") {
    Respond(f, "404 Not Found", "text/plain; charset=UTF-8", "not found\n");
  } else if (mode == "500") {
    Respond(f, "500 Internal Server Error", "application/json; charset=UTF-8",
            "{\n   \"error_message\" : \"internal error\",\n   \"results\" : [],\n"
            "   \"status\" : \"UNKNOWN_ERROR\"\n}\n");
  } else if (mode == "302") {
    // No route serves /moved, so a client that follows the redirect gets a 404 and leaves a second
    // entry in the request log.
    Respond(f, "302 Found", "text/plain; charset=UTF-8", "moved\n", "Location: /moved\r\n");
  } else if (mode == "htmlstatus") {
    Respond(f, kHtmlStatus, "text/html; charset=UTF-8", kHtmlPage);
  } else if (mode == "html") {
    Respond(f, "200 OK", "text/html; charset=UTF-8", kHtmlPage);
  } else if (mode == "empty") {
    Respond(f, "200 OK", "application/json; charset=UTF-8", "");
  } else if (mode == "lf" || mode == "cr") {
    bool found = false;
    const std::string text = ReadFile(fixtureDir + "/plaza_espana.json", found);
    Respond(f, "200 OK", "application/json; charset=UTF-8",
            JsonWithLineEnds(text, mode == "lf" ? "\n" : "\r"));
  } else if (mode == "badutf8") {
    Respond(f, "200 OK", "application/json; charset=UTF-8", kBadUtf8Answer);
  } else if (mode == "truncated") {
    bool found = false;
    const std::string text = ReadFile(fixtureDir + "/plaza_espana.json", found);
    // Announces 100 bytes more than the text has, so the connection closes while the client still
    // expects data.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
        "Content-Length: " +
        std::to_string(text.size() + 100) + "\r\nConnection: close\r\n\r\n";
    if (SendAll(f, head)) SendAll(f, text);
  } else if (mode == "endless") {
    ServeEndless(fd);
  } else if (mode == "silent") {
    ServeSilent(fd);
  } else if (mode == "bigheader" || mode == "manyheaders") {
    ServeBigHeader(fd, mode == "bigheader");
  } else if (mode == "big" || mode == "bigchunked") {
    ServeBig(fd, mode == "bigchunked");
  } else if (mode == "odd199" || mode == "odd2000") {
    // Status lines that libcurl cannot take as an answer.
    bool found = false;
    Respond(f, mode == "odd199" ? "199 Odd" : "2000 Odd", "application/json; charset=UTF-8",
            ReadFile(fixtureDir + "/zero_results.json", found));
  } else if (mode == "escstatus") {
    // A reason phrase that would recolour the terminal, retitle it and ring its bell.
    Respond(f,
            "403 \x1b]0;pwned\x07\x1b[31mKey expired\x1b[0m \xC2\x9B"
            "2J\x7F",
            "text/plain", "denied\n");
  } else if (mode == "rawesc") {
    // Control characters sent raw inside the JSON text, C0, C1 and DEL.
    Respond(f, "200 OK", "application/json; charset=UTF-8",
            "{\"results\" : [], \"status\" : \"ZERO_RESULTS\", \"note\" : \"\x1b[2J\x07\tend "
            "\xC2\x9B"
            "2J\x7F\"}\n");
  } else if (mode == "longstatus") {
    // Grows two bytes at a time from 19 bytes until it reaches 92,160, so it ends at 92,161 with
    // no character split.
    std::string reason = "403 Clave caducada ";
    while (reason.size() < kLongStatusLine) reason += "\xC3\xA9";  // "é", two bytes each
    Respond(f, reason, "text/plain", "denied\n");
  } else if (mode == "429" || mode == "429date") {
    // More body than a client keeps of an error answer.
    const std::string body = "{\"error_message\" : \"slow down\", \"padding\" : \"" +
                             std::string(kTooManyBody, 'x') + "\"}\n";
    // Retry-After may be a number of seconds or an HTTP date; the two modes send one form each.
    Respond(
        f, "429 Too Many Requests", "application/json; charset=UTF-8", body,
        mode == "429" ? "Retry-After: 120\r\n" : "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n");
  } else {
    // Answers with a broken shape live in fault_<mode>.json.
    bool plain = !mode.empty();
    // Only a to z and 0 to 9 may enter the file name, which keeps slashes and dots out of the
    // path. Mode "badlatlng" reads fault_badlatlng.json; a well-formed mode without a file gets
    // the 500 that names it.
    for (const char c : mode) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    ServeFixture(fd, plain ? "fault_" + std::string(mode) + ".json" : "zero_results.json");
  }
}

// Returns false, with nothing sent, when the text does not have the form busy:N:ADDRESS; the
// caller then goes on with it as an ordinary address. "busy:2:Gran Via" splits into the count "2"
// and the address "Gran Via".
bool StandInServer::Impl::ServeBusy(Fd& fd, const std::string& address) {
  constexpr std::string_view kBusy = "busy:";
  if (!std::string_view(address).starts_with(kBusy)) return false;
  const std::size_t colon = address.find(':', kBusy.size());
  const std::string count = address.substr(kBusy.size(), colon - kBusy.size());
  // At most three digits keeps N at 999 or below, so the stoi further down can neither fail nor
  // overflow.
  if (colon == std::string::npos || count.empty() || count.size() > 3 ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  int asked = 0;
  {
    // The lock must be gone before answering: the inner address may itself start with "busy:",
    // which comes back here through ServeGeocode and would block on the same mutex.
    const std::lock_guard<std::mutex> lock(busyMutex);
    asked = busyAsked[address]++;
  }
  // asked holds the count before this request, so N = 2 refuses the requests that see 0 and 1 and
  // answers the one that sees 2. N = 0 answers at once.
  if (asked < std::stoi(count)) {
    Respond(fd.Get(), "429 Too Many Requests", "application/json; charset=UTF-8",
            "{\"error_message\" : \"slow down\", \"results\" : [], "
            "\"status\" : \"OVER_QUERY_LIMIT\"}\n",
            "Retry-After: 3\r\n");
  } else {
    ServeGeocode(fd, address.substr(colon + 1));
  }
  return true;
}

// Prefixes are peeled from the front and can be nested: "busy:1:drop:Gran Via" refuses once, then
// answers and closes. Text without a known prefix is looked up among the recorded addresses.
void StandInServer::Impl::ServeGeocode(Fd& fd, const std::string& address) {
  if (ServeBusy(fd, address)) return;
  // "drop:ADDRESS": ADDRESS's answer, saying the connection stays open, which then closes, as
  // a server does with a connection it finds idle too long.
  constexpr std::string_view kDrop = "drop:";
  if (std::string_view(address).starts_with(kDrop)) {
    ServeGeocode(fd, address.substr(kDrop.size()));
    // Must come after the inner call, in which Respond sets tKept once the answer is out.
    tKept = false;
    return;
  }
  constexpr std::string_view kFault = "fault:";
  if (std::string_view(address).starts_with(kFault)) {
    ServeFault(fd, std::string_view(address).substr(kFault.size()));
    return;
  }
  constexpr std::string_view kMany = "many:";
  if (std::string_view(address).starts_with(kMany)) {
    int n = 0;
    for (const char c : std::string_view(address).substr(kMany.size())) {
      // "many:12" runs through 1 to 12. A character that is no digit, or a value already above
      // 5000, gives 5001, which then sticks, so n cannot overflow and "many:12x" ends as 5000
      // places.
      n = c >= '0' && c <= '9' && n <= kMaxMany ? n * 10 + (c - '0') : kMaxMany + 1;
    }
    Respond(fd.Get(), "200 OK", "application/json; charset=UTF-8",
            ManyPlacesAnswer(std::min(n, kMaxMany)));
    return;
  }
  const auto it = Fixtures().find(address);
  ServeFixture(fd, it != Fixtures().end() ? it->second : "zero_results.json");
}

void StandInServer::Impl::ServeMapScript(Fd& fd) {
  bool found = false;
  const std::string body = ReadFile(wwwDir + "/maps_api.js", found);
  if (found) {
    Respond(fd.Get(), "200 OK", "application/javascript; charset=UTF-8", body);
  } else {
    Respond(fd.Get(), "404 Not Found", "text/plain; charset=UTF-8", "not found\n");
  }
}

void StandInServer::Impl::ServeRoute(Fd& fd, const RouteAnswer& answer) {
  if (answer.Silent) {
    ServeSilent(fd);
  } else {
    Respond(fd.Get(), answer.Status, answer.ContentType, answer.Body, answer.ExtraHeaders);
  }
}

// Owns the connection and runs on its own thread. It gathers bytes up to a blank line and answers
// one request after another until ServeOne says to close. The early returns skip FinishAndClose,
// and fd's destructor closes the socket at once.
void StandInServer::Impl::Serve(Fd fd) {
  std::string received;  // what has come and is not yet answered
  char buf[4096];
  for (;;) {
    std::size_t end = 0;
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      // The 30 seconds also limit how long a kept connection may sit idle between two requests.
      if (received.size() > kMaxRequestHead || !Wait(fd.Get(), POLLIN, kIdleMs)) return;
      const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return;
      received.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = received.substr(0, end + 4);
    // Only the answered head is removed: bytes of a next request that arrived with it stay and are
    // handled in the next round.
    received.erase(0, end + 4);
    if (!ServeOne(fd, head)) break;
  }
  if (fd) FinishAndClose(fd);
}

bool StandInServer::Impl::ServeOne(Fd& fd, const std::string& head) {
  const std::string_view requestLine = std::string_view(head).substr(0, head.find("\r\n"));
  std::string connection = HeaderValue(head, "Connection");
  for (char& c : connection) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Staying open is the default only in HTTP/1.1; another version, or "Connection: close" in any
  // letter case, ends the connection after the answer.
  tMayKeep = requestLine.ends_with(" HTTP/1.1") && connection != "close";
  tKept = false;
  const std::size_t sp1 = requestLine.find(' ');
  // When there is no first blank, the search starts at npos and finds none either, so a single
  // test covers both.
  const std::size_t sp2 = requestLine.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) {
    tMayKeep = false;
    Respond(fd.Get(), "400 Bad Request", "text/plain; charset=UTF-8", "bad request\n");
    return false;
  }
  const std::string_view method = requestLine.substr(0, sp1);
  // A copy that outlives the dispatch below, because path and query are views into it.
  const std::string target(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  {
    // Logged before the answer goes out, so a client that has its answer can count on finding the
    // request in the log. Requests refused with 405 are logged too, malformed request lines are
    // not.
    const std::lock_guard<std::mutex> lock(targetsMutex);
    targets.push_back(target);
    requests.push_back({target, HeaderValue(head, "User-Agent"), HeaderValue(head, "Referer")});
  }

  const std::size_t q = target.find('?');
  const std::string_view path = std::string_view(target).substr(0, q);
  const std::string_view query =
      q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
  if (method != "GET") {
    Respond(fd.Get(), "405 Method Not Allowed", "text/plain; charset=UTF-8", "GET only\n",
            "Allow: GET\r\n");
  } else if (path == "/maps/api/geocode/json") {
    const std::optional<std::string> address = QueryParam(query, "address");
    const std::optional<std::string> latlng = QueryParam(query, "latlng");
    // An address wins when both parameters are there. An empty one still counts as present and
    // gets the answer for unknown addresses, not the error for a missing parameter.
    if (address) {
      ServeGeocode(fd, *address);
    } else if (latlng) {
      ServeFixture(fd, ReverseFixture(*latlng));
    } else {
      Respond(fd.Get(), "200 OK", "application/json; charset=UTF-8",
              "{\n   \"error_message\" : \"Invalid request. Missing the 'address' parameter.\",\n"
              "   \"results\" : [],\n   \"status\" : \"INVALID_REQUEST\"\n}\n");
    }
  } else if (path == "/maps/api/js") {
    ServeMapScript(fd);
  } else if (const std::optional<RouteAnswer> answer = nominatim->Route(path, query)) {
    ServeRoute(fd, *answer);
  } else if (const std::optional<RouteAnswer> engine = engines->Route(path, query)) {
    ServeRoute(fd, *engine);
  } else {
    Respond(fd.Get(), "404 Not Found", "text/plain; charset=UTF-8", "not found\n");
  }
  return tKept;
}

// Joins finished connection threads, or with all set every one of them. The latter blocks until
// each ends, so the wake-up byte must have been written first.
void StandInServer::Impl::Reap(bool all) {
  for (auto it = conns.begin(); it != conns.end();) {
    if (all || (*it)->done.load()) {
      (*it)->thread.join();
      it = conns.erase(it);
    } else {
      ++it;
    }
  }
}

void StandInServer::Impl::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
    // The time-out of one second lets Reap collect finished threads even when no new client comes.
    const int n = ::poll(p, 2, 1000);
    if (n < 0 && errno != EINTR) break;
    // Tested before accepting, so no new connection is taken once the server is stopping.
    if (p[1].revents != 0) break;
    if (n > 0 && (p[0].revents & POLLIN) != 0) {
      Fd client(::accept4(listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) {
        ++accepted;
        // A head and a body sent apart must not wait for the client's delayed acknowledgement
        // on a kept connection.
        const int on = 1;
        ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      if (!client) {
        // Out of descriptors or the like: give the system a moment instead of spinning.
        pollfd wake{wakeRead.Get(), POLLIN, 0};
        ::poll(&wake, 1, 50);
      } else {
        try {
          // The entry exists before its thread, so the thread has a place for its done flag. Reap
          // runs on this same thread and therefore cannot meet an entry whose thread is not yet
          // assigned.
          conns.push_back(std::make_unique<Conn>());
          Conn* c = conns.back().get();
          try {
            c->thread = std::thread([this, c, fd = std::move(client)]() mutable {
              try {
                Serve(std::move(fd));
              } catch (...) {
                // A connection that fails takes nothing else down.
              }
              c->done.store(true);
            });
          } catch (...) {
            // An entry without a running thread must not stay in the list, since joining it in
            // Reap would throw.
            conns.pop_back();
            throw;
          }
        } catch (const std::exception&) {
          // No thread for this client: it is dropped (its socket closes with `client`).
        }
      }
    }
    Reap(false);
  }
}

StandInServer::StandInServer(std::string fixtureDir, std::string wwwDir)
    : fImpl(std::make_unique<Impl>()) {
  fImpl->fixtureDir = std::move(fixtureDir);
  fImpl->wwwDir = std::move(wwwDir);
  // Reads the directory from Impl because the parameter has already been moved from.
  fImpl->nominatim = std::make_unique<NominatimRoutes>(fImpl->fixtureDir);
  fImpl->engines = std::make_unique<EngineRoutes>(fImpl->fixtureDir);
}

StandInServer::~StandInServer() { Stop(); }

// Port 0 lets the system choose a free port, and the returned value is the real one. Descriptors
// live in local variables until all steps have succeeded, so a failed step closes them and leaves
// the server stopped, ready for another try.
uint16_t StandInServer::Start(uint16_t port) {
  Impl& s = *fImpl;
  if (s.acceptThread.joinable()) throw std::logic_error("the stand-in server is already running");
  const std::string where = "127.0.0.1:" + std::to_string(port);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) ThrowErrno("cannot make the stand-in's wake-up pipe");
  Fd wakeRead(pipeFds[0]);
  Fd wakeWrite(pipeFds[1]);

  Fd listenFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listenFd) ThrowErrno("cannot make a socket for " + where);
  // Lets a fixed port be bound again while connections of an earlier run still linger in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(listenFd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ThrowErrno("cannot listen on " + where);
  }
  if (::listen(listenFd.Get(), 64) != 0) ThrowErrno("cannot listen on " + where);
  // Reads the address back, since with port 0 only the system knows the number.
  socklen_t len = sizeof addr;
  if (::getsockname(listenFd.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ThrowErrno("cannot read the port of " + where);
  }

  // The members must be in place before the thread starts, because AcceptLoop polls them at once.
  s.listenFd = std::move(listenFd);
  s.wakeRead = std::move(wakeRead);
  s.wakeWrite = std::move(wakeWrite);
  s.port = ntohs(addr.sin_port);
  s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
  return s.port;
}

// Does nothing when the server is not running, so the destructor may follow an explicit call.
// Afterwards the server can be started again; its log and counters carry on.
void StandInServer::Stop() {
  Impl& s = *fImpl;
  if (!s.acceptThread.joinable()) return;
  const char byte = 1;
  while (::write(s.wakeWrite.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
  // The accept thread goes first: once it has ended, nothing adds to conns and this thread may
  // walk the list without a lock.
  s.acceptThread.join();
  s.Reap(true);
  // Closed only after all threads are joined, since they poll the pipe until they end.
  s.listenFd.Reset();
  s.wakeRead.Reset();
  s.wakeWrite.Reset();
  s.port = 0;
}

// 0 while the server is not running, so BaseUrl is of use only between Start and Stop.
uint16_t StandInServer::Port() const { return fImpl->port; }

std::string StandInServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(Port()); }

// Returns a copy made under the lock, so the caller can go through it while connections add more.
std::vector<std::string> StandInServer::RequestTargets() const {
  const std::lock_guard<std::mutex> lock(fImpl->targetsMutex);
  return fImpl->targets;
}

// Counts connections, not requests: two requests on one kept connection raise it by one.
std::size_t StandInServer::Connections() const { return fImpl->accepted.load(); }

std::vector<StandInServer::Received> StandInServer::Requests() const {
  const std::lock_guard<std::mutex> lock(fImpl->targetsMutex);
  return fImpl->requests;
}

}  // namespace standin
