#pragma once
// A socket to the stand-in with one GET sent by hand, for what an HTTP client would hide: the
// raw bytes of the answer, a connection left open, the header lines sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/Loopback.h"

namespace geotest {

class RawRequest {
 public:
  // headers: extra header lines, each ended by CR LF.
  RawRequest(uint16_t port, const std::string& target, const std::string& headers = {})
      : fFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in addr = loopback::Address(port);
    EXPECT_EQ(::connect(fFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                            "Connection: close\r\n\r\n";
    EXPECT_EQ(::send(fFd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  }
  ~RawRequest() { ::close(fFd); }
  RawRequest(const RawRequest&) = delete;
  RawRequest& operator=(const RawRequest&) = delete;

  // What one read gives (blocks until something arrives or the server closes).
  std::string ReadSome() {
    char buf[4096];
    const ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  // Everything the server sends until it closes.
  std::string ReadAll() {
    std::string all;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
      if (n <= 0) return all;
      all.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fFd;
};

}  // namespace geotest
