// The reader's grammar, its lenient forms and the values it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/uVxJSON.h"
#include "rtl/FloatText.h"
#include "rtl/Utf8.h"
#include "tests/json/TextSupport.h"

namespace {

using namespace std::literals;
using jsontext::ReadBytes;
using jsontext::ReadDecoded;

// Rows written with the sv suffix keep their full length even with zero bytes inside; a plain
// literal is measured up to its first zero byte.
struct Case {
  std::string_view text;
  const char* expected;  // "none", or what the writer gives back
};

// Reads every row twice, straight from the bytes and from the decoded UTF-16 text, and holds both
// to one expected outcome. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
void ExpectOutcomes(const Case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ReadBytes(c.text), c.expected) << "bytes: " << c.text;
    EXPECT_EQ(ReadDecoded(c.text), c.expected) << "decoded: " << c.text;
  }
}

// Reading stops where the first value ends, so truex gives true and 1.5.3 gives 1.5. The sv suffix
// matters in the third row: without it the view would end before the first zero byte and hold just
// two blanks, which reads as none.
TEST(JsonReader, WholeTextAndTrailingText) {
  static constexpr Case kCases[] = {
      {""sv, "none"},
      {" \t\r\n"sv, "none"},
      {"\x01\x1f\x00 [1\x00]"sv, "[1]"},       // every unit up to U+0020 is a blank
      {"\xC3\xAF\xC2\xBB\xC2\xBF"sv, "none"},  // the mark read as three 8-bit characters
      {"\xC3\xAF\xC2\xBB\xC2\xBF [1]"sv, "[1]"},
      {"\xEF\xBB\xBF[1]"sv, "none"},  // a real byte-order mark is U+FEFF
      {"true false"sv, "true"},
      {"{}x"sv, "{}"},
      {"[1] [2]"sv, "[1]"},
      {"truex"sv, "true"},
      {"1.5.3"sv, "1.5"},
      {"\"a\"\"b\""sv, "\"a\""},
      {"True"sv, "none"},
      {"nul"sv, "none"},
      {"tru"sv, "none"},
      {"]"sv, "none"},
      {"\xFF"sv, "none"},
  };
  ExpectOutcomes(kCases, std::size(kCases));
}

// Commas may be missing, but a comma needs a value before it: [1,2,] passes while [,1] and [1,,2]
// fail. The colon of a pair is required. In [1-2] the minus sign cannot continue the number 1, so
// it starts a second one. In [1,]] the last bracket is trailing text.
TEST(JsonReader, ListsAndObjects) {
  static constexpr Case kCases[] = {
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"{}", "{}"},
      {"{ }", "{}"},
      {"[[]]", "[[]]"},
      {"[1 2]", "[1,2]"},  // commas are optional
      {"[1,2]", "[1,2]"},
      {"[1,2,]", "[1,2]"},  // one trailing comma
      {"[1,2 , ]", "[1,2]"},
      {"[truefalse]", "[true,false]"},  // the character after a word is not examined
      {"[nullnull]", "[null,null]"},
      {"[1-2]", "[1,-2]"},
      {"[\"a\"\"b\"]", "[\"a\",\"b\"]"},
      {"[[1][2]]", "[[1],[2]]"},
      {"[,1]", "none"},
      {"[1,,2]", "none"},
      {"[1,2", "none"},
      {"[1}", "none"},
      {"[1,]]", "[1]"},
      {"[tru]", "none"},
      {"[1.]", "none"},
      {"{\"a\" 1}", "none"},
      {"{a:1}", "none"},
      {"{1:2}", "none"},
      {"{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}"},
      {"{\"a\":1,}", "{\"a\":1}"},
      {"{\"a\" : [ ] , \"b\" : { } }", "{\"a\":[],\"b\":{}}"},
      {"{,}", "none"},
      {"{\"a\":1,,}", "none"},
      {"{\"a\":}", "none"},  // a pair's value cannot be left out
      {"{\"a\"}", "none"},
      {"{\"a\":1", "none"},
      {"{\"a\":", "none"},
      {"{\"a", "none"},
      {"[{\"a\":[{\"b\":null}]}]", "[{\"a\":[{\"b\":null}]}]"},
  };
  ExpectOutcomes(kCases, std::size(kCases));
}

// The expected texts come from the writer, which hides part of what was read: thirty digits come
// back rounded to 1.23456789012346E29 and -0 loses its sign. Precision and the sign of zero are
// therefore checked on the value itself in NumbersKeepExtendedPrecision.
TEST(JsonReader, Numbers) {
  static constexpr Case kCases[] = {
      {"+1", "1"},
      {"007", "7"},
      {"-007.50", "-7.5"},
      {"-0", "0"},
      {"1e2", "100"},
      {"1E+2", "100"},
      {"1.5e-3", "0.0015"},
      {"0.1", "0.1"},
      {"123456789012345678901234567890", "1.23456789012346E29"},
      {"1e400", "1E400"},  // well inside the extended range
      {"1e-400", "1E-400"},
      {"1e4932", "1E4932"},
      {"1e4933", "none"},  // beyond the extended range: the whole reading fails
      {"[1,1e99999]", "none"},
      {"-1e99999", "none"},
      {"1e-99999", "0"},  // below the range reads as zero
      {"1.", "none"},
      {".5", "none"},
      {"1e", "none"},
      {"1e+", "none"},
      {"-", "none"},
      {"+", "none"},
      {"1.e5", "none"},
      {"- 1", "none"},
      {"+-1", "none"},
      {"[-]", "none"},
      {"1e5x", "100000"},
      {"[00,01,-0]", "[0,1,0]"},
  };
  ExpectOutcomes(kCases, std::size(kCases));
}

// Numbers that stop short, with and without text after them: the same failure at the same
// place.
TEST(JsonReader, MalformedNumbersFailAlikeWhereverTheTextEnds) {
  // The last entry differs from the others: 0.12345678 is a complete number, and the list then
  // meets .9, which cannot start a value.
  for (const char* number :
       {"1.", "1.e5", "-", "-.5", "1.5e", "12.x", "1234567.e1", "0.12345678.9"}) {
    const std::string text = std::string("[") + number + "]";
    TvxParseError alone;
    TvxParseError padded;
    EXPECT_EQ(TvxJSON::ParseUtf8(text, &alone), nullptr) << number;
    // The forty blanks leave room behind the number, the case in which short numbers are read by
    // words. They come after the malformed place, so they must change neither offset nor message:
    // for 1. both readings point at offset 3, the bracket found where a digit was due.
    EXPECT_EQ(TvxJSON::ParseUtf8(text + std::string(40, ' '), &padded), nullptr) << number;
    EXPECT_EQ(padded.Offset, alone.Offset) << number;
    EXPECT_EQ(padded.Message, alone.Message) << number;
  }
}

TEST(JsonReader, Strings) {
  static constexpr Case kCases[] = {
      {"\"\"", "\"\""},
      {"\"a\nb\tc\"", "\"a\\nb\\tc\""},  // raw controls are taken unchanged
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"\"\\u00e9\"", "\"\xC3\xA9\""},
      {"\"\\u00E9\"", "\"\xC3\xA9\""},
      {"\"\\u0041\"", "\"A\""},
      {"\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""},  // an escaped pair is one character
      {"\"\\u41\"", "\"A\""},  // fewer than four digits where the content ends
      {"\"\\u4\"", "\"\\u0004\""},
      {"\"\\u\"", "none"},
      {"\"\\u12G4\"", "none"},
      {"[\"\\u12G4\",1]", "none"},
      {"\"\\u 123\"", "none"},
      {"\"a\\qb\"", "\"ab\""},  // an unknown escape goes with its backslash
      {"\"\\'\"", "\"'\""},
      {"\"\\/\"", "\"\\/\""},
      {"\"\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\\b\\f\\n\\r\\t\\\"\\\\\""},
      {"\"abc\\\"", "none"},  // ends in an escaped quotation mark: unterminated
      {"\"abc", "none"},
      {"\"a\\\\\"", "\"a\\\\\""},
      {"\"a\\\\\\\"b\"", "\"a\\\\\\\"b\""},
      {"\"\\\\u0041\"", "\"\\\\u0041\""},
      {"[\"a\\\"]\"]", "[\"a\\\"]\"]"},
      {"\"\\", "none"},
      {"\"\\\"", "none"},
      {"\"0123456789abcdef\\n0123456789abcdef\"", "\"0123456789abcdef\\n0123456789abcdef\""},
      {"{\"\\u0061\\u0062\":1}", "{\"ab\":1}"},
  };
  ExpectOutcomes(kCases, std::size(kCases));
}

TEST(JsonReader, BuildsValuesOfTheMatchingClasses) {
  const auto root = TvxJSON::ParseText(u"[1,\"s\",true,false,null,[],{}]");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->SelfType(), jsList);
  ASSERT_EQ(root->Count(), 7);
  const TvxJSONtypes expected[] = {jsNumber, jsString, jsBoolean, jsBoolean,
                                   jsNull,   jsList,   jsObject};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(root->Item(i)->SelfType(), expected[i]) << i;
  // Both words give the tag jsBoolean, so the tags above cannot tell true from false; AsBoolean
  // does.
  EXPECT_TRUE(static_cast<TvxJSONboolean*>(root->Item(2))->AsBoolean());
  EXPECT_FALSE(static_cast<TvxJSONboolean*>(root->Item(3))->AsBoolean());
  EXPECT_EQ(static_cast<TvxJSONstring*>(root->Item(1))->Text(), u"s");
}

// Values are compared with no tolerance, so a detour through double would show:
// 18446744073709551615 is 2^64 - 1 and needs 64 significant bits where a double has 53, and 1e400
// lies past the largest double, about 1.8e308.
TEST(JsonReader, NumbersKeepExtendedPrecision) {
  struct NumberCase {
    std::u16string_view text;
    long double value;
  };
  const NumberCase cases[] = {
      {u"0.1", 0.1L},
      {u"1e400", 1e400L},
      {u"1e-400", 1e-400L},
      {u"-12345678901234567890", -12345678901234567890.0L},
      {u"18446744073709551615", 18446744073709551615.0L},
  };
  for (const auto& c : cases) {
    const auto v = TvxJSON::ParseText(c.text);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->SelfType(), jsNumber);
    EXPECT_EQ(static_cast<TvxJSONnumber&>(*v).AsExtended(), c.value);
  }
  const auto negativeZero = TvxJSON::ParseUtf8("-0");
  ASSERT_NE(negativeZero, nullptr);
  // Minus zero equals plus zero, so the comparison alone would pass with the sign lost; signbit
  // proves that the minus survived.
  const long double z = static_cast<TvxJSONnumber&>(*negativeZero).AsExtended();
  EXPECT_EQ(z, 0.0L);
  EXPECT_TRUE(std::signbit(z));
}

// Contents are compared as UTF-16 units because a lone surrogate has no UTF-8 form that could
// stand in an outcome table.
TEST(JsonReader, EscapedSurrogatesGoInAsTheyAre) {
  struct StringCase {
    std::u16string_view text;
    std::u16string_view content;
  };
  // In the last row the backslash takes D83D, the first half of the pair, and leaves DE00 alone. A
  // hex escape in a literal runs on while hex digits follow, so the x after \xD800 also ends it; a
  // letter such as a would be swallowed.
  const StringCase cases[] = {
      {u"\"\\uD800x\"", u"\xD800x"},
      {u"\"\\uDC00\\uD800\"", u"\xDC00\xD800"},
      {u"\"\xD800\"", u"\xD800"},          // raw unpaired units too
      {u"\"\\\xD83D\xDE00\"", u"\xDE00"},  // a backslash takes one unit
  };
  for (const auto& c : cases) {
    const auto v = TvxJSON::ParseText(c.text);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->SelfType(), jsString);
    EXPECT_EQ(static_cast<TvxJSONstring&>(*v).Text(), c.content);
  }
}

TEST(JsonReader, ObjectsIndexTheFirstPairOfEachName) {
  // The pairs stand at positions 0 to 4: b, a, a, c and the empty name. A look-up of a gives 1,
  // the earlier pair, and the a inside c belongs to that object's own index.
  const auto v = TvxJSON::ParseUtf8(R"({"b":1,"a":2,"a":3,"c":{"a":4},"":5})");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->SelfType(), jsObject);
  auto& object = static_cast<TvxJSONobject&>(*v);
  EXPECT_TRUE(object.UseHash());
  ASSERT_EQ(object.Count(), 5);
  EXPECT_EQ(object.IndexOfName(u"b"), 0);
  EXPECT_EQ(object.IndexOfName(u"a"), 1);
  EXPECT_EQ(object.IndexOfName(u"c"), 3);
  EXPECT_EQ(object.IndexOfName(u""), 4);
  EXPECT_EQ(object.IndexOfName(u"A"), -1);
  EXPECT_EQ(object.HashTable().IndexOf(u"a"), 1);
  EXPECT_EQ(static_cast<TvxJSONnumber*>(object.OldGetField(u"a"))->AsExtended(), 2.0L);
  // The later pair of a repeated name is still there, in text order.
  auto* second = static_cast<TvxJSONobjectmethod*>(object.Item(2));
  EXPECT_EQ(second->Name(), u"a");
  EXPECT_EQ(static_cast<TvxJSONnumber*>(second->ObjValue())->AsExtended(), 3.0L);
  auto* inner = static_cast<TvxJSONobject*>(object.OldGetField(u"c"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->IndexOfName(u"a"), 0);
}

// Pairs that bear the same name in the text share its storage; each must still behave as a
// pair of its own.
TEST(JsonReader, PairsWithTheSameNameStayApart) {
  for (int form = 0; form < 2; ++form) {
    const char* text = R"([{"name":1,"name":2,"\u006eame":3},{"name":4,"":5,"\q":6}])";
    auto v = form == 0 ? TvxJSON::ParseUtf8(text) : TvxJSON::ParseText(rtl::DecodeUtf8(text));
    ASSERT_NE(v, nullptr);
    auto* first = static_cast<TvxJSONobject*>(v->Item(0));
    auto* second = static_cast<TvxJSONobject*>(v->Item(1));
    ASSERT_EQ(first->Count(), 3);
    EXPECT_EQ(first->NameAt(2), u"name") << "an escaped name is the same name";
    EXPECT_EQ(first->IndexOfName(u"name"), 0);
    EXPECT_EQ(second->NameAt(2), u"") << "escapes that give nothing give the empty name";
    EXPECT_EQ(second->IndexOfName(u""), 1);

    // Renaming pair 0 must touch neither pair 1 of the same object nor pair 0 of the other. The
    // index has to follow too: name was found at 0 and is now found at 1.
    first->SetNameAt(0, u"other");
    EXPECT_EQ(first->NameAt(0), u"other");
    EXPECT_EQ(first->NameAt(1), u"name");
    EXPECT_EQ(second->NameAt(0), u"name");
    EXPECT_EQ(first->IndexOfName(u"name"), 1);

    // Freeing the object whose pairs shared the name leaves the other object's names intact.
    EXPECT_EQ(v->SetItem(0, nullptr), nullptr);
    // The pointer first refers to a freed object from here on and must not be used; second is
    // still owned by the list at position 1.
    EXPECT_EQ(second->NameAt(0), u"name");
    EXPECT_EQ(second->IndexOfName(u"name"), 0);
  }
}

// More distinct names than a reading shares, each found again.
TEST(JsonReader, ManyDistinctNames) {
  std::string text = "{";
  for (int i = 0; i < 2000; ++i) {
    // With i % 1500 the pairs 1500 to 1999 repeat the names n0 to n499. The last pair leaves its
    // comma before the brace, which the reader accepts.
    text += "\"n" + std::to_string(i % 1500) + "\":" + std::to_string(i) + ",";
  }
  text += "}";
  const auto v = TvxJSON::ParseUtf8(text);
  ASSERT_NE(v, nullptr);
  const auto& o = static_cast<const TvxJSONobject&>(*v);
  ASSERT_EQ(o.Count(), 2000);
  for (int i = 0; i < 2000; ++i) {
    const WideString name = u"n" + rtl::DecodeUtf8(std::to_string(i % 1500));
    ASSERT_EQ(o.NameAt(i), name);
    // A name is found at its first pair: for i = 1700 the name is n200 and the position 200.
    ASSERT_EQ(o.IndexOfName(name), i % 1500);
  }
}

// The reader converts common numbers itself; every form must give exactly what the exact
// conversion gives, on the edges of that shortcut and beyond them.
TEST(JsonReader, NumbersMatchTheExactConversion) {
  // 5^27 fits in 64 bits and 5^28 does not, so 1e27 is the largest power of ten that the extended
  // format holds exactly; rows lie on both sides of it. Others sit around 2^64, around eight
  // digits before or after the point, and near the ends of the double and extended ranges.
  std::vector<std::string> numbers = {"0",
                                      "-0",
                                      "+0",
                                      "000",
                                      "0.000",
                                      "-0.0e5",
                                      "1",
                                      "-1",
                                      "+7",
                                      "007",
                                      "0.1",
                                      "-65.613616999999977",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "9999999999999999999",
                                      "18446744073709551616",
                                      "0.0000000000000000001234567890123456789",
                                      "1.5e-3",
                                      "1E+2",
                                      "1e27",
                                      "1e28",
                                      "1e-27",
                                      "1e-28",
                                      "123456789e-27",
                                      "123456789e-28",
                                      "1.7976931348623157e308",
                                      "4.9e-324",
                                      "1e0001",
                                      "1e00001",
                                      "2e-4950",
                                      "1.18973149535723176502e4932",
                                      "100000000000000000000000000000",
                                      "0.30000000000000004",
                                      "3.141592653589793238462643383279",
                                      "1.00000000000000000000",
                                      "1234567",
                                      "12345678",
                                      "-1234567.1234567812345678",
                                      "123.1234567812345678",
                                      "1234.1234567812345678",
                                      "0.12345678123456789",
                                      "0.99999999",
                                      "-0.5",
                                      "5e1",
                                      "2.5E-1",
                                      "0.288230376151711743",
                                      "2.88230376151711744",
                                      "1844674.4073709551621"};  // 2^64 + 5 in 20 digits
  std::mt19937_64 rng(3);
  for (int i = 0; i < 3000; ++i) {
    std::string t = (rng() % 2 != 0) ? "-" : "";
    t += std::to_string(rng() % 1000000);
    // Shifting a 64-bit value by 0 to 63 bits varies the length of the fraction, from one digit up
    // to twenty.
    if (rng() % 2 != 0) t += "." + std::to_string(rng() >> (rng() % 64));
    // The exponent runs from -40 to 39. The cast to int comes before the subtraction, which in
    // unsigned arithmetic would wrap for remainders below 40.
    if (rng() % 3 == 0) t += "e" + std::to_string(static_cast<int>(rng() % 80) - 40);
    numbers.push_back(t);
  }
  for (const std::string& text : numbers) {
    long double expected = 0;
    ASSERT_TRUE(rtl::DecimalToExtended(text.data(), text.data() + text.size(), expected)) << text;
    // UTF-8 with room after the number reads short numbers by words.
    for (int form = 0; form < 3; ++form) {
      const std::string list = "[" + text + "]" + (form == 2 ? std::string(40, ' ') : "");
      const auto v =
          form == 1 ? TvxJSON::ParseText(rtl::DecodeUtf8(list)) : TvxJSON::ParseUtf8(list);
      ASSERT_NE(v, nullptr) << text;
      // The cast gives null for a value of another class, so the next check also proves that a
      // number was built.
      const auto* n = dynamic_cast<const TvxJSONnumber*>(v->Item(0));
      ASSERT_NE(n, nullptr) << text;
      const long double got = n->AsExtended();
      EXPECT_EQ(got, expected) << text;
      // Needed for -0 and -0.0e5, which compare equal to a zero of either sign.
      EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
    }
  }
}

}  // namespace
