// The writer's options: exact numbers (the shortest text that reads back to the value kept),
// the solidus left as it is, the pretty form's indentation that stops growing, and writing in
// pieces through a sink.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/uVxJSON.h"
#include "tests/json/TextSupport.h"

namespace {

// With the default indent of 0 the text is compact, the form the expected strings below are
// written in.
TvxWriteOptions Exact(int indent = 0) {
  TvxWriteOptions o;
  o.ExactNumbers = true;
  o.Indent = indent;
  return o;
}

// Gives "none" for text that cannot be read, which no written tree can be mistaken for.
std::string ReadAndWrite(std::string_view text, const TvxWriteOptions& o) {
  const auto tree = TvxJSON::ParseUtf8(text);
  return tree == nullptr ? "none" : TvxJSON::GenerateUtf8(tree.get(), o);
}

// The numbers of a JSON text in the order written, as a reader using doubles reads them.
std::vector<double> DoublesOf(const std::string& text) {
  std::vector<double> numbers;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Strings are stepped over whole, names included, so digits inside them are not taken for
    // numbers.
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Steps over the character after a backslash, so an escaped quote does not end the string
        // early.
        if (text[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      double d = 0;
      const auto r = std::from_chars(text.data() + i, text.data() + text.size(), d);
      // Also catches a number outside the range of a double, such as 1e999, for which from_chars
      // reports an error.
      if (r.ec != std::errc()) {
        ADD_FAILURE() << "no double: " << text.substr(i, 30);
        return numbers;
      }
      numbers.push_back(d);
      i = static_cast<std::size_t>(r.ptr - text.data());
    } else {
      // Brackets, commas, spaces and the letters of true, false and null are passed one at a time;
      // none of them begins a number.
      ++i;
    }
  }
  return numbers;
}

// Options left at their defaults must give the same text as the call without options, and Indent
// the same as the plain indent argument. A null tree is written as an empty text, not as null.
TEST(JsonWriteOptions, DefaultsGiveTheClassicForms) {
  const auto tree = TvxJSON::ParseUtf8(R"({"a":[0.1,1e20,-0,"x/y"],"b":{"c":1.5e-7}})");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get(), TvxWriteOptions{}),
            TvxJSON::GenerateUtf8(tree.get()));
  TvxWriteOptions pretty;
  pretty.Indent = 3;
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get(), pretty), TvxJSON::GenerateUtf8(tree.get(), 3));
  EXPECT_EQ(TvxJSON::GenerateUtf8(nullptr, Exact()), "");
}

TEST(JsonWriteOptions, ExactNumbers) {
  struct Case {
    const char* text;
    const char* exact;
  };
  // Integers such as 9007199254740993, which is 2^53 + 1, need more precision than a double has,
  // so they show that the value is kept wider. Whole numbers of up to twenty digits are written
  // out, so 1e19 loses its exponent while 1E20 keeps it. Small values change form between 0.000123
  // and 1.23E-5. Signs, zeros and digits that add nothing to the value are dropped.
  const Case cases[] = {
      {"[0.1,-0,0,100,-2.5]", "[0.1,-0,0,100,-2.5]"},
      {"[-65.613616999999977,-65.613617]", "[-65.613616999999977,-65.613617]"},
      {"[505874924095815681,9007199254740993]", "[505874924095815681,9007199254740993]"},
      {"[18446744073709551616,1e19,1E20]", "[18446744073709551616,10000000000000000000,1E20]"},
      {"[1.7976931348623157e308,1.79769313486232E308,1e999,1e-400]",
       "[1.7976931348623157E308,1.79769313486232E308,1E999,1E-400]"},
      {"[0.000123,0.0000123,1.5e-7,123.456e3]", "[0.000123,1.23E-5,1.5E-7,123456]"},
      {"[1.00000000000000000000001,3.14159265358979323846264]", "[1,3.1415926535897932385]"},
      {"[007,+1,0.50,1.0e0]", "[7,1,0.5,1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAndWrite(c.text, Exact()), c.exact) << c.text;
    // Writing the exact form a second time must change nothing, or repeated saving would make
    // numbers drift.
    EXPECT_EQ(ReadAndWrite(c.exact, Exact()), c.exact) << "again: " << c.text;
  }
  // The fifteen-digit form stays as it was.
  EXPECT_EQ(ReadAndWrite("[-65.613616999999977,505874924095815681,-0]", TvxWriteOptions{}),
            "[-65.613617,5.05874924095816E17,0]");

  // Values made in code: a double is kept as that very double.
  auto list = TvxJSONlist::Generate();
  list->Add(0.1);
  list->Add(TvxJSONnumber::Generate(0.1L));
  list->Add(TvxJSONnumber::Generate(-0.0L));
  // The double nearest to 0.1 is slightly larger than 0.1, and the wider number shows that
  // difference. 0.1L is already the wide value nearest to 0.1, so the shortest text suffices.
  EXPECT_EQ(TvxJSON::GenerateUtf8(list.get(), Exact()), "[0.10000000000000000555,0.1,-0]");
  // Fifteen digits hide the difference between the two, and the sign of the zero is lost as well.
  EXPECT_EQ(TvxJSON::GenerateUtf8(list.get()), "[0.1,0.1,0]");
  // A number changed through Value takes the double it was given.
  auto read = TvxJSON::ParseUtf8("[0.25]");
  ASSERT_NE(read, nullptr);
  // The exact form must follow the new value and not the one that was read.
  read->Item(0)->SetValue(rtl::Variant(0.5));
  EXPECT_EQ(TvxJSON::GenerateUtf8(read.get(), Exact()), "[0.5]");
}

// JSON has no text for these values, so the exact form raises an exception rather than write
// something no reader would take back.
TEST(JsonWriteOptions, NoTextForNonFiniteNumbers) {
  for (long double v :
       {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity()}) {
    auto list = TvxJSONlist::Generate();
    list->Add(TvxJSONnumber::Generate(v));
    EXPECT_THROW(TvxJSON::GenerateUtf8(list.get(), Exact()), rtl::Exception);
    EXPECT_NE(TvxJSON::GenerateUtf8(list.get()), "");  // the classic form writes NAN or INF
  }
}

TEST(JsonWriteOptions, CorporaRoundTripExactly) {
  for (const char* name : {"twitter", "citm_catalog", "canada", "apache_builds", "gsoc-2018",
                           "instruments", "mesh", "mesh.pretty", "numbers", "random"}) {
    const std::string bytes =
        jsontext::FileBytes(std::string(GEODEMO_BENCH_DATA_DIR) + "/" + name + ".json");
    const auto tree = TvxJSON::ParseUtf8(bytes);
    ASSERT_NE(tree, nullptr) << name;
    const std::string exact = TvxJSON::GenerateUtf8(tree.get(), Exact());
    const auto again = TvxJSON::ParseUtf8(exact);
    ASSERT_NE(again, nullptr) << name;
    EXPECT_EQ(TvxJSON::GenerateUtf8(again.get(), Exact()), exact) << name;
    // Nothing the default form shows was lost on the way through the exact one.
    EXPECT_EQ(TvxJSON::GenerateUtf8(again.get()), TvxJSON::GenerateUtf8(tree.get())) << name;
    // A reader using doubles reads the same doubles as from the file.
    const std::vector<double> original = DoublesOf(bytes);
    const std::vector<double> written = DoublesOf(exact);
    // Must stop the test on a difference, since the loop below uses one index for both vectors.
    ASSERT_EQ(written.size(), original.size()) << name;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
      // Compares the bits, because == would call -0 and 0 equal. The differences are counted so
      // that a large file gives one failure instead of thousands.
      differ += std::memcmp(&original[i], &written[i], sizeof(double)) != 0;
    }
    EXPECT_EQ(differ, 0u) << name;
    // The pretty exact form reads back into the same tree.
    const auto pretty = TvxJSON::ParseUtf8(TvxJSON::GenerateUtf8(tree.get(), Exact(2)));
    ASSERT_NE(pretty, nullptr) << name;
    // Indentation must not influence the values, so the compact exact text of the reread tree is
    // the same as before.
    EXPECT_EQ(TvxJSON::GenerateUtf8(pretty.get(), Exact()), exact) << name;
  }
}

// The input has slashes written both plain and escaped. Reading makes them the same character, so
// the option alone decides the output: all plain, or all escaped, in names as well as in values.
TEST(JsonWriteOptions, SolidusAsItIs) {
  const auto tree = TvxJSON::ParseUtf8(
      R"({"u/rl":"https:\/\/example.invalid/a/b?c=d","long":"0123456789/0123456789/0123456789"})");
  ASSERT_NE(tree, nullptr);
  TvxWriteOptions o;
  o.EscapeSlash = false;
  EXPECT_EQ(
      TvxJSON::GenerateUtf8(tree.get(), o),
      R"({"u/rl":"https://example.invalid/a/b?c=d","long":"0123456789/0123456789/0123456789"})");
  EXPECT_EQ(
      TvxJSON::GenerateUtf8(tree.get()),
      R"({"u\/rl":"https:\/\/example.invalid\/a\/b?c=d","long":"0123456789\/0123456789\/0123456789"})");
}

// Nested(2) gives [[1]]. It has no spaces, so it can also serve as the expected compact text.
std::string Nested(std::size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// At two spaces a level, 64 levels make 128 spaces, and the 36 deeper levels of this tree stay at
// that width. Without the limit, the size of the text would grow with the square of the depth.
TEST(JsonWriteOptions, IndentationStopsGrowingAt64Levels) {
  const auto tree = TvxJSON::ParseUtf8(Nested(100));
  ASSERT_NE(tree, nullptr);
  const std::string pretty = TvxJSON::GenerateUtf8(tree.get(), 2);
  std::size_t widest = 0;
  for (std::size_t at = 0; at < pretty.size();) {
    // The last line has no LF, so find gives npos and the minimum turns it into the end of the
    // text.
    const std::size_t end = std::min(pretty.find('\n', at), pretty.size());
    widest = std::max(widest, pretty.find_first_not_of(' ', at) - at);
    at = end + 1;
  }
  EXPECT_EQ(widest, 128u);
  // The wide text and the UTF-8 text must keep to the same limit.
  EXPECT_EQ(rtl::EncodeUtf8(TvxJSON::GenerateText(tree.get(), 2)), pretty);
  EXPECT_EQ(jsontext::ReadBytes(pretty), Nested(100));
  // Deep trees stay linear: about one capped line per bracket.
  const auto deep = TvxJSON::ParseUtf8(Nested(100000));
  ASSERT_NE(deep, nullptr);
  // The 200000 brackets may take 130 characters each, 26 million in all. Indentation growing
  // without a limit would need about 20 billion.
  EXPECT_LT(TvxJSON::GenerateUtf8(deep.get(), 2).size(), 2 * 100000 * (128 + 2));
}

// The pieces joined in the order received must equal the text written in one go, for the compact
// form and for the exact, indented one. No piece may exceed 2^20 bytes, so memory use does not
// follow the size of the document.
TEST(JsonWriteOptions, WritingThroughASink) {
  const std::string bytes =
      jsontext::FileBytes(std::string(GEODEMO_BENCH_DATA_DIR) + "/citm_catalog.json");
  const auto tree = TvxJSON::ParseUtf8(bytes);
  ASSERT_NE(tree, nullptr);
  for (const TvxWriteOptions& o : {TvxWriteOptions{}, Exact(2)}) {
    std::string joined;
    std::size_t pieces = 0;
    std::size_t largest = 0;
    // The piece is copied into joined at once rather than kept as a view into the writer's own
    // memory.
    TvxJSON::GenerateUtf8(tree.get(), o, [&](std::string_view piece) {
      joined.append(piece);
      ++pieces;
      largest = std::max(largest, piece.size());
    });
    EXPECT_EQ(joined, TvxJSON::GenerateUtf8(tree.get(), o));
    EXPECT_GT(pieces, 1u);
    EXPECT_LE(largest, std::size_t{1} << 20) << "the whole text was held";
  }
  // A failing sink ends the writing with its exception.
  std::size_t calls = 0;
  EXPECT_THROW(TvxJSON::GenerateUtf8(tree.get(), TvxWriteOptions{},
                                     [&](std::string_view) {
                                       ++calls;
                                       throw std::runtime_error("disk full");
                                     }),
               std::runtime_error);
  // The writer must not go back to a sink that has thrown, not even to hand over what it still
  // holds.
  EXPECT_EQ(calls, 1u);
}

}  // namespace
