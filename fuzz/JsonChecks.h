#pragma once
// The checks the fuzz target applies to every input. The ordinary tests run the same checks on
// every file under fuzz/regressions/, so a crash found once stays covered.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/uVxJSON.h"
#include "rtl/FloatText.h"
#include "rtl/Utf8.h"

namespace jsonfuzz {

// Every number of the tree, in both number forms of the writer, reads back: the exact form to
// the very value, the fifteen-digit form to a value at all (never beyond the range).
inline std::string CheckNumbers(const TvxJSONbase& tree, const std::string& how) {
  std::vector<const TvxJSONbase*> work{&tree};
  while (!work.empty()) {
    const TvxJSONbase* v = work.back();
    work.pop_back();
    if (v == nullptr) continue;
    if (const auto* pair = dynamic_cast<const TvxJSONobjectmethod*>(v)) {
      work.push_back(pair->ObjValue());
      continue;
    }
    for (int i = 0; i < v->Count(); ++i) work.push_back(v->Item(i));
    const auto* number = dynamic_cast<const TvxJSONnumber*>(v);
    if (number == nullptr) continue;
    const long double x = number->AsExtended();
    char text[rtl::kExactMax + rtl::kGeneral15Max];
    long double back;
    std::size_t n = rtl::FormatGeneral15(x, text);
    if (!rtl::DecimalToExtended(text, text + n, back)) {
      return how + ": the number " + std::string(text, n) + " does not read back";
    }
    n = rtl::FormatExact(x, text);
    if (n == 0 || !rtl::DecimalToExtended(text, text + n, back) ||
        std::memcmp(&back, &x, 10) != 0) {
      return how + ": the exact number " + std::string(text, n) + " reads back to another value";
    }
  }
  return {};
}

// Writing with exact numbers and reading back keeps every value: the text written again is the
// same, and so is its fifteen-digit form.
inline std::string CheckExactRewrite(const TvxJSONbase& tree, const std::string& how) {
  TvxWriteOptions exact;
  exact.ExactNumbers = true;
  const std::string text = TvxJSON::GenerateUtf8(&tree, exact);
  const auto again = TvxJSON::ParseUtf8(text);
  if (again == nullptr) return how + ": the exact text does not read back";
  if (TvxJSON::GenerateUtf8(again.get(), exact) != text) {
    return how + ": the exact text reads back into a tree that writes differently";
  }
  const std::string rounded = TvxJSON::GenerateUtf8(&tree);
  if (TvxJSON::GenerateUtf8(again.get()) != rounded) {
    return how + ": the exact text reads back into other values";
  }
  // Walking the tree through the interface makes an object for every value kept without one;
  // the tree writes as before.
  if (std::string why = CheckNumbers(tree, how); !why.empty()) return why;
  if (TvxJSON::GenerateUtf8(&tree, exact) != text || TvxJSON::GenerateUtf8(&tree) != rounded) {
    return how + ": the tree writes differently once its values are looked at";
  }
  return {};
}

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
  return CheckExactRewrite(tree, how);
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
