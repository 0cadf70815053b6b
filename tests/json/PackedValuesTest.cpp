// Numbers, booleans, nulls and empty containers that a reading keeps in their container's slot
// without an object: the object made on first access through the interface is the very value, the
// writers, getters and edits read the slot as it is, and changes through the object are what is
// written.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace {

using rtl::Variant;

// Every text the writers give for v.
struct Written {
  std::string utf8, exact, pretty, prettyExact;
  WideString text;
  bool operator==(const Written&) const = default;
};

void PrintTo(const Written& w, std::ostream* os) {
  *os << w.utf8 << " / " << w.exact << " / " << w.pretty << " / " << w.prettyExact;
}

Written WriteAll(const TvxJSONbase* v) {
  TvxWriteOptions exact;
  exact.ExactNumbers = true;
  TvxWriteOptions prettyExact = exact;
  prettyExact.Indent = 2;
  std::string streamed;
  TvxJSON::GenerateUtf8(v, exact, [&](std::string_view piece) { streamed.append(piece); });
  EXPECT_EQ(streamed, TvxJSON::GenerateUtf8(v, exact));
  return {TvxJSON::GenerateUtf8(v), TvxJSON::GenerateUtf8(v, exact), TvxJSON::GenerateUtf8(v, 2),
          TvxJSON::GenerateUtf8(v, prettyExact), TvxJSON::GenerateText(v)};
}

// A number at the edges of what a slot holds (and the first ones past them): read in a list and
// in an object, its value, type and text are those of the object made for it, before and after
// that object is made.
TEST(PackedValues, NumbersAtTheEdgesReadAndWriteAsTheirObjects) {
  const struct {
    const char* text;
    const char* exact;  // the exact form written
  } cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"12", "12"},
      {"0.5", "0.5"},
      {"-1.2345", "-1.2345"},
      {"2251799813685247", "2251799813685247"},        // 2^51 - 1: 51 significant bits
      {"4503599627370495", "4503599627370495"},        // 2^52 - 1: its next to lowest bit is needed
      {"9007199254740991", "9007199254740991"},        // 2^53 - 1
      {"9007199254740992", "9007199254740992"},        // 2^53
      {"9007199254740993", "9007199254740993"},        // 2^53 + 1: no double
      {"1.44115188075855871", "1.44115188075855871"},  // digits 2^57 - 1, the largest packed
      {"1.44115188075855872", "1.44115188075855872"},  // digits 2^57: an object
      {"-144115188075855.871", "-144115188075855.871"},
      {"-9.9999999999999999", "-9.9999999999999999"},
      {"0.000000000000000000000000001", "1E-27"},  // the smallest power packed
      {"0.0000000000000000000000000001", "1E-28"},
      {"1e308", "1E308"},
      {"1.7976931348623157e308", "1.7976931348623157E308"},
      {"4.9406564584124654e-324", "4.9406564584124654E-324"},  // the least denormal
      {"2.2250738585072009e-308", "2.2250738585072009E-308"},  // the largest denormal
      {"1e400", "1E400"},                                      // beyond a double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    for (const std::string& doc : {"[" + text + ", " + text + "]", "{\"n\": " + text + "}"}) {
      auto tree = TvxJSON::ParseUtf8(doc);
      ASSERT_NE(tree, nullptr);
      auto& container = static_cast<TvxJSONcustomlist&>(*tree);
      const bool isList = tree->SelfType() == jsList;
      const Written before = WriteAll(tree.get());
      EXPECT_NE(before.exact.find(c.exact), std::string::npos) << before.exact;
      const double expected = std::strtod(c.text, nullptr);
      const bool finite = std::isfinite(expected);
      double viaGetter = 0;
      if (finite) {
        viaGetter = container.getDouble(0);
        EXPECT_EQ(std::memcmp(&viaGetter, &expected, sizeof expected), 0) << viaGetter;
      } else {
        EXPECT_THROW((void)container.getDouble(0), rtl::EOverflow);
      }
      EXPECT_THROW((void)container.getBoolean(0), rtl::EInvalidCast);
      EXPECT_THROW((void)container.getString(0), rtl::EInvalidCast);
      EXPECT_EQ(WriteAll(tree.get()), before);  // the getters changed nothing

      TvxJSONbase* number =
          isList ? tree->Item(0) : static_cast<TvxJSONobject&>(*tree).OldGetField(u"n");
      ASSERT_NE(number, nullptr);
      EXPECT_EQ(number->SelfType(), jsNumber);
      EXPECT_EQ(number, isList ? tree->Item(0) : tree->Member(Variant(u"n")));  // kept
      const long double extended = static_cast<TvxJSONnumber*>(number)->AsExtended();
      if (finite) {
        const Variant value = number->Value();
        EXPECT_EQ(value.Type(), rtl::VarType::Double);
        const double d = value.ToDouble();
        EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0) << d;
      } else {
        EXPECT_THROW((void)number->Value(), rtl::EOverflow);
      }
      EXPECT_EQ(WriteAll(tree.get()), before);
      // The same extended value as a number that was never packed.
      auto alone = TvxJSON::ParseUtf8(text);
      ASSERT_NE(alone, nullptr);
      const long double single = static_cast<TvxJSONnumber&>(*alone).AsExtended();
      EXPECT_EQ(std::memcmp(&extended, &single, 10), 0);
    }
  }
}

TEST(PackedValues, LiteralsAndTheirGetters) {
  auto tree = TvxJSON::ParseUtf8(R"({"t": true, "f": false, "z": null, "n": 2.5})");
  ASSERT_NE(tree, nullptr);
  auto& object = static_cast<TvxJSONobject&>(*tree);
  const Written before = WriteAll(tree.get());
  EXPECT_EQ(before.utf8, R"({"t":true,"f":false,"z":null,"n":2.5})");
  EXPECT_TRUE(object.getBoolean(u"t"));
  EXPECT_FALSE(object.getBoolean(u"f"));
  EXPECT_FALSE(object.getBoolean(u"missing"));
  EXPECT_THROW((void)object.getBoolean(u"z"), rtl::EInvalidCast);
  EXPECT_THROW((void)object.getDouble(u"t"), rtl::EInvalidCast);
  EXPECT_THROW((void)object.getInt(u"z"), rtl::EInvalidCast);
  EXPECT_THROW((void)object.getString(u"f"), rtl::EInvalidCast);
  EXPECT_THROW((void)object.getBoolean(u"n"), rtl::EInvalidCast);
  EXPECT_EQ(object.getInt(u"n"), 2);
  EXPECT_EQ(object.getDouble(3), 2.5);

  const struct {
    const char16_t* name;
    TvxJSONtypes type;
    Variant value;
  } cases[] = {{u"t", jsBoolean, Variant(true)},
               {u"f", jsBoolean, Variant(false)},
               {u"z", jsNull, Variant::Null()},
               {u"n", jsNumber, Variant(2.5)}};
  for (const auto& c : cases) {
    const TvxJSONbase* v = object.OldGetField(c.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->SelfType(), c.type);
    EXPECT_EQ(v->Value(), c.value);
  }
  EXPECT_EQ(WriteAll(tree.get()), before);
}

// Strings at the edges of the forms a slot holds them in without an object (up to seven plain
// ASCII characters in the slot; up to 2047 bytes of well-formed UTF-8, escapes resolved, in a
// block of their own) and the first ones past them: read in a list and in an object, their text,
// type and every writer's text are those of the string object made for them, before and after it
// is made, and that object is the tree's from then on.
TEST(PackedValues, StringsReadAndWriteAsTheirObjects) {
  const std::string e2047(2047, 'e');
  const struct {
    std::string json;
    WideString text;
  } cases[] = {
      {R"("")", u""},
      {R"("a")", u"a"},
      {R"("1234567")", u"1234567"},  // the longest in the slot
      {R"("12345678")", u"12345678"},
      {R"("123456789abcdef")", u"123456789abcdef"},           // 15 bytes: near in the object
      {R"("123456789abcdefg")", u"123456789abcdefg"},         // 16: far
      {"\"" + e2047 + "\"", WideString(2047, u'e')},          // the longest in a block
      {"\"" + e2047 + "f\"", WideString(2047, u'e') + u"f"},  // one more: an object
      {"\"\xc3\xa9" + e2047.substr(2) + "\"", u"\u00e9" + WideString(2045, u'e')},
      {"\"\xc3\xa9" + e2047.substr(1) + "\"", u"\u00e9" + WideString(2046, u'e')},
      {R"("a/b")", u"a/b"},  // written as a\/b unless asked otherwise
      {R"(" ~!<>?")", u" ~!<>?"},
      {R"("\"x")", u"\"x"},
      {R"("\u0041")", u"A"},
      {R"("a\u0000b")", WideString(u"a\0b", 3)},
      {R"("nul \u0000 and\ttab and \\ in a longer string")",
       WideString(u"nul \0 and\ttab and \\ in a longer string", 38)},
      {R"("\u00e9t\u00e9")", u"\u00e9t\u00e9"},
      {"\"\xc3\xa9t\xc3\xa9\"", u"\u00e9t\u00e9"},  // beyond ASCII
      {"\"\xe4\xb8\xad\xf0\x9f\x98\x80 \xd0\x90\xd1\x80\xd1\x82\xd0\xb5\xd0\xbc\xd0\xb8\xd0\xb9\"",
       u"\u4e2d\U0001F600 \u0410\u0440\u0442\u0435\u043c\u0438\u0439"},
      {R"("\ud83d\ude00 a pair and a \u2028 line separator")",
       u"\U0001F600 a pair and a \u2028 line separator"},
      {R"("a lone \ud83d surrogate stays UTF-16")", u"a lone \xd83d surrogate stays UTF-16"},
      {"\"malformed \xff\xfe bytes\"", u"malformed \xfffd\xfffd bytes"},
      {"\"a\x7f\"", u"a\x7f"},
  };
  TvxWriteOptions slash;
  slash.EscapeSlash = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string text = c.json;
    for (const std::string& doc :
         {"[" + text + ", 1, " + text + "]", "{\"s\": " + text + ", \"t\":" + text + "}"}) {
      auto tree = TvxJSON::ParseUtf8(doc);
      ASSERT_NE(tree, nullptr);
      auto& container = static_cast<TvxJSONcustomlist&>(*tree);
      const Written before = WriteAll(tree.get());
      const std::string unslashed = TvxJSON::GenerateUtf8(tree.get(), slash);
      EXPECT_EQ(container.getString(0), c.text);
      EXPECT_EQ(container.getString(tree->SelfType() == jsList ? 2 : 1), c.text);
      EXPECT_THROW((void)container.getDouble(0), rtl::EInvalidCast);
      EXPECT_THROW((void)container.getInt(0), rtl::EInvalidCast);
      EXPECT_THROW((void)container.getBoolean(0), rtl::EInvalidCast);
      TvxJSONbase* made = tree->SelfType() == jsList
                              ? tree->Item(0)
                              : static_cast<TvxJSONobject&>(*tree).OldGetField(u"s");
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->SelfType(), jsString);
      EXPECT_EQ(static_cast<TvxJSONstring*>(made)->Text(), c.text);
      EXPECT_EQ(made->Value(), Variant(c.text));
      EXPECT_EQ(WriteAll(tree.get()), before);
      EXPECT_EQ(container.getString(0), c.text);
      EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get(), slash), unslashed);
      // The same text as a string that was never packed.
      auto alone = TvxJSON::ParseUtf8(text);
      ASSERT_NE(alone, nullptr);
      EXPECT_EQ(TvxJSON::GenerateUtf8(made), TvxJSON::GenerateUtf8(alone.get()));
      made->SetValue(Variant(u"changed"));
      EXPECT_EQ(container.getString(0), u"changed");
      EXPECT_NE(TvxJSON::GenerateUtf8(tree.get()).find("\"changed\""), std::string::npos);
    }
  }
  // Slashes are written escaped or not as asked.
  auto tree = TvxJSON::ParseUtf8(R"(["a/b",{"c":"/"}])");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"(["a\/b",{"c":"\/"}])");
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get(), slash), R"(["a/b",{"c":"/"}])");
  EXPECT_EQ(TvxJSON::GenerateText(tree.get()), uR"(["a\/b",{"c":"\/"}])");
}

// Changes through the object made for a packed value are what the tree holds from then on.
TEST(PackedValues, ObjectMadeForAValueIsChangedInPlace) {
  auto tree = TvxJSON::ParseUtf8(R"([0.5, 7, true, null, -1.25, {"a": 1.5, "b": false}])");
  ASSERT_NE(tree, nullptr);
  auto& list = static_cast<TvxJSONlist&>(*tree);
  list.Item(0)->SetValue(Variant(2.25));
  list.Item(1)->SetValue(Variant(0.1));
  list.Item(2)->SetValue(Variant(false));
  list.Item(4)->SetValue(Variant(3));
  auto& object = static_cast<TvxJSONobject&>(*list.Item(5));
  object.OldGetField(u"a")->SetValue(Variant(-4));
  static_cast<TvxJSONobjectmethod*>(object.Item(1))->ObjValue()->SetValue(Variant(true));
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"([2.25,0.1,false,null,3,{"a":-4,"b":true}])");
  EXPECT_EQ(list.getDouble(4), 3);
  EXPECT_TRUE(object.getBoolean(u"b"));
  EXPECT_EQ(list.IndexOf(list.Item(4)), 4);
  EXPECT_EQ(object.IndexOfObject(object.OldGetField(u"b")), 1);
}

TEST(PackedValues, EditsOverPackedValues) {
  auto tree = TvxJSON::ParseUtf8(R"([1, true, null, 0.5, {"a": 1.5, "b": 2}])");
  ASSERT_NE(tree, nullptr);
  auto& list = static_cast<TvxJSONlist&>(*tree);
  // No packed value is any object, not even the null one.
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  EXPECT_EQ(list.SetItem(0, TvxJSONstring::Generate(u"x")), nullptr);
  list.Delete(1);  // the last element takes its place
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"(["x",{"a":1.5,"b":2},null,0.5])");
  EXPECT_EQ(list.SetItem(2, nullptr), nullptr);
  EXPECT_EQ(list.IndexOf(nullptr), 2);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"(["x",{"a":1.5,"b":2},,0.5])");

  auto& object = static_cast<TvxJSONobject&>(*list.Item(1));
  EXPECT_EQ(object.IndexOfObject(nullptr), -1);
  std::unique_ptr<TvxJSONbase> held = object.OldSetField(u"a", TvxJSONboolean::Generate(true));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->SelfType(), jsNumber);
  EXPECT_EQ(held->Value(), Variant(1.5));
  object.Delete(1);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"(["x",{"a":true},,0.5])");
}

// Replacing, deleting and handing over strings kept in blocks frees each block once (the leak
// checker of the sanitizer build sees every one) and leaves the others as they were read.
TEST(PackedValues, EditsOverStringsInBlocks) {
  auto tree = TvxJSON::ParseUtf8(
      R"(["a longer string", "t\u00e9xt", "12345678", {"a": "first value", "b": "\u00e9\u00e9"},)"
      R"( "the last string"])");
  ASSERT_NE(tree, nullptr);
  auto& list = static_cast<TvxJSONlist&>(*tree);
  EXPECT_EQ(list.SetItem(0, TvxJSONstring::Generate(u"x")), nullptr);
  list.Delete(1);  // the last element takes its place
  EXPECT_EQ(list.getString(1), u"the last string");
  EXPECT_EQ(list.IndexOf(list.Item(2)), 2);  // its object, made now
  EXPECT_EQ(list.SetItem(1, nullptr), nullptr);
  auto& object = static_cast<TvxJSONobject&>(*list.Item(3));
  std::unique_ptr<TvxJSONbase> held = object.OldSetField(u"a", TvxJSONboolean::Generate(true));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->SelfType(), jsString);
  EXPECT_EQ(held->Value(), Variant(u"first value"));
  EXPECT_EQ(object.getString(u"b"), u"\u00e9\u00e9");
  EXPECT_EQ(object.IndexOfObject(object.OldGetField(u"b")), 1);
  object.Delete(1);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"(["x",,"12345678",{"a":true}])");
}

// Writing and looking at values by the getters makes no objects: a tree read and written stays
// the size it was read at.
TEST(PackedValues, WritersAndGettersMakeNoObjects) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    text += R"(0.5,-1.2345,12,true,"short",{"x":0.25,"y":true,"s":"a longer string"},)";
    text += "\"t\xc3\xa9xt\",";
  }
  text += "null]";
  auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  const auto& list = static_cast<const TvxJSONlist&>(*tree);
  // The objects' name indexes are built on their first look-up by name: built before counting.
  for (int i = 5; i < list.Count(); i += 7) {
    (void)static_cast<const TvxJSONobject&>(*list.Item(i)).HashTable();
  }
  const std::size_t slabs = vxjson::PoolSlabCount();
  const Written written = WriteAll(tree.get());
  double sum = 0;
  for (int i = 0; i + 6 < list.Count(); i += 7) {
    sum += list.getDouble(i) + list.getInt(i + 2);
    EXPECT_TRUE(list.getBoolean(i + 3));
    EXPECT_EQ(list.getString(i + 4), u"short");
    const auto& object = static_cast<const TvxJSONobject&>(*list.Item(i + 5));
    sum += object.getDouble(u"x") + object.getDouble(0);
    EXPECT_TRUE(object.getBoolean(u"y"));
    EXPECT_EQ(object.getString(u"s"), u"a longer string");
    EXPECT_EQ(list.getWideString(i + 6), u"t\u00e9xt");
  }
  EXPECT_EQ(sum, 20000 * 13.0);
  EXPECT_EQ(vxjson::PoolSlabCount(), slabs);
  EXPECT_EQ(written.utf8, text);
}

// Lists and objects read with nothing in them, kept in their slot until asked for: every writer's
// text is the same before and after their objects are made (the pretty form puts a list that
// holds one on lines), the objects are of their classes and are the tree's from then on, and the
// getters refuse them as they refuse any container.
TEST(PackedValues, EmptyContainersReadAndWriteAsTheirObjects) {
  const char* const cases[] = {
      "[]",
      "{}",
      "[[],{}]",
      R"({"a":[],"b":{}})",
      R"([[[]],[{}],{"x":{}},1,[]])",
      "[1,[]]",
      R"([{"x":{}},{"y":[]}])",
      "[ [ ] , { } ]",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto tree = TvxJSON::ParseUtf8(text);
    ASSERT_NE(tree, nullptr);
    const Written before = WriteAll(tree.get());
    EXPECT_EQ(before.utf8, TvxJSON::GenerateUtf8(TvxJSON::ParseText(rtl::DecodeUtf8(text)).get()));
    // Every value made into its object, depth first.
    std::vector<TvxJSONbase*> open{tree.get()};
    while (!open.empty()) {
      TvxJSONbase* v = open.back();
      open.pop_back();
      for (int i = 0; i < v->Count(); ++i) {
        TvxJSONbase* e = v->Item(i);
        if (auto* pair = dynamic_cast<TvxJSONobjectmethod*>(e)) e = pair->ObjValue();
        if (e->SelfType() == jsList || e->SelfType() == jsObject) open.push_back(e);
      }
    }
    EXPECT_EQ(WriteAll(tree.get()), before);
  }

  auto tree = TvxJSON::ParseUtf8(R"([[],{},{"l":[],"o":{}}])");
  ASSERT_NE(tree, nullptr);
  auto& list = static_cast<TvxJSONlist&>(*tree);
  EXPECT_THROW((void)list.getString(0), rtl::EInvalidCast);
  EXPECT_THROW((void)list.getDouble(1), rtl::EInvalidCast);
  EXPECT_THROW((void)list.getBoolean(0), rtl::EInvalidCast);
  auto& object = static_cast<TvxJSONobject&>(*list.Item(2));
  EXPECT_THROW((void)object.getInt(u"l"), rtl::EInvalidCast);
  EXPECT_THROW((void)object.getString(u"o"), rtl::EInvalidCast);

  auto* inner = list.Item(0);
  ASSERT_EQ(inner->SelfType(), jsList);
  EXPECT_EQ(inner->Count(), 0);
  static_cast<TvxJSONlist*>(inner)->Add(1);
  ASSERT_EQ(list.Item(1)->SelfType(), jsObject);
  static_cast<TvxJSONobject*>(list.Item(1))->Add(u"k", true);
  auto* l = object.OldGetField(u"l");
  ASSERT_NE(l, nullptr);
  static_cast<TvxJSONlist*>(l)->Add(u"s");
  EXPECT_EQ(object.OldGetField(u"o")->SelfType(), jsObject);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), R"([[1],{"k":true},{"l":["s"],"o":{}}])");
}

// Deep trees of packed values and containers are freed without recursion.
TEST(PackedValues, DeepTreesOfPackedValuesAreFreed) {
  constexpr int kDepth = 500000;
  std::string lists;
  std::string objects;
  for (int i = 0; i < kDepth; ++i) {
    lists += R"([1,true,"a string in a block",)";
    objects += "{\"a\":null,\"b\":\"t\xc3\xa9xt in a block\",\"c\":";
  }
  lists += "null" + std::string(kDepth, ']');
  objects += "false" + std::string(kDepth, '}');
  for (const std::string* text : {&lists, &objects}) {
    auto tree = TvxJSON::ParseUtf8(*text);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()).size(), text->size());
    tree.reset();
    // A failed reading frees what it had built, packed values among it.
    EXPECT_EQ(TvxJSON::ParseUtf8(text->substr(0, text->size() - 1)), nullptr);
  }
}

}  // namespace
