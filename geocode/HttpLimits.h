#pragma once
// How long an exchange with a service may take and how large its answer may be. The defaults
// are named so that tests and the stand-in service can speak of them.
#include <cstddef>

namespace geocode {

struct HttpLimits {
  static constexpr long kDefaultConnectTimeoutMs = 15000;
  static constexpr long kDefaultTimeoutMs = 60000;
  static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;

  long ConnectTimeoutMs = kDefaultConnectTimeoutMs;  // connecting, TLS handshake included
  long TimeoutMs = kDefaultTimeoutMs;                // the whole request
  std::size_t MaxBodyBytes = kDefaultMaxBodyBytes;   // of a 2xx answer's body
};

}  // namespace geocode
