/*
 * Loads recorded answers from disk and wraps them for sending. Each call reads the file anew, so a
 * changed fixture shows at the next request.
 */
#include "tools/standin/RouteAnswer.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace standin {

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // An empty file yields an empty string, which callers can tell from the no-value of a file that
  // does not open.
  ss << in.rdbuf();
  return std::move(ss).str();
}

RouteAnswer FixtureAnswer(const std::string& fixtureDir, const std::string& file,
                          std::string status) {
  RouteAnswer a;
  if (std::optional<std::string> body = ReadFileBytes(fixtureDir + "/" + file)) {
    a.Status = std::move(status);
    a.ContentType = "application/json; charset=UTF-8";
    a.Body = *std::move(body);
  } else {
    a.Status = "500 Internal Server Error";
    a.ContentType = "text/plain; charset=UTF-8";
    a.Body = "the stand-in has no fixture " + file + "\n";
  }
  return a;
}

}  // namespace standin
