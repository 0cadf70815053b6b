#pragma once
// Helpers of the reader and writer tests: an outcome is "none" or the text the writer gives
// back, as UTF-8, so tables of cases read plainly.
#include <memory>
#include <string>
#include <string_view>

#include "json/uVxJSON.h"
#include "rtl/Utf8.h"
#include "tests/TestFiles.h"

namespace jsontext {

// The UTF-8 writer must agree with the UTF-16 one; a difference shows in the outcome.
inline std::string Outcome(const TvxJSONbase* tree) {
  if (tree == nullptr) return "none";
  std::string text = rtl::EncodeUtf8(TvxJSON::GenerateText(tree));
  if (TvxJSON::GenerateUtf8(tree) != text) return "GenerateUtf8 differs: " + text;
  return text;
}

// UTF-8 bytes read directly.
inline std::string ReadBytes(std::string_view bytes) {
  return Outcome(TvxJSON::ParseUtf8(bytes).get());
}

// UTF-8 bytes decoded first, then read as text.
inline std::string ReadDecoded(std::string_view bytes) {
  return Outcome(TvxJSON::ParseText(rtl::DecodeUtf8(bytes)).get());
}

inline std::string FileBytes(const std::string& path) { return testfiles::ReadWholeFile(path); }

}  // namespace jsontext
