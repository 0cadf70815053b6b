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

// For messages: control characters (U+0000-U+001F, U+007F, U+0080-U+009F) become U+FFFD, so
// that no escape sequence reaches a terminal; text longer than maxChars keeps its first
// maxChars - 1 characters followed by "…". The result is maxChars long at most, and a second
// pass leaves it as it is.
UString SafeMessageText(UStringView text, std::size_t maxChars = kSafeMessageChars);
// The same over UTF-8 bytes, with bytes that are not UTF-8 also made U+FFFD. Only the start of a
// long text is decoded.
std::string SafeMessageText(std::string_view utf8, std::size_t maxChars = kSafeMessageChars);

// For printing whole lines of outside text at any length (an answer's JSON text): the control
// characters above become U+FFFD, except the tab, which is ordinary JSON white space.
UString PrintableLine(UStringView text);

// For one value of a key=value line: every control character and the line and paragraph
// separators (U+2028, U+2029) become one blank, so the value never spans lines.
UString OneLineText(UStringView text);

// True for U+0000-U+001F, U+007F and U+0080-U+009F.
constexpr bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace rtl
