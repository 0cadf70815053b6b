// libFuzzer target: every input goes through the reader (as UTF-8 and as UTF-16) and the writer,
// and what was written, in the fifteen-digit and the exact number forms, must read back into a
// tree that writes the same text.
#include <cstdio>
#include <cstdlib>

#include "fuzz/JsonChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string why = jsonfuzz::CheckJsonInput(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "fuzz_json: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
