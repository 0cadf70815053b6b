#pragma once
// What one of the stand-in's routes answers, and the recorded answers it serves from files.
#include <optional>
#include <string>

namespace standin {

struct RouteAnswer {
  std::string Status = "200 OK";
  std::string ContentType;
  std::string Body;
  std::string ExtraHeaders;  // each field ended by CR LF
  bool Silent = false;       // hold the connection and never answer
};

// The bytes of the file at path; none when it cannot be opened.
std::optional<std::string> ReadFileBytes(const std::string& path);

// The recorded answer `file` in fixtureDir as JSON with `status`; a 500 that names the file
// when there is none, so that a missing fixture shows as such in a test's failure.
RouteAnswer FixtureAnswer(const std::string& fixtureDir, const std::string& file,
                          std::string status = "200 OK");

}  // namespace standin
