#pragma once
// Outside text (service answers, status lines, addresses) made fit to print on a terminal or to
// show as one line. Characters are code points: a surrogate pair is never split.
#include <cstddef>
#include <string>
#include <string_view>

#include "rtl/UString.h"

namespace rtl {

// How long a message built from outside text may grow, in characters.
inline constexpr std::size_t kSafeMessageChars = 200;

// For messages: unsafe characters (IsUnsafeCharacter) become U+FFFD, so that no escape sequence
// reaches a terminal and nothing reorders what follows; text longer than maxChars keeps its first
// maxChars - 1 characters followed by "…". The result is maxChars long at most, and a second
// pass leaves it as it is.
UString SafeMessageText(UStringView text, std::size_t maxChars = kSafeMessageChars);
// The same over UTF-8 bytes, with bytes that are not UTF-8 also made U+FFFD. Only the start of a
// long text is decoded.
std::string SafeMessageText(std::string_view utf8, std::size_t maxChars = kSafeMessageChars);

// For printing whole lines of outside text at any length (an answer's JSON text): the unsafe
// characters become U+FFFD, except the tab, which is ordinary JSON white space.
UString PrintableLine(UStringView text);

// For one value of a key=value line: every unsafe character becomes one blank, so the value
// never spans lines.
UString OneLineText(UStringView text);
// The same over UTF-8 bytes, with bytes that are not UTF-8 made U+FFFD.
std::string OneLineText(std::string_view utf8);

// True for U+0000-U+001F, U+007F and U+0080-U+009F.
constexpr bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069): they reorder the text
// that follows them on screen, well past the outside text that holds them.
constexpr bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// What outside text may not bring to a terminal or a one-line view: the control characters, the
// bidirectional controls and the line and paragraph separators (U+2028, U+2029).
constexpr bool IsUnsafeCharacter(char32_t c) {
  return IsControlCharacter(c) || IsBidiControl(c) || c == 0x2028 || c == 0x2029;
}

}  // namespace rtl
