#pragma once
// A small GET-only HTTP client over libcurl: one easy handle whose connection is kept from one
// request to the next (keep-alive; a server that closes it is simply connected to again), no
// redirects, http and https only, with time-outs, caps on the header and the body, and a way
// for the caller to stop it. One client serves one thread at a time. Failures raise EHttpError (or
// EHttpStatusError for a non-2xx answer) whose kind says what failed and whose messages name host
// and port but never the URL, which may hold a key.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "geocode/http/HttpLimits.h"
#include "geocode/http/HttpRequest.h"

namespace geocode {

// The bytes as one query value: A-Z a-z 0-9 - . _ ~ stay, a blank becomes "+", every other
// byte becomes %XX with upper-case hex digits.
std::string EncodeQueryValue(std::string_view bytes);

// Raises EHttpError of kind kBadUrl when a request to baseUrl could never be sent: not an
// http:// or https:// URL, or one with a query or a fragment. Get() checks the same.
void CheckServiceUrl(std::string_view baseUrl);

// How much of a non-2xx answer's body EHttpStatusError keeps.
inline constexpr std::size_t kErrorBodyBytes = 4096;

class HttpClient {
 public:
  // Initialises libcurl for the process on first use (thread-safe) and makes a new easy handle,
  // which shares name look-ups and TLS sessions with the process's other clients.
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs request.BaseUrl ("http[s]://host[:port][/prefix]") followed by request.Target (path
  // and query) with the request's headers and returns the body of a 2xx answer. Any other
  // answer raises EHttpStatusError with the first kErrorBodyBytes of its body and its
  // Retry-After.
  std::string Get(const HttpRequest& request, const HttpLimits& limits);
  // The same without extra headers and with the program's own User-Agent.
  std::string Get(std::string_view baseUrl, std::string_view target, const HttpLimits& limits);

 private:
  struct HandleDeleter {
    void operator()(void* handle) const noexcept;
  };
  std::unique_ptr<void, HandleDeleter> fHandle;
  // The last base URL that passed the check, with its scheme and "host:port": a batch sends
  // every request to the same one, and parsing it each time cost more than the rest of the set-up.
  std::string fCheckedBaseUrl;
  std::string fScheme;
  std::string fWhere;
  // The User-Agent set on the handle; empty before the first request.
  std::string fUserAgent;
};

}  // namespace geocode
