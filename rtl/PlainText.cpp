#include "rtl/PlainText.h"

#include <algorithm>

#include "rtl/Utf8.h"

namespace rtl {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';
constexpr char16_t kEllipsis = u'\u2026';

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

template <typename Map>
UString MapEach(UStringView text, Map map) {
  UString out(text);
  for (char16_t& c : out) c = map(c);
  return out;
}

}  // namespace

UString SafeMessageText(UStringView text, std::size_t maxChars) {
  if (maxChars == 0) return {};
  UString out;
  out.reserve(std::min(text.size(), maxChars + 1));
  std::size_t chars = 0;
  std::size_t cut = UString::npos;  // where the text stands at maxChars - 1 characters
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (chars == maxChars - 1 && cut == UString::npos) cut = out.size();
    if (chars == maxChars) {
      // One character too many: end with the ellipsis in place of the last one kept.
      out.resize(cut);
      if (maxChars > 0) out += kEllipsis;
      return out;
    }
    const char16_t c = text[i];
    out += IsUnsafeCharacter(c) ? kReplacement : c;
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out += text[++i];
    }
    ++chars;
  }
  return out;
}

std::string SafeMessageText(std::string_view utf8, std::size_t maxChars) {
  // No character takes more than 4 bytes, so this much holds more than maxChars characters
  // whenever the text goes on beyond it: the cut then falls inside what was decoded.
  const std::size_t enough = 4 * (maxChars + 1);
  const UString text = DecodeUtf8(utf8.substr(0, std::min(utf8.size(), enough)));
  return EncodeUtf8(SafeMessageText(text, maxChars));
}

UString PrintableLine(UStringView text) {
  return MapEach(text,
                 [](char16_t c) { return IsUnsafeCharacter(c) && c != u'\t' ? kReplacement : c; });
}

UString OneLineText(UStringView text) {
  return MapEach(text, [](char16_t c) { return IsUnsafeCharacter(c) ? u' ' : c; });
}

std::string OneLineText(std::string_view utf8) { return EncodeUtf8(OneLineText(DecodeUtf8(utf8))); }

}  // namespace rtl
