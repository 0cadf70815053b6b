#pragma once
// How long an exchange with a service may take, how large its answer may be and when the
// caller wants it to stop. The defaults are named so that tests and the stand-in service can
// speak of them.
#include <cstddef>
#include <functional>

namespace geocode {

struct HttpLimits {
  static constexpr long kDefaultConnectTimeoutMs = 15000;
  static constexpr long kDefaultTimeoutMs = 60000;
  static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;
  // Of an answer's header, all its lines together; libcurl refuses a single longer line itself.
  static constexpr std::size_t kMaxHeaderBytes = std::size_t{100} << 10;

  long ConnectTimeoutMs = kDefaultConnectTimeoutMs;  // connecting, TLS handshake included
  long TimeoutMs = kDefaultTimeoutMs;                // the whole request
  std::size_t MaxBodyBytes = kDefaultMaxBodyBytes;   // of a 2xx answer's body
  // Asked while a request is under way (at least about once a second, and at once when a signal
  // arrives); true ends it (Ctrl+C). Empty: never.
  std::function<bool()> Interrupted;
};

}  // namespace geocode
