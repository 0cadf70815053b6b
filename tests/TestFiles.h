#pragma once
// The one way tests (and the benchmarks) read a whole file: its bytes, or an error naming it.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testfiles {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace testfiles
