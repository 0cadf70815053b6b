// Outside text made safe for messages, for printing and for one summary value.
#include "rtl/PlainText.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/Utf8.h"

namespace {

using rtl::UString;

// Gives an empty text when n is 0. The count is in copies of s, so repeating an emoji n times
// makes 2n UTF-16 units.
UString Repeat(const UString& s, std::size_t n) {
  UString out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Skips low surrogates, so a pair counts once, through its high half. An unpaired low surrogate
// would count as nothing.
std::size_t CodePoints(const UString& s) {
  std::size_t n = 0;
  for (const char16_t c : s) n += (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 1;
  return n;
}

TEST(PlainTextTest, SafeMessageTextReplacesControlsAndCutsAtTwoHundred) {
  // One short of the limit, leaving a single place that either a last character or the ellipsis
  // can fill: 199 + "b" stays whole, 199 + "bc" becomes 199 + U+2026.
  const UString a199 = Repeat(u"a", 199);
  const struct {
    const char* what;
    // Holds its own length, so the case with an embedded NUL keeps its 10 units instead of ending
    // at the second.
    UString in;
    UString out;
  } cases[] = {
      {"plain", u"HTTP/1.1 404 Not Found", u"HTTP/1.1 404 Not Found"},
      {"colour and title", u"\x1b[31mred\x1b]0;title\x07", u"\uFFFD[31mred\uFFFD]0;title\uFFFD"},
      {"NUL, tab, LF, CR, DEL", UString(u"a\0b\tc\nd\re\x7F", 10),
       u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFD"},
      {"C1 controls", u"\u0080x\u0085y\u009B2J\u009F", u"\uFFFDx\uFFFDy\uFFFD2J\uFFFD"},
      {"not controls", u"\u00A0\u00E9\u200B\uFEFF\u2029x", u"\u00A0\u00E9\u200B\uFEFF\uFFFDx"},
      {"bidirectional controls, line and paragraph separators",
       u"\u2029\u2028a\u202Agnp."
       u"exe\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u2065\u202F\u2027",
       u"\uFFFD\uFFFDa\uFFFDgnp."
       u"exe\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u2065\u202F\u2027"},
      {"exactly 200", a199 + u"b", a199 + u"b"},
      {"201", a199 + u"bc", a199 + u"\u2026"},
      {"200 with a pair", a199 + u"\U0001F600", a199 + u"\U0001F600"},
      {"pair at the cut", Repeat(u"a", 198) + u"\U0001F600\U0001F600\U0001F600",
       Repeat(u"a", 198) + u"\U0001F600\u2026"},
      {"controls counted once", Repeat(u"\x1b", 300), Repeat(u"\uFFFD", 199) + u"\u2026"},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UString got = rtl::SafeMessageText(c.in);
    EXPECT_EQ(got, c.out);
    // The limit counts code points and includes the ellipsis. In "pair at the cut", 198 letters,
    // one emoji and the ellipsis make 200 code points but 201 units.
    EXPECT_LE(CodePoints(got), rtl::kSafeMessageChars);
    EXPECT_EQ(rtl::SafeMessageText(got), got);  // a second pass changes nothing
  }
}

TEST(PlainTextTest, SafeMessageTextOverUtf8CutsOnACharacterBoundary) {
  // A 90 KB status line of two-byte characters.
  std::string status = "HTTP/1.1 403 Clave caducada ";
  while (status.size() < 90 * 1024) status += "\xC3\xA9";
  const std::string cut = rtl::SafeMessageText(status);
  // The ASCII prefix is 28 characters long, so 171 two-byte characters follow before the ellipsis
  // takes the 200th place.
  const UString expected =
      u"HTTP/1.1 403 Clave caducada " + Repeat(u"\u00E9", 199 - 28) + u"\u2026";
  EXPECT_EQ(cut, rtl::EncodeUtf8(expected));

  // Bytes that are not UTF-8 come out as U+FFFD, and a C1 control is found in its two-byte form.
  // Literals are split after \x9B because a hex escape would otherwise swallow the digit 2.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"403 \x1b[31mKey\x07", "403 \xEF\xBF\xBD[31mKey\xEF\xBF\xBD"},
      {"C1 as UTF-8: \xC2\x9B"
       "2J",
       "C1 as UTF-8: \xEF\xBF\xBD"
       "2J"},
      {"not UTF-8: \xFF\xE9", "not UTF-8: \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82\xAC and \xF0\x9F\x98\x80", "\xE2\x82\xAC and \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::SafeMessageText(c.in), c.out) << c.in;

  // Four-byte characters: the decoded start must reach past the cut.
  std::string emoji;
  // Makes 1200 bytes, of which the result keeps 796 before the ellipsis. Decoding just the first
  // 200 bytes would yield 50 characters.
  for (int i = 0; i < 300; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(rtl::SafeMessageText(emoji), rtl::EncodeUtf8(Repeat(u"\U0001F600", 199) + u"\u2026"));
}

TEST(PlainTextTest, OneLineTextAndPrintableLine) {
  const struct {
    UString in;
    UString oneLine;
    // Unlike the one-line form, this keeps a tab and marks the other replaced characters with
    // U+FFFD instead of a space. Both replace one for one, so CR LF becomes two spaces or two
    // marks.
    UString printable;
  } cases[] = {
      {u"x\nResultado consulta=FAKE", u"x Resultado consulta=FAKE",
       u"x\uFFFDResultado consulta=FAKE"},
      {u"a\r\nb\rc", u"a  b c", u"a\uFFFD\uFFFDb\uFFFDc"},
      {u"\tcol\u2028line\u2029para\u0085nel", u" col line para nel",
       u"\tcol\uFFFDline\uFFFDpara\uFFFDnel"},
      {u"\u202Efdp.exe\u202C \u2066x\u2069", u" fdp.exe   x ",
       u"\uFFFDfdp.exe\uFFFD \uFFFDx\uFFFD"},
      {u"\x1b[2J\x7F", u" [2J ", u"\uFFFD[2J\uFFFD"},
      {u"Gran Vía, Madrid", u"Gran Vía, Madrid", u"Gran Vía, Madrid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::EncodeUtf8(c.in));
    EXPECT_EQ(rtl::OneLineText(c.in), c.oneLine);
    EXPECT_EQ(rtl::PrintableLine(c.in), c.printable);
  }
  // Long text stays whole in both.
  const UString longLine = Repeat(u"x", 5000);
  // The 200-character limit belongs to SafeMessageText; neither of these functions shortens its
  // input.
  EXPECT_EQ(rtl::OneLineText(longLine), longLine);
  EXPECT_EQ(rtl::PrintableLine(longLine), longLine);
}

}  // namespace
