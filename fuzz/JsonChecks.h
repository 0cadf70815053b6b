#pragma once
// The checks the fuzz target applies to every input. The ordinary tests run the same checks on
// every file under fuzz/regressions/, so a crash found once stays covered.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace jsonfuzz {

// Writes the tree, reads the text back (as UTF-16 and as UTF-8) and checks that the trees read
// write the same text; the UTF-8 writer must give the UTF-16 writer's text, and the pretty form
// must read back into the same tree as the compact one. Empty when all holds, else what failed.
inline std::string CheckRewrite(const TvxJSONbase& tree, const std::string& how) {
  const WideString text = TvxJSON::GenerateText(&tree);
  const std::string utf8 = TvxJSON::GenerateUtf8(&tree);
  if (utf8 != rtl::EncodeUtf8(text)) return how + ": GenerateUtf8 differs from GenerateText";
  const WideString pretty = TvxJSON::GenerateText(&tree, 2);
  if (TvxJSON::GenerateUtf8(&tree, 2) != rtl::EncodeUtf8(pretty)) {
    return how + ": the pretty GenerateUtf8 differs from the pretty GenerateText";
  }
  const auto fromPretty = TvxJSON::ParseText(pretty);
  if (fromPretty == nullptr || TvxJSON::GenerateText(fromPretty.get()) != text) {
    return how + ": the pretty text reads back into another tree";
  }
  const auto again = TvxJSON::ParseText(text);
  if (again == nullptr) return how + ": the written text does not read back";
  if (TvxJSON::GenerateText(again.get()) != text) {
    return how + ": the written text reads back into a tree that writes differently";
  }
  const auto bytes = TvxJSON::ParseUtf8(rtl::EncodeUtf8(text));
  if (bytes == nullptr || TvxJSON::GenerateText(bytes.get()) != text) {
    return how + ": the written text reads back differently from UTF-8";
  }
  return {};
}

// The input as UTF-8 (read directly and after decoding, which must agree) and as 16-bit units
// in host order (an odd last byte is left out).
inline std::string CheckJsonInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto direct = TvxJSON::ParseUtf8(bytes);
  const auto decoded = TvxJSON::ParseText(rtl::DecodeUtf8(bytes));
  if ((direct == nullptr) != (decoded == nullptr)) {
    return direct == nullptr ? "UTF-8: only the decoded text reads"
                             : "UTF-8: only the bytes read directly";
  }
  if (direct != nullptr) {
    if (TvxJSON::GenerateText(direct.get()) != TvxJSON::GenerateText(decoded.get())) {
      return "UTF-8: the bytes and the decoded text read into different trees";
    }
    if (std::string why = CheckRewrite(*direct, "UTF-8"); !why.empty()) return why;
  }

  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
  if (const auto raw = TvxJSON::ParseText(units)) {
    if (std::string why = CheckRewrite(*raw, "UTF-16"); !why.empty()) return why;
  }
  return {};
}

}  // namespace jsonfuzz
