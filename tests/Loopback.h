#pragma once
// Sockets on 127.0.0.1 for the tests that play a server or a client by hand.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace loopback {

inline sockaddr_in Address(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A socket listening on a port the system picks, with room for `backlog` waiting connections;
// the port goes to `port`. The caller closes it.
inline int Listen(int backlog, uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Address(0);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  EXPECT_EQ(::listen(fd, backlog), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  port = ntohs(addr.sin_port);
  return fd;
}

// Answers every connection with the same bytes as soon as it is made, before reading anything,
// then waits for the client to close; counts the connections. Plain text for a client that
// expects TLS, for one.
class RawAnswerServer {
 public:
  explicit RawAnswerServer(std::string answer)
      : fAnswer(std::move(answer)), fListen(Listen(8, fPort)) {
    fThread = std::thread([this] {
      for (;;) {
        const int fd = ::accept(fListen, nullptr, nullptr);
        if (fd < 0) return;  // shut down
        ++fConnections;
        ::send(fd, fAnswer.data(), fAnswer.size(), MSG_NOSIGNAL);
        // Closing with the client's bytes unread would reset the connection under it.
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
      }
    });
  }
  ~RawAnswerServer() {
    ::shutdown(fListen, SHUT_RDWR);  // ends the wait in accept()
    fThread.join();
    ::close(fListen);
  }
  RawAnswerServer(const RawAnswerServer&) = delete;
  RawAnswerServer& operator=(const RawAnswerServer&) = delete;

  uint16_t Port() const { return fPort; }
  int Connections() const { return fConnections.load(); }

 private:
  std::string fAnswer;
  uint16_t fPort = 0;  // before fListen, which sets it
  int fListen;
  std::atomic<int> fConnections{0};
  std::thread fThread;
};

}  // namespace loopback
