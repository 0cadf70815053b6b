// The writer: structure, the escape table, number text, empty slots, the pretty form, and the
// round trip with the reader whatever the locale. Every case checks the UTF-8 writer against
// the UTF-16 one.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "json/uVxJSON.h"
#include "rtl/NumberFormat.h"
#include "rtl/Utf8.h"
#include "tests/json/TextSupport.h"

namespace {

std::string Write(const TvxJSONbase* v) {
  const std::string text = rtl::EncodeUtf8(TvxJSON::GenerateText(v));
  EXPECT_EQ(TvxJSON::GenerateUtf8(v), text);
  return text;
}

std::string WritePretty(const TvxJSONbase* v, int indent) {
  const std::string text = rtl::EncodeUtf8(TvxJSON::GenerateText(v, indent));
  EXPECT_EQ(TvxJSON::GenerateUtf8(v, indent), text);
  return text;
}

TEST(JsonWriter, Structure) {
  EXPECT_EQ(TvxJSON::GenerateText(nullptr), u"");
  EXPECT_EQ(TvxJSON::GenerateText(nullptr, 2), u"");
  EXPECT_EQ(TvxJSON::GenerateUtf8(nullptr), "");
  EXPECT_EQ(Write(TvxJSONlist::Generate().get()), "[]");
  EXPECT_EQ(Write(TvxJSONobject::Generate(true).get()), "{}");

  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(2);
  EXPECT_EQ(Write(list.get()), "[1,2]");

  auto object = TvxJSONobject::Generate(true);
  object->Add(u"a", true);
  object->Add(u"b", TvxJSONlist::Generate());
  object->Add(u"a", std::make_unique<TvxJSONnull>());  // repeated names are written in order
  EXPECT_EQ(Write(object.get()), R"({"a":true,"b":[],"a":null})");

  auto mixed = TvxJSONlist::Generate();
  mixed->Add(u"s");
  mixed->Add(false);
  mixed->Add(std::move(object));
  mixed->Add(TvxJSONlist::Generate());
  EXPECT_EQ(Write(mixed.get()), R"(["s",false,{"a":true,"b":[],"a":null},[]])");
}

TEST(JsonWriter, EmptySlotsKeepTheirSeparatorsAndNames) {
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(9);
  list->Add(2);
  EXPECT_EQ(list->SetItem(1, nullptr), nullptr);
  EXPECT_EQ(Write(list.get()), "[1,,2]");

  auto object = TvxJSONobject::Generate(true);
  object->Add(u"a", 1);
  EXPECT_EQ(object->SetItem(0, TvxJSONobjectmethod::Generate(u"a", nullptr)), nullptr);
  EXPECT_EQ(Write(object.get()), R"({"a":})");

  // A pair written on its own, and one held by a list.
  const auto pair = TvxJSONobjectmethod::Generate(u"k", TvxJSONnumber::Generate(1));
  EXPECT_EQ(Write(pair.get()), R"("k":1)");
  auto holder = TvxJSONlist::Generate();
  holder->Add(TvxJSONobjectmethod::Generate(u"k", nullptr));
  EXPECT_EQ(Write(holder.get()), R"(["k":])");
}

TEST(JsonWriter, ClassesWithoutTextWriteNothing) {
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(std::make_unique<TvxJSONbase>());
  list->Add(std::make_unique<TvxJSONcustomlist>());
  list->Add(2);
  EXPECT_EQ(Write(list.get()), "[1,,,2]");
}

// A user's class derived from the library's is written as what it derives from.
class TaggedList : public TvxJSONlist {};
class TaggedString : public TvxJSONstring {
 public:
  TvxJSONtypes SelfType() const override { return jsBase; }
};

TEST(JsonWriter, DerivedClassesWriteAsTheirBase) {
  auto tagged = std::make_unique<TaggedList>();
  tagged->Add(1);
  tagged->Add(std::make_unique<TaggedString>());
  auto list = TvxJSONlist::Generate();
  list->Add(std::move(tagged));
  EXPECT_EQ(Write(list.get()), R"([[1,""]])");
}

TEST(JsonWriter, EscapeTable) {
  struct Case {
    std::u16string text;
    const char* written;
  };
  const Case cases[] = {
      {u"\"/\\", R"("\"\/\\")"},
      {u"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::u16string(1, u'\0'), R"("\u0000")"},
      {u"\x01", R"("\u0001")"},
      {u"\x1F", R"("\u001F")"},
      {u"\x0B\x1B", R"("\u000B\u001B")"},
      {u" ~\x7F", "\" ~\x7F\""},
      {u"\u00E9\u4E2D", "\"\xC3\xA9\xE4\xB8\xAD\""},
      {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {u"'", "\"'\""},
      // Unpaired surrogates become U+FFFD; pairs pass.
      {u"\xD800", "\"\xEF\xBF\xBD\""},
      {u"\xDC00", "\"\xEF\xBF\xBD\""},
      {u"a\xD800\xD800\xDC00z", "\"a\xEF\xBF\xBD\xF0\x90\x80\x80z\""},
      {u"\xDC00\xD800", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {u"\xD83D", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(TvxJSONstring::Generate(c.text).get()), c.written);
    // Names are written exactly as string values are.
    auto object = TvxJSONobject::Generate(true);
    object->Add(c.text, 0);
    EXPECT_EQ(Write(object.get()), "{" + std::string(c.written) + ":0}");
  }
}

// The writer takes plain text eight units at a time; each kind of unit, at each place of such a
// group and over the end of a run of ASCII, two-byte or three-byte text, must come out as it does
// alone.
TEST(JsonWriter, EveryKindOfUnitAtEveryPlaceOfARun) {
  struct Kind {
    std::u16string unit;
    std::string written;
  };
  const Kind kinds[] = {
      {u"a", "a"},
      {u"\"", "\\\""},
      {u"/", "\\/"},
      {u"\\", "\\\\"},
      {u"\n", "\\n"},
      {u"\x1F", "\\u001F"},
      {u" ", " "},
      {u"\x7F", "\x7F"},
      {u"\u0080", "\xC2\x80"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\uD7FF", "\xED\x9F\xBF"},
      {u"\uE000", "\xEE\x80\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDFFF", "\xEF\xBF\xBD"},
  };
  const Kind backgrounds[] = {{u"x", "x"}, {u"\u00E9", "\xC3\xA9"}, {u"\u4E2D", "\xE4\xB8\xAD"}};
  for (const Kind& ground : backgrounds) {
    for (const Kind& kind : kinds) {
      // Lengths around the eight units the writer takes at once, and the few left after them.
      for (const int length : {3, 7, 8, 11, 15, 24}) {
        for (int at = 0; at < length; ++at) {
          std::u16string text;
          std::string written = "\"";
          for (int i = 0; i < length; ++i) {
            const Kind& k = i == at ? kind : ground;
            text += k.unit;
            written += k.written;
          }
          written += '"';
          EXPECT_EQ(Write(TvxJSONstring::Generate(text).get()), written)
              << "at " << at << " of " << length << " of " << ground.written;
        }
      }
    }
  }
}

// Plain ASCII read from UTF-8 keeps its bytes, which the writer reads sixteen at a time: every
// unit that may sit among them, at every place of a run and of the few left after it, in
// strings kept in the value and in a block of their own, written in both encodings and forms of
// the solidus; asking for the text (which widens it) changes nothing of what is written.
TEST(JsonWriter, StringsKeptAsBytesAtEveryPlaceOfARun) {
  struct Kind {
    std::string unit;  // as read, and as written with and without the solidus escaped
    std::string escaped;
    std::string plain;
  };
  const Kind kinds[] = {
      {"a", "a", "a"},
      {"/", "\\/", "/"},
      {"\x01", "\\u0001", "\\u0001"},
      {"\t", "\\t", "\\t"},
      {"\x1F", "\\u001F", "\\u001F"},
      {" ", " ", " "},
      {"\x7F", "\x7F", "\x7F"},
  };
  for (const Kind& kind : kinds) {
    for (const int length : {1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 80, 300}) {
      for (int at = 0; at < length; ++at) {
        if (at > 40 && at < length - 20) continue;  // the middle of a long one is as any other
        std::string text = "[\"";
        std::string escaped = "[\"";
        std::string plain = "[\"";
        for (int i = 0; i < length; ++i) {
          const bool here = i == at;
          text += here ? kind.unit : "x";
          escaped += here ? kind.escaped : "x";
          plain += here ? kind.plain : "x";
        }
        for (std::string* s : {&text, &escaped, &plain}) *s += "\"]";
        const auto tree = TvxJSON::ParseUtf8(text);
        ASSERT_NE(tree, nullptr) << text;
        TvxWriteOptions unescaped;
        unescaped.EscapeSlash = false;
        for (int widened = 0; widened < 2; ++widened) {
          const std::string where = "at " + std::to_string(at) + " of " + std::to_string(length) +
                                    (widened ? ", widened" : "");
          EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), escaped) << where;
          EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get(), unescaped), plain) << where;
          EXPECT_TRUE(TvxJSON::GenerateText(tree.get()) == rtl::DecodeUtf8(escaped)) << where;
          EXPECT_TRUE(static_cast<TvxJSONstring*>(tree->Item(0))->Text() ==
                      rtl::DecodeUtf8(text.substr(2, text.size() - 4)))
              << where;
        }
      }
    }
  }
  // Beyond the writer's stretches, and a string changed after it was read.
  const std::string longText(20000, '/');
  const auto tree = TvxJSON::ParseUtf8("[\"" + longText + "\",\"abc\"]");
  ASSERT_NE(tree, nullptr);
  std::string written = "[\"";
  for (int i = 0; i < 20000; ++i) written += "\\/";
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), written + "\",\"abc\"]");
  tree->Item(1)->SetValue(rtl::Variant(std::u16string(u"d\u00E9f")));
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), written +
                                                   "\",\"d\xC3\xA9"
                                                   "f\"]");
  EXPECT_TRUE(tree->Item(1)->Value().ToString() == u"d\u00E9f");
}

// Several escapes among the same sixteen bytes (links hold many solidi), mixed with controls,
// in strings of every length around the runs the writer takes, read from UTF-8 (so kept as
// bytes) and written with both forms of the solidus, and held as UTF-16, against the table
// applied a unit at a time.
TEST(JsonWriter, ManyEscapesInOneRun) {
  const char pool[] = {'x', '/', '"', '\\', 'y', '\n', '\x01'};
  auto escape = [](char c, bool slash) -> std::string {
    switch (c) {
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
      case '/':
        return slash ? "\\/" : "/";
      case '\n':
        return "\\n";
      case '\x01':
        return "\\u0001";
      default:
        return std::string(1, c);
    }
  };
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int length = 1; length <= 100; ++length) {
    for (int round = 0; round < 40; ++round) {
      // Mostly plain with a few escapes, or escapes throughout; controls in a quarter only.
      const uint32_t density = round % 2 == 0 ? 4 : 1;
      const uint32_t kinds = round % 4 == 3 ? 6 : 4;
      std::string content;
      for (int i = 0; i < length; ++i) {
        content += next() % density == 0 ? pool[1 + next() % kinds] : pool[0];
      }
      std::string text = "[\"";
      std::string escaped = "[\"";
      std::string plain = "[\"";
      for (const char c : content) {
        text += escape(c, false);
        escaped += escape(c, true);
        plain += escape(c, false);
      }
      for (std::string* s : {&text, &escaped, &plain}) *s += "\"]";
      const auto tree = TvxJSON::ParseUtf8(text);
      ASSERT_NE(tree, nullptr) << text;
      TvxWriteOptions unescaped;
      unescaped.EscapeSlash = false;
      EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), escaped);
      EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get(), unescaped), plain);
      EXPECT_TRUE(TvxJSON::GenerateText(tree.get()) == rtl::DecodeUtf8(escaped)) << escaped;
      // The same content held as UTF-16, with a non-ASCII letter in place of every "y".
      std::u16string wide;
      std::string wideEscaped = "\"";
      for (const char c : content) {
        wide += c == 'y' ? u'\u00E9' : static_cast<char16_t>(c);
        wideEscaped += c == 'y' ? "\xC3\xA9" : escape(c, true);
      }
      wideEscaped += '"';
      EXPECT_EQ(Write(TvxJSONstring::Generate(wide).get()), wideEscaped);
    }
  }
}

TEST(JsonWriter, LongStringsAcrossBufferGrowth) {
  // Long enough to cross the writer's stretches and buffer growth; a pair on every boundary.
  std::u16string text;
  std::string written = "\"";
  for (int i = 0; i < 20000; ++i) {
    text += u"ab\U0001F600\x01/";
    written += "ab\xF0\x9F\x98\x80\\u0001\\/";
  }
  text += u'\xD800';
  written += "\xEF\xBF\xBD\"";
  EXPECT_EQ(Write(TvxJSONstring::Generate(text).get()), written);
}

TEST(JsonWriter, RepeatedNamesAsRead) {
  // A reading shares the text of repeated names and the writer keeps their written forms: names
  // that escape or encode, names at the length where a form is no longer kept, and far more
  // distinct names than a reading shares or the writer keeps, each repeated.
  const std::string kinds[] = {"a",
                               "\\u00e9\\n\\/",
                               std::string(27, 'x'),
                               std::string(28, 'y'),
                               std::string(26, 'z') + "\\u0001",
                               std::string(40, 'w')};
  std::string text = "[";
  std::string written = "[";
  for (int round = 0; round < 3; ++round) {
    text += "{";
    written += "{";
    for (int i = 0; i < 3000; ++i) {
      const std::string name = kinds[i % 6] + std::to_string(i % 2500);
      text += "\"" + name + "\":" + std::to_string(i) + ",";
      written += "\"" + jsontext::ReadBytes("[\"" + name + "\"]").substr(2);
      written.resize(written.size() - 1);
      written += ":" + std::to_string(i) + ",";
    }
    text.back() = '}';
    written.back() = '}';
    text += ",";
    written += ",";
  }
  text.back() = ']';
  written.back() = ']';
  EXPECT_EQ(jsontext::ReadBytes(text), written);
  const auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(WritePretty(tree.get(), 1), WritePretty(TvxJSON::ParseUtf8(written).get(), 1));
}

TEST(JsonWriter, NumberText) {
  struct Case {
    long double value;
    const char* written;
  };
  const Case cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {3.0L, "3"},
      {100.0L, "100"},
      {9.0L, "9"},
      {10.0L, "10"},
      {99.0L, "99"},
      {-1000.0L, "-1000"},
      {4294967295.0L, "4294967295"},
      {4294967296.0L, "4294967296"},
      {9999999999.0L, "9999999999"},
      {100000000000000.0L, "100000000000000"},
      {-999999999999999.0L, "-999999999999999"},
      {-2.5L, "-2.5"},
      {0.1L, "0.1"},
      {1.0L / 3.0L, "0.333333333333333"},
      {0.0001L, "0.0001"},
      {0.00001L, "1E-5"},
      {999999999999999.0L, "999999999999999"},
      {1e15L, "1E15"},
      {1e20L, "1E20"},
      {1.5e-7L, "1.5E-7"},
      {1.2345678901234567e18L, "1.23456789012346E18"},
      {1e400L, "1E400"},
      {std::numeric_limits<long double>::denorm_min(), "0"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(TvxJSONnumber::Generate(c.value).get()), c.written) << c.written;
  }
}

TEST(JsonWriter, CompactTextReadsBackToItself) {
  // Strings, booleans, null, short integers, lists and objects come back as they were; a slash
  // comes back escaped and resolved escapes in the writer's own form.
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {R"({"a":[1,-2,"x",true,false,null,{}],"b":{"c":[[]]}})",
       R"({"a":[1,-2,"x",true,false,null,{}],"b":{"c":[[]]}})"},
      {R"(["a/b"])", R"(["a\/b"])"},
      {R"(["\u0041\u00e9\u001f\u000a\'"])", "[\"A\xC3\xA9\\u001F\\n'\"]"},
      {"[0.1,1.5e-7,1e20,-0]", "[0.1,1.5E-7,1E20,0]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsontext::ReadBytes(c.text), c.written) << c.text;
    EXPECT_EQ(jsontext::ReadBytes(c.written), c.written) << c.written;
  }
}

TEST(JsonWriter, PrettyForm) {
  const auto tree = TvxJSON::ParseUtf8(
      R"({"a":[1,2,"x"],"b":{"c":[[],{}],"d":null},"e":[{"f":true}],"\u00e9":"\n"})");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(WritePretty(tree.get(), 2),
            "{\n"
            "  \"a\": [1, 2, \"x\"],\n"
            "  \"b\": {\n"
            "    \"c\": [\n"
            "      [],\n"
            "      {}\n"
            "    ],\n"
            "    \"d\": null\n"
            "  },\n"
            "  \"e\": [\n"
            "    {\n"
            "      \"f\": true\n"
            "    }\n"
            "  ],\n"
            "  \"\xC3\xA9\": \"\\n\"\n"
            "}");
  EXPECT_EQ(WritePretty(tree.get(), 0), WritePretty(tree.get(), -3));
  EXPECT_EQ(WritePretty(tree.get(), 0).substr(0, 19), "{\n\"a\": [1, 2, \"x\"],");

  // Plain values and empty containers are written as in the compact form.
  EXPECT_EQ(WritePretty(TvxJSONnumber::Generate(1.5L).get(), 4), "1.5");
  EXPECT_EQ(WritePretty(TvxJSONlist::Generate().get(), 4), "[]");

  // Empty slots and pairs without a value keep their separators and names.
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(9);
  EXPECT_EQ(list->SetItem(1, nullptr), nullptr);
  auto object = TvxJSONobject::Generate(true);
  object->Add(u"l", std::move(list));
  object->Add(u"p", 0);
  EXPECT_EQ(object->SetItem(1, TvxJSONobjectmethod::Generate(u"p", nullptr)), nullptr);
  EXPECT_EQ(WritePretty(object.get(), 1), "{\n \"l\": [1, ],\n \"p\":\n}");
}

TEST(JsonWriter, PrettyAndCompactReadBackToTheSameTree) {
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    const auto tree = TvxJSON::ParseUtf8(
        jsontext::FileBytes(std::string(GEODEMO_BENCH_DATA_DIR) + "/" + name + ".json"));
    ASSERT_NE(tree, nullptr) << name;
    const std::string compact = TvxJSON::GenerateUtf8(tree.get());
    for (int indent : {0, 2, 4}) {
      const std::string pretty = TvxJSON::GenerateUtf8(tree.get(), indent);
      EXPECT_GT(pretty.size(), compact.size()) << name;
      EXPECT_EQ(jsontext::ReadBytes(pretty), jsontext::ReadBytes(compact)) << name << indent;
    }
  }
}

// Puts the process locale back however the test ends.
class LocaleScope {
 public:
  LocaleScope() : fSaved(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleScope() { std::setlocale(LC_ALL, fSaved.c_str()); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  std::string fSaved;
};

TEST(JsonWriter, NumbersUseAPointWhateverTheLocale) {
  LocaleScope restore;
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  rtl::DecimalSeparatorScope comma(u',');
  const char* text = "[1.5,-0.25,1E-5,3.14159265358979,1.23456789012346E18,{\"x\":0.001}]";
  EXPECT_EQ(jsontext::ReadBytes(text), text);
  EXPECT_EQ(jsontext::ReadDecoded(text), text);
  EXPECT_EQ(jsontext::ReadBytes("[1,5]"), "[1,5]");  // a comma still separates
}

}  // namespace
