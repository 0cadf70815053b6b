// Reading UTF-8 bytes directly gives the tree that reading the decoded text gives.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
  EXPECT_TRUE(static_cast<TvxJSONstring&>(*direct).Text() == content) << bytes;
  EXPECT_TRUE(static_cast<TvxJSONstring&>(*decoded).Text() == content) << bytes;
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
  };
  for (std::string_view in : inputs) EXPECT_EQ(ReadBytes(in), ReadDecoded(in)) << in;
}

TEST(JsonUtf8Reading, LongStringsOfMixedContent) {
  // Strings long enough for the word-at-a-time scans, with every special kind at every offset.
  const std::string_view specials[] = {"\\n"sv,  "\xC3\xA9"sv, "\xF0\x9F\x98\x80"sv, "\\\""sv,
                                       "\xFF"sv, "\\u00e9"sv,  "\\\xC3\xA9"sv};
  for (std::string_view special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text =
          "\"" + std::string(at, 'a') + std::string(special) + std::string(20 - at, 'b') + "\"";
      EXPECT_EQ(ReadBytes(text), ReadDecoded(text)) << text;
      EXPECT_NE(ReadBytes(text), "none") << text;
    }
  }
}

}  // namespace
