// Reading UTF-8 bytes directly gives the tree that reading the decoded text gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json/uVxJSON.h"
#include "rtl/Utf8.h"
#include "tests/json/TextSupport.h"

namespace {

using namespace std::literals;
using jsontext::ReadBytes;
using jsontext::ReadDecoded;

// The string content of what the bytes read to, read directly and after decoding.
void ExpectContent(std::string_view bytes, std::u16string_view content) {
  const auto direct = TvxJSON::ParseUtf8(bytes);
  const auto decoded = TvxJSON::ParseText(rtl::DecodeUtf8(bytes));
  ASSERT_NE(direct, nullptr) << bytes;
  ASSERT_NE(decoded, nullptr) << bytes;
  ASSERT_EQ(direct->SelfType(), jsString);
  // Written before and after the text is asked for (a string may keep its bytes until then).
  EXPECT_EQ(jsontext::Outcome(direct.get()), jsontext::Outcome(decoded.get())) << bytes;
  EXPECT_TRUE(static_cast<TvxJSONstring&>(*direct).Text() == content) << bytes;
  EXPECT_TRUE(static_cast<TvxJSONstring&>(*decoded).Text() == content) << bytes;
  EXPECT_EQ(jsontext::Outcome(direct.get()), jsontext::Outcome(decoded.get())) << bytes;
}

TEST(JsonUtf8Reading, InvalidBytesInStringsBecomeReplacementCharacters) {
  struct Case {
    std::string_view bytes;
    std::u16string_view content;
  };
  const Case cases[] = {
      {"\"\xFF\""sv, u"\uFFFD"},
      {"\"\xC3\""sv, u"\uFFFD"},      // cut short by the closing quotation mark
      {"\"\xE2\x82\""sv, u"\uFFFD"},  // one maximal subpart
      {"\"\xE2\x82x\""sv, u"\uFFFDx"},
      {"\"\xF0\x9F\x98\x80\""sv, u"\U0001F600"},
      {"\"\xF0\x9F\x98\""sv, u"\uFFFD"},
      {"\"\xED\xA0\x80\""sv, u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\"\xC0\xAF\""sv, u"\uFFFD\uFFFD"},            // overlong
      {"\"\xE0\x80\xAF\""sv, u"\uFFFD\uFFFD\uFFFD"},
      {"\"\xF4\x90\x80\x80\""sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\"\x80\xBF\""sv, u"\uFFFD\uFFFD"},
      {"\"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z\""sv, u"a\u00E9\u4E2D\U0001F600z"},
      // A backslash drops the first UTF-16 unit of the character after it.
      {"\"\\\xC3\xA9x\""sv, u"x"},
      {"\"\\\xF0\x9F\x98\x80x\""sv, u"\xDE00x"},
      {"\"\\\xFFx\""sv, u"x"},
      {"\"\\\xE2\x82x\""sv, u"x"},
      {"\"\\\xF0\x9F\\\"\""sv, u"\""},
      {"\"\x80\\\"\""sv, u"\uFFFD\""},
      {"\"\\u00e9\xC3\xA9\""sv, u"\u00E9\u00E9"},
      {"\"\\u4\""sv, u"\x0004"},
  };
  for (const auto& c : cases) ExpectContent(c.bytes, c.content);
}

TEST(JsonUtf8Reading, BytesAndDecodedTextAgree) {
  // Each is read both ways; the outcomes must be equal (also when both are none).
  const std::string_view inputs[] = {
      "\xEF\xBB\xBF{}"sv,
      "\xEF\xBB\xBF"sv,
      "\xC3\xAF\xC2\xBB\xC2\xBF{}"sv,
      "\xC3\xAF\xC2\xBB\xC2\xBF"sv,
      "\xC3\xAF\xC2\xBB\xC2"sv,
      "\xC3\xAF\xC2\xBB{}"sv,
      "[1,\xFF]"sv,
      "1\xFF"sv,
      "[\"\\u\xC3\xA9\"]"sv,
      "[\"\\u4\xC3\xA9\"]"sv,
      "[\"\\u41\xC3\"]"sv,
      "{\"\xB9\":\"0\",}"sv,
      "[\"\\\xF0\x9F\x98\x80\"]"sv,
      "[\"abc\\\xE2\"]"sv,
      "\"\xE2\x82\xAC\xE2\x82\""sv,
      "\"\\\""sv,
      "[\"\xF0\"]"sv,
      "\"\\\xE2\x82\xAC\\\xE2\x82\xAC\""sv,
      // Positions around the eight-byte steps of the scans.
      "\"1234567\xC3\xA9\""sv,
      "\"12345678\xC3\xA9\\n\""sv,
      "\"1234567\\\"\xC3\xA9\"x\""sv,
      "\"123456\\\"\""sv,
      "\"1234567\\\"\""sv,
      "\"12345678\\\"\""sv,
      "       \t[1]"sv,
      "[1,       \"\xC3\xA9       \"  ]"sv,
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00[\x00]"sv,
      // Escapes in ASCII: kept as bytes while they give ASCII, else decoded from the start.
      "[\"http:\\/\\/a\\u0041\\u007F\\u0000\\n\\q\\'\\\"\"]"sv,
      "[\"ascii, then \\u0080\"]"sv,
      "[\"ascii, then \\u00\"]"sv,
      "[\"ascii, then \\u12G4\"]"sv,
      "[\"\\/\\/, then \xC3\xA9\"]"sv,
      "[\"\\/, then \\\xC3\xA9\"]"sv,
  };
  for (std::string_view in : inputs) EXPECT_EQ(ReadBytes(in), ReadDecoded(in)) << in;
}

TEST(JsonUtf8Reading, LongStringsOfMixedContent) {
  // Strings long enough for the scans of many bytes at once, with every special kind at every
  // offset, among plain letters and among letters beyond ASCII, kept in the value (up to 15 bytes)
  // and in a block of their own. Escapes that give more than ASCII are kept as UTF-8 too, but for
  // lone surrogates, which have no UTF-8 form.
  const std::string_view specials[] = {
      "\\n"sv, "\xC3\xA9"sv, "\xF0\x9F\x98\x80"sv, "\\\""sv, "\xFF"sv, "\\u00e9"sv, "\\\xC3\xA9"sv,
      "\x01"sv, "/"sv, "\xE4\xB8"sv, "\xED\xA0\x80"sv, "\\ud83d\\ude00"sv, "\\ud83d"sv,
      "\\ude00\\ud83d"sv, "\\u0000"sv, "\\u4e2d"sv, "\\ud83dx"sv,
      // Two-byte sequences broken or cut short.
      "\x80"sv, "\xD0"sv, "\xC1\x96"sv, "\xD0\xD0"sv};
  for (std::string_view special : specials) {
    for (std::string_view ground : {"a"sv, "\xD0\x96"sv}) {
      for (const std::size_t length : {std::size_t{7}, std::size_t{20}, std::size_t{40}}) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string text = "\"";
          for (std::size_t i = 0; i < length; ++i) text += i == at ? special : ground;
          text += "\"";
          EXPECT_EQ(ReadBytes(text), ReadDecoded(text)) << text;
          EXPECT_NE(ReadBytes(text), "none") << text;
          // The same as a name, and its value found by it.
          const std::string member = "{" + text + ":1}";
          EXPECT_EQ(ReadBytes(member), ReadDecoded(member)) << member;
          const auto object = TvxJSON::ParseUtf8(member);
          const auto decoded = TvxJSON::ParseText(rtl::DecodeUtf8(member));
          ASSERT_NE(object, nullptr) << member;
          ASSERT_NE(decoded, nullptr) << member;
          const WideString name = static_cast<TvxJSONobject&>(*decoded).NameAt(0);
          EXPECT_EQ(static_cast<TvxJSONobject&>(*object).getInt(name), 1) << member;
        }
      }
    }
  }
}

TEST(JsonUtf8Reading, StringsAroundTheirInlineLength) {
  // Up to 15 bytes sit in the value; every length around that, in ASCII, with escapes and with
  // characters beyond ASCII that straddle the limit.
  for (std::string_view ground : {"a"sv, "\\t"sv, "\xC3\xA9"sv, "\\u00e9"sv, "\xE4\xB8\xAD"sv}) {
    for (std::size_t count = 0; count <= 18; ++count) {
      std::string text = "[\"";
      for (std::size_t i = 0; i < count; ++i) text += ground;
      text += "\",\"x";
      for (std::size_t i = 0; i < count; ++i) text += ground;
      text += "\"]";
      EXPECT_EQ(ReadBytes(text), ReadDecoded(text)) << text;
      const auto tree = TvxJSON::ParseUtf8(text);
      const auto decoded = TvxJSON::ParseText(rtl::DecodeUtf8(text));
      ASSERT_NE(tree, nullptr) << text;
      ASSERT_NE(decoded, nullptr) << text;
      auto& list = static_cast<TvxJSONlist&>(*tree);
      auto& other = static_cast<TvxJSONlist&>(*decoded);
      EXPECT_TRUE(list.getString(0) == other.getString(0)) << text;
      EXPECT_TRUE(list.Item(1)->Value().ToString() == other.Item(1)->Value().ToString()) << text;
      // Written again once widened, and after a new text is set in place of the bytes.
      EXPECT_EQ(jsontext::Outcome(tree.get()), jsontext::Outcome(decoded.get())) << text;
      list.Item(0)->SetValue(rtl::Variant(u"\u00e9t\u00e9"));
      list.Item(1)->SetValue(rtl::Variant::Null());
      EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), "[\"\xC3\xA9t\xC3\xA9\",\"\"]");
    }
  }
}

TEST(JsonUtf8Reading, NamesKeptAsBytesAreFoundInUtf16Order) {
  // Names beyond ASCII are kept as UTF-8 but ordered and compared as UTF-16 units: U+1F600 (a
  // surrogate pair, D83D DE00) comes before U+FFFD there, though after it as a code point.
  const std::string text =
      "{\"\xEF\xBF\xBD\":1,\"\xF0\x9F\x98\x80\":2,\"\\u00e9\":3,\"e\":4,\"\xC3\xA9t\xC3\xA9\":5,"
      "\"a\\u0000b\":6,\"\xFF\":7,\"\\ud83d\":8,\"\\u4e2d\\u6587 name longer than sixteen\":9}";
  const auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  auto& object = static_cast<TvxJSONobject&>(*tree);
  const std::u16string_view names[] = {
      u"\uFFFD"sv, u"\U0001F600"sv,    u"\u00e9"sv,
      u"e"sv,      u"\u00e9t\u00e9"sv, u"a\0b"sv,
      u"\uFFFD"sv, u"\xD83D"sv,        u"\u4e2d\u6587 name longer than sixteen"sv};
  // Found before any name is widened, then after.
  auto& indexed = object;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(names); ++i) {
      const int expected = i == 6 ? 1 : static_cast<int>(i) + 1;  // the first U+FFFD
      EXPECT_EQ(indexed.getInt(names[i]), expected) << i;
      EXPECT_EQ(indexed.Member(rtl::Variant(WideString(names[i])))->Value().ToDouble(), expected)
          << i;
      EXPECT_EQ(indexed.IndexOfName(names[i]), expected - 1) << i;
      EXPECT_EQ(indexed.ValueAt(static_cast<int>(i))->Value().ToDouble(), expected) << i;
    }
    EXPECT_EQ(indexed.getInt(u"\U0001F601"), 0);
    EXPECT_EQ(indexed.IndexOfName(u"\u00e9t"), -1);
    EXPECT_EQ(indexed.IndexOfName(u"\u00e9t\u00e9t"), -1);
    // The index lists the names in UTF-16 order.
    std::vector<WideString> order;
    std::function<void(const TvxBalNode*)> walk = [&](const TvxBalNode* n) {
      if (n == indexed.HashTable().Sentinel()) return;
      walk(n->left);
      order.push_back(n->nm);
      walk(n->right);
    };
    walk(indexed.HashTable().Root());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.size(), std::size(names) - 1);  // U+FFFD twice
    // Widened now, then found the same way.
    for (int i = 0; i < indexed.Count(); ++i) {
      EXPECT_TRUE(static_cast<TvxJSONobjectmethod*>(indexed.Item(i))->Name() == names[i]) << i;
    }
  }
  EXPECT_EQ(ReadBytes(text), ReadDecoded(text));
}

}  // namespace

TEST(JsonUtf8Reading, ErrorsSayWhereAndWhy) {
  struct Case {
    std::string text;
    std::size_t offset, line, column;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, 1, 1, "the text holds no value"},
      {" \n ", 3, 2, 2, "the text holds no value"},
      {"[1,2", 4, 1, 5, "the list is not closed: \"]\" was expected"},
      {"{\"a\":1", 6, 1, 7, "the object is not closed: \"}\" was expected"},
      {"{\"a\" 1}", 5, 1, 6, "\":\" was expected after the member's name"},
      {"{\"a\":}", 5, 1, 6, "a value was expected after \":\""},
      {"{a:1}", 1, 1, 2, "a member's name (a quoted string) or \"}\" was expected"},
      {"[1,\n  tru]", 6, 2, 3, "\"true\" was expected"},
      {"[nul]", 1, 1, 2, "\"null\" was expected"},
      {"[1}", 2, 1, 3, "a value or \"]\" was expected"},
      {"x", 0, 1, 1, "a value was expected"},
      {"[\"abc", 1, 1, 2, "the string is not closed"},
      {"{\"ab", 1, 1, 2, "the name is not closed"},
      {"[\"\\u12G4\"]", 1, 1, 2, "the string holds a malformed \\u escape"},
      {"{\"\\u\":1}", 1, 1, 2, "the name holds a malformed \\u escape"},
      {"[1e99999]", 1, 1, 2, "the number is too large"},
      {"[1.]", 3, 1, 4, "the number is malformed: a digit was expected"},
      {"-", 1, 1, 2, "the number is malformed: a digit was expected"},
      // Offsets count bytes of the text as given, the mark and multi-byte characters included.
      {"\xC3\xAF\xC2\xBB\xC2\xBF[\"\xC3\xA9\",", 12, 1, 13,
       "the list is not closed: \"]\" was expected"},
  };
  for (const Case& c : cases) {
    TvxParseError error;
    EXPECT_EQ(TvxJSON::ParseUtf8(c.text, &error), nullptr) << c.text;
    EXPECT_EQ(error.Message, c.message) << c.text;
    EXPECT_EQ(error.Offset, c.offset) << c.text;
    EXPECT_EQ(error.Line, c.line) << c.text;
    EXPECT_EQ(error.Column, c.column) << c.text;
    EXPECT_EQ(TvxJSON::ParseUtf8(c.text), nullptr) << c.text;
  }
  // A text that reads leaves the error empty, also after a failed reading.
  TvxParseError error;
  ASSERT_EQ(TvxJSON::ParseUtf8("[", &error), nullptr);
  const auto tree = TvxJSON::ParseUtf8("[1] trailing", &error);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), "[1]");
  EXPECT_TRUE(error.Message.empty());
  EXPECT_EQ(error.Offset, 0u);
  EXPECT_NE(TvxJSON::ParseUtf8("[2]", nullptr), nullptr);
}
