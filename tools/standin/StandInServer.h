#pragma once
// A stand-in for the geocoding service and the map script host on 127.0.0.1: recorded answers
// chosen by address, plus fault modes ("fault:404", "fault:silent", ...) that real services
// show only now and then, "drop:ADDRESS" for an answer after which the kept connection closes,
// and "many:N" for an answer of N generated places. Plain sockets, so that
// every fault can be produced byte for byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

class StandInServer {
 public:
  // Serves the recorded answers in fixtureDir and the static files in wwwDir on 127.0.0.1.
  StandInServer(std::string fixtureDir, std::string wwwDir);
  ~StandInServer();  // stops
  // 0 picks a free port; returns it; serves on its own thread(s)
  uint16_t Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const;
  std::string BaseUrl() const;                      // "http://127.0.0.1:PORT"
  std::vector<std::string> RequestTargets() const;  // raw request targets received, in order

  // What each request received carried besides its target, in order.
  struct Received {
    std::string Target;
    std::string UserAgent;  // empty when the request had none
    std::string Referer;
  };
  std::vector<Received> Requests() const;
  // The TCP connections accepted so far. A connection stays open for the next request (HTTP/1.1
  // keep-alive) unless the request asks otherwise or the answer is one of the fault modes.
  std::size_t Connections() const;

  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace standin
