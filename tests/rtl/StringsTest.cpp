/*
 * Checks a list of UTF-16 strings that can be joined with CR LF, split again at line breaks, or
 * written as quoted comma text. Two small helpers turn items into a list and a text into items, so
 * that a case fits on one line. The free functions LineText and DecodeLineText are then held to
 * the list's own results: the first must equal SetText followed by Text, the second must equal
 * LineText applied to the decoded bytes. A change to the splitting rules therefore has to be made
 * in the list and in the one-pass functions together. The tests share no state and can run in any
 * order.
 */
#include "rtl/Strings.h"

#include "rtl/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using rtl::TStrings;

// Takes the vector by value so that its strings can be moved into the list; their order is kept.
TStrings Of(std::vector<std::u16string> items) {
  TStrings list;
  for (auto& item : items) list.Add(std::move(item));
  return list;
}

// Returns the items by value, since the list they come from ends with this function.
std::vector<std::u16string> Split(std::u16string_view text) {
  TStrings list;
  list.SetText(text);
  return list.Items();
}

TEST(TStrings, AddCountAndAccess) {
  TStrings list;
  EXPECT_EQ(list.Count(), 0);
  // Add returns the index of the new item, which is the count before the call.
  EXPECT_EQ(list.Add(u"a"), 0);
  EXPECT_EQ(list.Add(u"b"), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], u"b");
  list[1] = u"c";
  EXPECT_EQ(list[1], u"c");
  // With two items, index 2 is the first one past the end; access there throws instead of growing
  // the list.
  EXPECT_THROW(list[2], std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// The last item gets its CR LF too. That is what tells a list with one empty item, "\r\n", from a
// list with no items, "".
TEST(TStrings, TextEndsEveryItemWithCrLf) {
  EXPECT_EQ(TStrings().Text(), u"");
  EXPECT_EQ(Of({u"a"}).Text(), u"a\r\n");
  EXPECT_EQ(Of({u"a", u"", u"b"}).Text(), u"a\r\n\r\nb\r\n");
  EXPECT_EQ(Of({u""}).Text(), u"\r\n");
}

TEST(TStrings, SetTextSplitsAtEachKindOfBreak) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(Split(u""), V{});
  EXPECT_EQ(Split(u"abc"), V{u"abc"});
  EXPECT_EQ(Split(u"a\r\nb"), (V{u"a", u"b"}));
  EXPECT_EQ(Split(u"a\nb"), (V{u"a", u"b"}));
  EXPECT_EQ(Split(u"a\rb"), (V{u"a", u"b"}));
  // CR LF is one break only in that order. LF followed by CR is two breaks, with an empty item
  // between them.
  EXPECT_EQ(Split(u"a\n\rb"), (V{u"a", u"", u"b"}));
  EXPECT_EQ(Split(u"a\r\rb"), (V{u"a", u"", u"b"}));
  EXPECT_EQ(Split(u"a\n\nb"), (V{u"a", u"", u"b"}));
  EXPECT_EQ(Split(u"a\r\n\r\nb"), (V{u"a", u"", u"b"}));
}

// A break ends the item before it and does not open another. So "a\r\n" has one item, while in
// "a\r\n\r\n" the second break ends an empty item of its own.
TEST(TStrings, SetTextAddsNoItemForAFinalBreak) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(Split(u"a\r\n"), V{u"a"});
  EXPECT_EQ(Split(u"a\n"), V{u"a"});
  EXPECT_EQ(Split(u"a\r"), V{u"a"});
  EXPECT_EQ(Split(u"\r\n"), V{u""});
  EXPECT_EQ(Split(u"a\r\n\r\n"), (V{u"a", u""}));
  EXPECT_EQ(Split(u"a\n\r"), (V{u"a", u""}));
  EXPECT_EQ(Split(u"\r\n\r\nx"), (V{u"", u"", u"x"}));
}

TEST(TStrings, SetTextStopsAtNul) {
  using V = std::vector<std::u16string>;
  // The NUL is added as a single character because a literal converted to a string would end
  // there.
  const std::u16string text = std::u16string(u"a\r\nb") + u'\0' + u"c\r\nd";
  EXPECT_EQ(Split(text), (V{u"a", u"b"}));
  EXPECT_EQ(Split(std::u16string(1, u'\0') + u"x"), V{});
  // The break before the NUL counts as a final one, so no empty item follows "a".
  EXPECT_EQ(Split(std::u16string(u"a\r\n") + u'\0'), V{u"a"});
}

TEST(TStrings, SetTextEmptiesTheListFirst) {
  TStrings list = Of({u"x", u"y"});
  list.SetText(u"z");
  EXPECT_EQ(list.Items(), std::vector<std::u16string>{u"z"});
  // An empty text also clears the list, rather than leaving the earlier items in place.
  list.SetText(u"");
  EXPECT_EQ(list.Count(), 0);
}

TEST(TStrings, TextRoundTrips) {
  // The round trip holds because no item contains a line break or a NUL; either would split or cut
  // the text on the way back. The empty item in the middle and the leading blanks must survive.
  const TStrings list = Of({u"Dirección buscada=Plaza España", u"", u"   Tipo=route"});
  TStrings back;
  back.SetText(list.Text());
  EXPECT_EQ(back, list);
}

// The one-pass form must agree with the list's split and join, including the odd breaks.
TEST(TStrings, LineTextIsTheSplitListsText) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length, so NULs inside the literals reach the functions. "a\0b\n"
  // must give "a\r\n", and "\r\r\n" holds two breaks and must give "\r\n\r\n".
  const std::u16string_view cases[] = {u""sv,        u"a"sv,
                                       u"a\n"sv,     u"\n"sv,
                                       u"\r\n"sv,    u"\n\r"sv,
                                       u"a\rb"sv,    u"a\r\n"sv,
                                       u"\r\r\n"sv,  u"a\n\nb\r\r"sv,
                                       u"x\r\n\n"sv, u"a\0b\n"sv,
                                       u"\0"sv,      u"[\n  {\"k\": \"v\"}\n]\n"sv};
  for (const std::u16string_view text : cases) {
    TStrings list;
    list.SetText(text);
    EXPECT_EQ(rtl::LineText(text), list.Text()) << testing::PrintToString(std::u16string(text));
  }
}

// Breaks next to invalid and multi-byte sequences, where a split in the bytes could go wrong.
TEST(TStrings, DecodeLineTextIsLineTextOfTheDecoding) {
  using namespace std::string_view_literals;
  // A break inside a sequence cuts it: C3, LF, A9 decodes to U+FFFD, a break and another U+FFFD. A
  // NUL after F0 9F 98 ends the text, leaving one U+FFFD and its CR LF.
  const std::string_view cases[] = {""sv,
                                    "plain"sv,
                                    "a\nb"sv,
                                    "a\r\nb\r"sv,
                                    "\n\r\r\n\n"sv,
                                    "Espa\xC3\xB1"
                                    "a\n"sv,
                                    "\xC3\n\xA9"sv,
                                    "\xE2\x82\r\xAC"sv,
                                    "\xF0\x9F\x98"
                                    "\0\x80"sv,
                                    "x\0y\nz"sv,
                                    "\xFF\xFE\r"sv,
                                    "[\n  {\"k\": \"\xE2\x82\xAC\"}\n]"sv};
  for (const std::string_view bytes : cases) {
    EXPECT_EQ(rtl::DecodeLineText(bytes), rtl::LineText(rtl::DecodeUtf8(bytes)))
        << testing::PrintToString(std::string(bytes));
  }
  // Longer texts are copied a word of eight bytes at a time: breaks on either side of a word's
  // edge, and a sequence cut by one.
  for (std::size_t size = 7; size <= 18; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string bytes(size, 'a');
      bytes[at] = '\n';
      // Overwrites two bytes with two, so the size stays as it was; the check keeps both inside
      // the text. For size 8 and at 3 the bytes end up as a a E2 LF C3 A9 a a.
      if (at + 2 < size) bytes.replace(at + 1, 2, "\xC3\xA9");
      // A lead byte just before the break is left without its continuation bytes and must become
      // U+FFFD without taking the break with it.
      if (at >= 1) bytes[at - 1] = '\xE2';
      EXPECT_EQ(rtl::DecodeLineText(bytes), rtl::LineText(rtl::DecodeUtf8(bytes)))
          << testing::PrintToString(bytes);
    }
  }
}

TEST(TStrings, CommaText) {
  EXPECT_EQ(TStrings().CommaText(), u"");
  // A single empty item is written as a pair of quotes, because an empty result already stands for
  // a list with no items.
  EXPECT_EQ(Of({u""}).CommaText(), u"\"\"");
  EXPECT_EQ(Of({u"north", u"east"}).CommaText(), u"north,east");
  EXPECT_EQ(Of({u"north east"}).CommaText(), u"\"north east\"");
  EXPECT_EQ(Of({u"a,b"}).CommaText(), u"\"a,b\"");
  EXPECT_EQ(Of({u"say \"hi\""}).CommaText(), u"\"say \"\"hi\"\"\"");
  // One quote becomes four: the inner one is doubled and the item is wrapped in two more.
  EXPECT_EQ(Of({u"\""}).CommaText(), u"\"\"\"\"");
  EXPECT_EQ(Of({u"tab\there"}).CommaText(), u"\"tab\there\"");
  EXPECT_EQ(Of({std::u16string(1, char16_t(0x0001))}).CommaText(),
            u"\"" + std::u16string(1, char16_t(0x0001)) + u"\"");
  // With several items the commas already show where an empty one stands, so it gets no quotes.
  EXPECT_EQ(Of({u"a", u"", u"b"}).CommaText(), u"a,,b");
  EXPECT_EQ(Of({u"", u""}).CommaText(), u",");
  EXPECT_EQ(Of({u"España", u"中"}).CommaText(), u"España,中");
  EXPECT_EQ(Of({u"a!b", u"x=y"}).CommaText(), u"a!b,x=y");  // U+0021 and above stand as they are
  EXPECT_EQ(Of({u"route", u"political, other"}).CommaText(), u"route,\"political, other\"");
  // NUL is not among the characters that ask for quotes.
  EXPECT_EQ(Of({std::u16string(1, u'\0')}).CommaText(), std::u16string(1, u'\0'));
}

}  // namespace
