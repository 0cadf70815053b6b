// Values: type tags, reading and writing Value, positional access and Member look-ups.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "json/uVxJSON.h"
#include "rtl/FloatText.h"

namespace {

using rtl::Variant;
using rtl::VarType;

TEST(Values, TypeTags) {
  TvxJSONbase base;
  TvxJSONnumber number;
  TvxJSONstring text;
  TvxJSONboolean boolean;
  TvxJSONnull null;
  TvxJSONobjectmethod pair;
  TvxJSONcustomlist custom;
  TvxJSONlist list;
  TvxJSONobject object(true);
  // A pair and the plain custom list answer jsBase as the base class does, so the tag alone cannot
  // tell these three apart.
  const struct {
    const TvxJSONbase* value;
    TvxJSONtypes type;
    const char16_t* name;
  } cases[] = {
      {&base, jsBase, u"jsBase"},       {&number, jsNumber, u"jsNumber"},
      {&text, jsString, u"jsString"},   {&boolean, jsBoolean, u"jsBoolean"},
      {&null, jsNull, u"jsNull"},       {&pair, jsBase, u"jsBase"},
      {&custom, jsBase, u"jsBase"},     {&list, jsList, u"jsList"},
      {&object, jsObject, u"jsObject"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value->SelfType(), c.type) << c.value->SelfTypeName().size();
    EXPECT_EQ(c.value->SelfTypeName(), c.name);
  }
  EXPECT_EQ(TvxJSONobject::StaticSelfTypeName(), u"jsObject");
  EXPECT_EQ(TvxJSONlist::StaticSelfType(), jsList);
}

TEST(Values, DefaultsAndFactories) {
  EXPECT_EQ(TvxJSONnumber().Value(), Variant(0.0));
  EXPECT_EQ(TvxJSONstring().Value(), Variant(u""));
  EXPECT_EQ(TvxJSONboolean().Value(), Variant(false));
  EXPECT_EQ(TvxJSONboolean::Generate(true)->Value(), Variant(true));
  EXPECT_EQ(TvxJSONstring::Generate(u"x\u00e9")->Value(), Variant(u"x\u00e9"));
  // A number built from an extended value still reads through Value as a double, so 0.1L comes
  // back rounded to the double 0.1. AsExtended is the way to the full value.
  EXPECT_EQ(TvxJSONnumber::Generate(0.1L)->Value().Type(), VarType::Double);
  EXPECT_EQ(TvxJSONnumber::Generate(0.1L)->Value().ToDouble(), 0.1);

  auto pair = TvxJSONobjectmethod::Generate(u"n", TvxJSONnumber::Generate(2));
  EXPECT_EQ(pair->Name(), u"n");
  ASSERT_NE(pair->ObjValue(), nullptr);
  EXPECT_EQ(pair->ObjValue()->Value(), Variant(2.0));
  // A pair may be made without a value; ObjValue is then null, so callers have to check it.
  EXPECT_EQ(TvxJSONobjectmethod::Generate(u"n", nullptr)->ObjValue(), nullptr);

  auto object = TvxJSONobject::Generate(false);
  EXPECT_FALSE(object->UseHash());
  EXPECT_TRUE(TvxJSONobject::Generate(true)->UseHash());
}

TEST(Values, ContainersPairsAndNullReadNullAndCountZeroUnlessContainer) {
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  auto object = TvxJSONobject::Generate(true);
  object->Add(u"a", 1);
  TvxJSONobjectmethod pair;
  TvxJSONnull null;
  for (const TvxJSONbase* v :
       std::vector<const TvxJSONbase*>{list.get(), object.get(), &pair, &null}) {
    EXPECT_TRUE(v->Value().IsNull()) << v->SelfType();
  }
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(object->Count(), 1);
  TvxJSONnumber number;
  TvxJSONstring text;
  TvxJSONboolean boolean;
  for (const TvxJSONbase* v :
       std::vector<const TvxJSONbase*>{&number, &text, &boolean, &null, &pair}) {
    EXPECT_EQ(v->Count(), 0) << v->SelfType();
    EXPECT_EQ(v->Item(0), nullptr);
  }
}

TEST(Values, NumbersBeyondDoubleRange) {
  // The field reads goes unused in rows that overflow. The two directions differ: 1e400 is too
  // large for a double and raises, while 1e-400 is too small and becomes a zero of the same sign.
  // The largest double itself must still pass.
  const struct {
    long double value;
    bool overflows;
    double reads;
  } cases[] = {
      {1e400L, true, 0},
      {-1e400L, true, 0},
      {1e-400L, false, 0.0},
      {-1e-400L, false, -0.0},
      {static_cast<long double>(std::numeric_limits<double>::max()), false,
       std::numeric_limits<double>::max()},
      {1.5L, false, 1.5},
  };
  for (const auto& c : cases) {
    auto n = TvxJSONnumber::Generate(c.value);
    if (c.overflows) {
      // A try block rather than EXPECT_THROW, because the message of the exception is checked too.
      // If Value returns, ADD_FAILURE marks the row as failed and the loop goes on.
      try {
        (void)n->Value();
        ADD_FAILURE() << "no overflow for " << static_cast<double>(c.value);
      } catch (const rtl::EOverflow& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
      }
    } else {
      const double d = n->Value().ToDouble();
      EXPECT_EQ(d, c.reads);
      EXPECT_EQ(std::signbit(d), std::signbit(c.reads));
    }
  }
}

// Compares the ten bytes that make up an 80-bit extended value; the rest of a long double's
// storage is padding with no defined content. Comparing bits instead of using == tells -0 from 0
// and lets a NaN match itself.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Numbers are kept as doubles where a double holds them exactly and in extended form otherwise;
// either way AsExtended gives back every bit, through Generate and through the reader.
TEST(Values, NumbersKeepEveryBitAtTheEdges) {
  // 2^53 is where doubles stop holding every integer: 2^53 + 1 falls between two doubles and would
  // round to 2^53, so it needs the extended form.
  const long double two53 = 9007199254740992.0L;
  struct Case {
    const char* name;
    long double value;
    const char* text;  // read by the reader, or null
  };
  // Rows with a null text go through Generate alone. Some rows reach a value by another spelling:
  // 900719925474099.3e1 is 9007199254740993, or 2^53 + 1. The row for the double 0.1 has no text
  // because the text 0.1 reads as 0.1L, whose bits differ.
  const Case cases[] = {
      {"2^53 - 1", two53 - 1, "9007199254740991"},
      {"2^53", two53, "9007199254740992"},
      {"2^53 + 1", two53 + 1, "9007199254740993"},
      {"-(2^53 + 1)", -(two53 + 1), "-9007199254740993"},
      {"2^64 - 1", 18446744073709551615.0L, "18446744073709551615"},
      {"an integer with an exponent", 12000.0L, "12e3"},
      {"2^53 + 1 with a fraction and an exponent", two53 + 1, "900719925474099.3e1"},
      {"10^19", 1e19L, "1e19"},
      {"64 bits from digits and an exponent", 18446744073709551610.0L, "1844674407370955161e1"},
      {"-0 with a fraction and an exponent", -0.0L, "-0.0e5"},
      {"0.1 extended", 0.1L, "0.1"},
      {"seventeen digits with a fraction", -65.613616999999977L, "-65.613616999999977"},
      {"eighteen digits with a fraction", 0.123456789012345678L, "0.123456789012345678"},
      {"a fraction a double holds", 1.5L, "1.5"},
      {"a fraction ending in 5", 0.35L, "0.35"},
      {"a fraction ending in 0", 0.30L, "0.30"},
      {"0.1 double", 0.1, nullptr},
      {"1e400", 1e400L, "1e400"},
      {"1e-400", 1e-400L, "1e-400"},
      {"-1e-400", -1e-400L, "-1e-400"},
      {"largest extended", LDBL_MAX, "1.18973149535723176502e4932"},
      {"-largest extended", -LDBL_MAX, "-1.18973149535723176502e4932"},
      {"-0", -0.0L, "-0"},
      {"+0", 0.0L, "0"},
      {"smallest normal extended", LDBL_MIN, nullptr},
      {"smallest subnormal extended", LDBL_TRUE_MIN, nullptr},
      {"a subnormal extended", LDBL_MIN / 3, nullptr},
      {"smallest subnormal double", DBL_TRUE_MIN, nullptr},
      {"largest double", DBL_MAX, nullptr},
      {"above the largest double", static_cast<long double>(DBL_MAX) * 2, nullptr},
      {"infinity", std::numeric_limits<long double>::infinity(), nullptr},
      {"-infinity", -std::numeric_limits<long double>::infinity(), nullptr},
      {"NaN", std::numeric_limits<long double>::quiet_NaN(), nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameBits(TvxJSONnumber::Generate(c.value)->AsExtended(), c.value)) << c.name;
    if (c.text == nullptr) continue;
    long double exact;
    ASSERT_TRUE(rtl::DecimalToExtended(c.text, c.text + std::strlen(c.text), exact)) << c.name;
    // Checks the table itself first: the literal and the exact conversion of its text must have
    // the same bits before the reader is measured against them.
    EXPECT_TRUE(SameBits(exact, c.value)) << c.name;
    const auto read = TvxJSON::ParseUtf8(std::string("[") + c.text + "]");
    ASSERT_NE(read, nullptr) << c.name;
    ASSERT_EQ(read->Item(0)->SelfType(), jsNumber) << c.name;
    EXPECT_TRUE(SameBits(static_cast<const TvxJSONnumber*>(read->Item(0))->AsExtended(), c.value))
        << c.name;
  }

  // A number kept in extended form takes a double through Value like any other.
  const auto wide = TvxJSONnumber::Generate(two53 + 1);
  wide->SetValue(Variant(0.1));
  // The expected value is the double 0.1 widened, not 0.1L, so this passes when nothing of the
  // former extended content is left.
  EXPECT_TRUE(SameBits(wide->AsExtended(), 0.1)) << "extended, then a double";
  EXPECT_EQ(wide->Value().ToDouble(), 0.1);
  // So does a number read as a decimal fraction, more than once.
  const auto read = TvxJSON::ParseUtf8("[0.3]");
  ASSERT_NE(read, nullptr);
  read->Item(0)->SetValue(Variant(0.25));
  EXPECT_TRUE(SameBits(static_cast<const TvxJSONnumber*>(read->Item(0))->AsExtended(), 0.25L));
  read->Item(0)->SetValue(Variant(int32_t{-7}));
  EXPECT_EQ(read->Item(0)->Value().ToDouble(), -7.0);
  // The refused text must leave the -7 in place, which the written list on the next line shows.
  EXPECT_THROW(read->Item(0)->SetValue(Variant(u"x")), rtl::EVariantTypeCastError);
  EXPECT_EQ(TvxJSON::GenerateUtf8(read.get()), "[-7]");
  const auto narrow = TvxJSONnumber::Generate(2);
  narrow->SetValue(Variant(DBL_TRUE_MIN));
  EXPECT_TRUE(SameBits(narrow->AsExtended(), DBL_TRUE_MIN)) << "a double, then another";
}

TEST(Values, WriteValueConvertsOrRefusesLeavingValueUnchanged) {
  TvxJSONnumber number;
  number.SetValue(Variant(int32_t{7}));
  EXPECT_EQ(number.AsExtended(), 7.0L);
  number.SetValue(Variant(true));
  EXPECT_EQ(number.AsExtended(), -1.0L);
  // Text that is no number and Null are both refused, with different exceptions. The -1 left by
  // the true above is read again after each to show that a failed write changes nothing.
  EXPECT_THROW(number.SetValue(Variant(u"seven")), rtl::EVariantTypeCastError);
  EXPECT_EQ(number.AsExtended(), -1.0L);
  EXPECT_THROW(number.SetValue(Variant::Null()), rtl::EVariantError);
  EXPECT_EQ(number.AsExtended(), -1.0L);

  TvxJSONstring text;
  text.SetValue(Variant(u"abc"));
  EXPECT_EQ(text.Text(), u"abc");
  // Null empties a string, whereas a number or a boolean refuses it.
  text.SetValue(Variant::Null());
  EXPECT_EQ(text.Text(), u"");
  text.SetValue(Variant(int32_t{12}));
  EXPECT_EQ(text.Text(), u"12");

  TvxJSONboolean boolean;
  boolean.SetValue(Variant(true));
  EXPECT_TRUE(boolean.AsBoolean());
  boolean.SetValue(Variant(int32_t{0}));
  EXPECT_FALSE(boolean.AsBoolean());
  EXPECT_THROW(boolean.SetValue(Variant::Null()), rtl::EVariantError);
  EXPECT_FALSE(boolean.AsBoolean());

  // Values without a value of their own ignore writes.
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  auto object = TvxJSONobject::Generate(true);
  object->Add(u"a", 1);
  auto pair = TvxJSONobjectmethod::Generate(u"p", TvxJSONnumber::Generate(3));
  TvxJSONnull null;
  // Lists, objects, pairs and nulls drop a written value without raising. The checks after the
  // loop show that the contents stayed: one element in the list, a still 1 and the pair's value
  // still 3.
  for (TvxJSONbase* v : std::vector<TvxJSONbase*>{list.get(), object.get(), pair.get(), &null}) {
    v->SetValue(Variant(u"x"));
    EXPECT_TRUE(v->Value().IsNull());
  }
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(object->getInt(u"a"), 1);
  EXPECT_EQ(pair->ObjValue()->Value(), Variant(3.0));
}

// A list of three and an object of two pairs, for the key table below.
class MemberTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so a test may change the containers without affecting
  // another. The list holds 0, 10 and 20; the object holds a at position 0 and b at position 1.
  void SetUp() override {
    list = TvxJSONlist::Generate();
    for (int i = 0; i < 3; ++i) list->Add(10 * i);
    object = TvxJSONobject::Generate(true);
    object->Add(u"a", 1);
    object->Add(u"b", 2);
  }
  std::unique_ptr<TvxJSONlist> list;
  std::unique_ptr<TvxJSONobject> object;
};

TEST_F(MemberTest, KeyTable) {
  // What Member should return: Self is the container asked, None is null, the Item targets are
  // elements by position (pairs, on the object), and ValueOfB is the value inside pair b rather
  // than the pair.
  enum Target { Self, None, Item0, Item1, Item2, ValueOfB };
  // A fractional key is rounded to the nearest integer, halves going to the even one, so 1.5 and
  // 2.5 both give position 2 while 0.5 and -0.5 give 0. On the object 1.5 also becomes 2, which is
  // past its two pairs, hence None. Text names a pair on an object, but a list answers it with
  // itself. Null and date keys give back the container on both.
  const struct {
    const char* label;
    bool onObject;
    Variant key;
    Target expected;
  } cases[] = {
      {"text on list", false, Variant(u"a"), Self},
      {"int 0", false, Variant(int32_t{0}), Item0},
      {"int 3 out of range", false, Variant(int32_t{3}), None},
      {"int -1", false, Variant(int32_t{-1}), None},
      {"int64", false, Variant(int64_t{1}), Item1},
      {"uint64", false, Variant(uint64_t{2}), Item2},
      {"int8", false, Variant::FromInt8(1), Item1},
      {"int16", false, Variant::FromInt16(2), Item2},
      {"byte", false, Variant::FromUInt8(1), Item1},
      {"word", false, Variant::FromUInt16(0), Item0},
      {"longword", false, Variant::FromUInt32(2), Item2},
      {"1.5 to even", false, Variant(1.5), Item2},
      {"2.5 to even", false, Variant(2.5), Item2},
      {"0.5 to even", false, Variant(0.5), Item0},
      {"-0.5 to even", false, Variant(-0.5), Item0},
      {"0.6", false, Variant(0.6), Item1},
      {"1.4999", false, Variant(1.4999), Item1},
      {"single 1.5", false, Variant::FromSingle(1.5f), Item2},
      {"currency 0.5", false, Variant::FromCurrency(0.5), Item0},
      {"currency 1.5", false, Variant::FromCurrency(1.5), Item2},
      {"true is -1", false, Variant(true), None},
      {"false is 0", false, Variant(false), Item0},
      {"null", false, Variant::Null(), Self},
      {"empty", false, Variant(), Self},
      {"date", false, Variant::FromDate(1.0), Self},
      {"text on object", true, Variant(u"b"), ValueOfB},
      {"other case", true, Variant(u"B"), None},
      {"absent name", true, Variant(u"c"), None},
      {"int 0 on object is the pair", true, Variant(int32_t{0}), Item0},
      {"1.5 on object", true, Variant(1.5), None},
      {"0.5 on object", true, Variant(0.5), Item0},
      {"null on object", true, Variant::Null(), Self},
      {"date on object", true, Variant::FromDate(0.0), Self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TvxJSONcustomlist* target = c.onObject ? static_cast<TvxJSONcustomlist*>(object.get())
                                           : static_cast<TvxJSONcustomlist*>(list.get());
    TvxJSONbase* expected = nullptr;
    switch (c.expected) {
      case Self:
        expected = target;
        break;
      case None:
        expected = nullptr;
        break;
      case Item0:
        expected = target->Item(0);
        break;
      case Item1:
        expected = target->Item(1);
        break;
      case Item2:
        expected = target->Item(2);
        break;
      case ValueOfB:
        expected = object->OldGetField(u"b");
        break;
    }
    // Pointers are compared, so Member has to return the very element held by the container, not
    // an equal copy.
    EXPECT_EQ(target->Member(c.key), expected);
  }
}

TEST_F(MemberTest, PairFoundByPositionReadsNullAndItsNameGivesItsValue) {
  // A position gives the pair, which has no value of its own and reads Null; a name goes straight
  // to the pair's value. Code that looks up members of an object by number has to go on through
  // ObjValue.
  TvxJSONbase* pair = object->Member(Variant(int32_t{0}));
  ASSERT_NE(pair, nullptr);
  EXPECT_TRUE(pair->Value().IsNull());
  TvxJSONbase* value = object->Member(Variant(u"a"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value(), Variant(1.0));
}

TEST_F(MemberTest, KeysOutside32BitsRaiseRangeError) {
  // Some keys miss the 32-bit range by one: 2147483648 and -2147483649. A fractional key is judged
  // after rounding, so 2147483647.5 raises, while -2147483648.5, tried at the end, lands on the
  // lowest valid integer and is merely absent.
  const Variant keys[] = {
      Variant(int64_t{2147483648LL}), Variant(int64_t{-2147483649LL}),
      Variant(uint64_t{~0ULL}),       Variant(2147483647.5),  // rounds to 2^31
      Variant(-2147483649.0),         Variant(1e300),
  };
  for (const Variant& key : keys) {
    for (TvxJSONbase* target :
         {static_cast<TvxJSONbase*>(list.get()), static_cast<TvxJSONbase*>(object.get())}) {
      try {
        target->Member(key);
        ADD_FAILURE() << "no range error for a key of type " << key.TypeName();
      } catch (const rtl::ERangeError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
      }
    }
  }
  // The ends of the range are positions (just absent ones).
  EXPECT_EQ(list->Member(Variant(int32_t{INT32_MAX})), nullptr);
  EXPECT_EQ(list->Member(Variant(-2147483648.5)), nullptr);  // rounds to the even -2^31
}

TEST(Values, AnyKeyOnAScalarOrPairGivesTheValueItself) {
  TvxJSONnumber number;
  TvxJSONstring text;
  TvxJSONboolean boolean;
  TvxJSONnull null;
  TvxJSONobjectmethod pair;
  // The key 1e300 raises a range error on a list or an object; on a scalar or a pair it gives the
  // value itself like the other keys.
  const Variant keys[] = {Variant(u"a"), Variant(int32_t{0}), Variant(1e300), Variant::Null(),
                          Variant(true)};
  for (TvxJSONbase* v : std::vector<TvxJSONbase*>{&number, &text, &boolean, &null, &pair}) {
    for (const Variant& key : keys) EXPECT_EQ(v->Member(key), v) << v->SelfType();
  }
}

TEST(Values, SetItemOutOfRangeOrOnScalarLeavesTheValueWithTheCaller) {
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(2);
  // The list has positions 0 and 1, so 2 is the first one past the end: SetItem does not append
  // there.
  for (int idx : {-1, 2, 100}) {
    auto obj = TvxJSONnumber::Generate(9);
    // Kept because obj is empty after the move; it lets the test see that the same object comes
    // back. SetItem returns ownership of what it did not take, and dropping the result would free
    // it.
    TvxJSONnumber* raw = obj.get();
    auto back = list->SetItem(idx, std::move(obj));
    EXPECT_EQ(back.get(), raw) << idx;
    EXPECT_EQ(list->Count(), 2);
  }
  TvxJSONstring text;
  auto obj = TvxJSONnumber::Generate(9);
  TvxJSONnumber* raw = obj.get();
  EXPECT_EQ(text.SetItem(0, std::move(obj)).get(), raw);

  // In range the old element is freed and the position may end up empty.
  EXPECT_EQ(list->SetItem(0, nullptr), nullptr);
  // The position is emptied, not removed: the count stays 2 and Item(0) is null, so a null from
  // Item does not prove that the index is out of range.
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Item(0), nullptr);
  auto replacement = TvxJSONstring::Generate(u"r");
  TvxJSONstring* r = replacement.get();
  EXPECT_EQ(list->SetItem(1, std::move(replacement)), nullptr);
  EXPECT_EQ(list->Item(1), r);
}

TEST(Values, ListAddRefusesNone) {
  auto list = TvxJSONlist::Generate();
  EXPECT_EQ(list->Add(std::unique_ptr<TvxJSONbase>()), -1);
  EXPECT_EQ(list->Add(nullptr), -1);
  EXPECT_EQ(list->Count(), 0);
  // Position 0 for the first real value shows that the refused calls left no gap.
  EXPECT_EQ(list->Add(std::make_unique<TvxJSONnull>()), 0);
}

TEST(Values, EnumElementOfListNamesThePositionInDecimal) {
  auto list = TvxJSONlist::Generate();
  list->Add(u"a");
  WideString name;
  // The name is filled in whether or not the position exists, so a caller has to judge by the
  // returned pointer: -12 and 1000 give null but still write their digits.
  EXPECT_EQ(list->EnumElement(0, name), list->Item(0));
  EXPECT_EQ(name, u"0");
  EXPECT_EQ(list->EnumElement(-12, name), nullptr);
  EXPECT_EQ(name, u"-12");
  EXPECT_EQ(list->EnumElement(1000, name), nullptr);
  EXPECT_EQ(name, u"1000");
}

}  // namespace
