#pragma once
// A small GET-only HTTP client over libcurl: one request on a new easy handle, no redirects,
// http and https only, with time-outs and a cap on the body. Failures raise EHttpError (or
// EHttpStatusError for a non-2xx answer) whose messages name host and port but never the URL,
// which may hold a key.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace geocode {

// The bytes as one query value: A-Z a-z 0-9 - . _ ~ stay, a blank becomes "+", every other
// byte becomes %XX with upper-case hex digits.
std::string EncodeQueryValue(std::string_view bytes);

struct HttpLimits {
  long ConnectTimeoutMs = 15000;  // connecting, TLS handshake included
  long TimeoutMs = 60000;         // the whole request
  std::size_t MaxBodyBytes = 16u << 20;
};

class HttpClient {
 public:
  // Initialises libcurl for the process on first use (thread-safe) and makes a new easy handle.
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs baseUrl ("http[s]://host[:port][/prefix]") followed by target (path and query) and
  // returns the body of a 2xx answer. The body of any other answer is dropped unread.
  std::string Get(std::string_view baseUrl, std::string_view target, const HttpLimits& limits);

 private:
  struct HandleDeleter {
    void operator()(void* handle) const noexcept;
  };
  std::unique_ptr<void, HandleDeleter> fHandle;
};

}  // namespace geocode
