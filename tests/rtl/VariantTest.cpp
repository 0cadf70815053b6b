/*
 * Checks a value type that carries one of several kinds, from empty and null through integers,
 * floating and currency numbers, dates and booleans to text. Values are built by constructor or by
 * a From function, then read back through the To conversions, which either yield a result or throw
 * a cast or an overflow error. CastMessage turns those errors into text so that their class and
 * wording are compared together. Conversions to and from text depend on a decimal separator shared
 * by the process, so tests that rely on one set it with a scope object first.
 */
#include "rtl/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/NumberFormat.h"

namespace {

using rtl::Variant;
using rtl::VarType;

// Runs f and returns the error's message behind a prefix naming its class, so a test that expects
// overflow fails on a cast error. Exceptions of other types pass through and fail the test; "no
// error" means that f returned normally.
template <typename F>
std::string CastMessage(F&& f) {
  try {
    f();
  } catch (const rtl::EVariantTypeCastError& e) {
    return std::string("cast: ") + e.what();
  } catch (const rtl::EVariantOverflowError& e) {
    return std::string("overflow: ") + e.what();
  }
  return "no error";
}

TEST(Variant, KindsAndNames) {
  const struct {
    // The width of the argument picks the constructor, which is why the table writes int32_t{7}
    // and int64_t{7}. Kinds such as Byte or Currency are made by a From function instead.
    Variant v;
    VarType t;
    const char* name;
  } cases[] = {
      {Variant(), VarType::Empty, "Empty"},
      {Variant::Null(), VarType::Null, "Null"},
      {Variant::FromInt8(-5), VarType::ShortInt, "ShortInt"},
      {Variant::FromInt16(-500), VarType::SmallInt, "SmallInt"},
      {Variant(int32_t{7}), VarType::Integer, "Integer"},
      {Variant(int64_t{7}), VarType::Int64, "Int64"},
      {Variant::FromUInt8(200), VarType::Byte, "Byte"},
      {Variant::FromUInt16(60000), VarType::Word, "Word"},
      {Variant::FromUInt32(4000000000u), VarType::LongWord, "LongWord"},
      {Variant(uint64_t{7}), VarType::UInt64, "UInt64"},
      {Variant::FromSingle(1.5f), VarType::Single, "Single"},
      {Variant(1.5), VarType::Double, "Double"},
      {Variant::FromCurrency(1.5), VarType::Currency, "Currency"},
      {Variant::FromDate(1.5), VarType::Date, "Date"},
      {Variant(true), VarType::Boolean, "Boolean"},
      {Variant(u"x"), VarType::String, "String"},
      {Variant(std::u16string(u"x")), VarType::String, "String"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.Type(), c.t);
    // Compares the characters, not the pointers. The name must be the same whether asked of the
    // value or of its kind.
    EXPECT_STREQ(c.v.TypeName(), c.name);
    EXPECT_STREQ(rtl::VarTypeName(c.t), c.name);
  }
}

TEST(Variant, Predicates) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_TRUE(Variant(u"a").IsText());
  // Boolean counts as a number here, though not as a floating one.
  for (const Variant& v : {Variant::FromInt8(1), Variant::FromInt16(1), Variant(int32_t{1}),
                           Variant(int64_t{1}), Variant::FromUInt8(1), Variant::FromUInt16(1),
                           Variant::FromUInt32(1), Variant(uint64_t{1}), Variant(true)}) {
    EXPECT_TRUE(v.IsNumeric()) << v.TypeName();
    EXPECT_FALSE(v.IsFloat()) << v.TypeName();
  }
  // Currency counts as floating for this predicate, alongside Single and Double.
  for (const Variant& v : {Variant::FromSingle(1), Variant(1.0), Variant::FromCurrency(1)}) {
    EXPECT_TRUE(v.IsNumeric()) << v.TypeName();
    EXPECT_TRUE(v.IsFloat()) << v.TypeName();
  }
  // The predicates look at the kind, not at whether a conversion would work: the text "1" and a
  // date both convert to a number, yet neither is numeric.
  for (const Variant& v : {Variant(), Variant::Null(), Variant(u"1"), Variant::FromDate(1)}) {
    EXPECT_FALSE(v.IsNumeric()) << v.TypeName();
    EXPECT_FALSE(v.IsFloat()) << v.TypeName();
  }
}

TEST(Variant, ToDouble) {
  EXPECT_EQ(Variant().ToDouble(), 0.0);
  EXPECT_EQ(Variant(int32_t{-3}).ToDouble(), -3.0);
  EXPECT_EQ(Variant::FromUInt8(255).ToDouble(), 255.0);
  EXPECT_EQ(Variant(0.1).ToDouble(), 0.1);
  // Widening keeps the single's exact value, which differs from the double 0.1.
  EXPECT_EQ(Variant::FromSingle(0.1f).ToDouble(), static_cast<double>(0.1f));
  EXPECT_EQ(Variant::FromCurrency(1.2345).ToDouble(), 1.2345);
  EXPECT_EQ(Variant::FromDate(2.25).ToDouble(), 2.25);
  // True is -1 as a number, and the integer conversions agree.
  EXPECT_EQ(Variant(true).ToDouble(), -1.0);
  EXPECT_EQ(Variant(false).ToDouble(), 0.0);
  // Beyond 2^53: the nearest double.
  EXPECT_EQ(Variant(int64_t{9007199254740993}).ToDouble(), 9007199254740992.0);
  EXPECT_EQ(Variant(std::numeric_limits<uint64_t>::max()).ToDouble(), 18446744073709551616.0);
  EXPECT_EQ(Variant(std::numeric_limits<int64_t>::min()).ToDouble(), -9223372036854775808.0);
}

TEST(Variant, TextToDoubleUsesTheProcessSeparator) {
  {
    // The inner block ends this scope object before the one for the comma is created.
    rtl::DecimalSeparatorScope dot(u'.');
    EXPECT_EQ(Variant(u"1.5").ToDouble(), 1.5);
    // Blanks around the number and an exponent are accepted.
    EXPECT_EQ(Variant(u" -2.5e3 ").ToDouble(), -2500.0);
    EXPECT_EQ(Variant(u"0.1").ToDouble(), 0.1);
    // The separator that is not in force makes the text invalid; it is not skipped as a grouping
    // mark.
    EXPECT_EQ(CastMessage([] { Variant(u"1,5").ToDouble(); }),
              "cast: Could not convert variant of type (String) into type (Double)");
  }
  rtl::DecimalSeparatorScope comma(u',');
  EXPECT_EQ(Variant(u"1,5").ToDouble(), 1.5);
  EXPECT_EQ(CastMessage([] { Variant(u"1.5").ToDouble(); }),
            "cast: Could not convert variant of type (String) into type (Double)");
}

TEST(Variant, TextThatIsNoNumber) {
  // Even "true" is no number: the word is understood by ToBoolean but not by the numeric
  // conversions.
  for (const char16_t* t : {u"", u"abc", u"1x", u"true"}) {
    EXPECT_EQ(CastMessage([t] { Variant(t).ToDouble(); }),
              "cast: Could not convert variant of type (String) into type (Double)");
    EXPECT_EQ(CastMessage([t] { Variant(t).ToInt32(); }),
              "cast: Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(CastMessage([t] { Variant(t).ToInt64(); }),
              "cast: Could not convert variant of type (String) into type (Int64)");
  }
  // Well-formed text whose value exceeds the range of a double is an overflow.
  EXPECT_EQ(CastMessage([] { Variant(u"1e400").ToDouble(); }),
            "overflow: Overflow while converting variant of type (String) into type (Double)");
  // With an exponent this large the text is reported as not convertible, not as an overflow, so
  // the two cases need separate expectations.
  EXPECT_EQ(CastMessage([] { Variant(u"1e5000").ToDouble(); }),
            "cast: Could not convert variant of type (String) into type (Double)");
}

TEST(Variant, NullConvertsToNothing) {
  const Variant n = Variant::Null();
  EXPECT_EQ(CastMessage([&] { n.ToDouble(); }),
            "cast: Could not convert variant of type (Null) into type (Double)");
  EXPECT_EQ(CastMessage([&] { n.ToInt32(); }),
            "cast: Could not convert variant of type (Null) into type (Integer)");
  EXPECT_EQ(CastMessage([&] { n.ToInt64(); }),
            "cast: Could not convert variant of type (Null) into type (Int64)");
  EXPECT_EQ(CastMessage([&] { n.ToBoolean(); }),
            "cast: Could not convert variant of type (Null) into type (Boolean)");
  EXPECT_EQ(CastMessage([&] { n.ToString(); }),
            "cast: Could not convert variant of type (Null) into type (String)");
  // Callers may catch the same error by either of these broader types, so both must remain bases
  // of the cast error.
  EXPECT_THROW(n.ToDouble(), rtl::EVariantError);
  EXPECT_THROW(n.ToDouble(), rtl::Exception);
}

// The counterpart to Null: an empty variant converts without error to the zero value of each
// target.
TEST(Variant, EmptyIsZeroFalseAndEmptyText) {
  EXPECT_EQ(Variant().ToDouble(), 0.0);
  EXPECT_EQ(Variant().ToInt32(), 0);
  EXPECT_EQ(Variant().ToInt64(), 0);
  EXPECT_FALSE(Variant().ToBoolean());
  EXPECT_EQ(Variant().ToString(), u"");
}

TEST(Variant, ToInt32RoundsHalfToEven) {
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 0.49999999999999994 is the
  // largest double below a half; adding 0.5 and truncating would wrongly make it 1. The range is
  // judged after rounding: -2147483648.5 is a tie that rounds to INT32_MIN and still fits.
  const struct {
    double v;
    int32_t i;
  } cases[] = {{0.5, 0},
               {1.5, 2},
               {2.5, 2},
               {3.5, 4},
               {-0.5, 0},
               {-1.5, -2},
               {-2.5, -2},
               {2.4, 2},
               {2.6, 3},
               {-2.6, -3},
               {0.49999999999999994, 0},
               {1e-300, 0},
               {-0.0, 0},
               {2147483647.0, 2147483647},
               {-2147483648.0, INT32_MIN},
               {2147483647.4, 2147483647},
               {-2147483648.5, INT32_MIN}};
  for (const auto& c : cases) {
    EXPECT_EQ(Variant(c.v).ToInt32(), c.i) << c.v;
    EXPECT_EQ(Variant(c.v).ToInt64(), c.i) << c.v;
  }
  EXPECT_EQ(Variant::FromCurrency(2.5).ToInt32(), 2);
  EXPECT_EQ(Variant::FromCurrency(3.5).ToInt32(), 4);
  EXPECT_EQ(Variant::FromCurrency(-2.5).ToInt32(), -2);
  EXPECT_EQ(Variant::FromCurrency(-3.5).ToInt32(), -4);
  // One ten-thousandth above the half is no longer a tie, so it rounds up.
  EXPECT_EQ(Variant::FromCurrency(2.5001).ToInt32(), 3);
  EXPECT_EQ(Variant::FromCurrency(-2.4999).ToInt32(), -2);
  EXPECT_EQ(Variant::FromSingle(2.5f).ToInt32(), 2);
  // A date rounds like any other number; its time of day is not simply cut off.
  EXPECT_EQ(Variant::FromDate(3.5).ToInt32(), 4);
  rtl::DecimalSeparatorScope dot(u'.');
  EXPECT_EQ(Variant(u"2.5").ToInt32(), 2);
  EXPECT_EQ(Variant(u" 17 ").ToInt32(), 17);
  // A double cannot hold 2^63 - 1. Passing the text through one would give 2^63 and an overflow,
  // so integer text needs an exact path.
  EXPECT_EQ(Variant(u"9223372036854775807").ToInt64(), INT64_MAX);
  EXPECT_EQ(Variant(u"-9223372036854775808").ToInt64(), INT64_MIN);
}

TEST(Variant, IntegerOverflow) {
  // The tie rounds to the even 2147483648, one past the limit, whereas 2147483647.4 in the
  // rounding table still fits.
  EXPECT_EQ(CastMessage([] { Variant(2147483647.5).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Double) into type (Integer)");
  EXPECT_EQ(CastMessage([] { Variant(-2147483648.6).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Double) into type (Integer)");
  EXPECT_EQ(CastMessage([] { Variant(1e300).ToInt64(); }),
            "overflow: Overflow while converting variant of type (Double) into type (Int64)");
  // 2^63 is one more than INT64_MAX, while -2^63 is exactly INT64_MIN. The range check therefore
  // cannot treat both ends alike.
  EXPECT_EQ(CastMessage([] { Variant(9223372036854775808.0).ToInt64(); }),
            "overflow: Overflow while converting variant of type (Double) into type (Int64)");
  EXPECT_EQ(Variant(-9223372036854775808.0).ToInt64(), INT64_MIN);
  EXPECT_EQ(CastMessage([] { Variant(INFINITY).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Double) into type (Integer)");
  // NaN has no place in any range, so it is a cast error; infinity counts as an overflow.
  EXPECT_EQ(CastMessage([] { Variant(NAN).ToInt32(); }),
            "cast: Could not convert variant of type (Double) into type (Integer)");
  EXPECT_EQ(CastMessage([] { Variant(int64_t{2147483648}).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Int64) into type (Integer)");
  EXPECT_EQ(CastMessage([] { Variant(int64_t{-2147483649}).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Int64) into type (Integer)");
  // The value fits LongWord but not a signed 32-bit integer. It must be refused rather than
  // wrapped to a negative number; the 64-bit conversion takes it.
  EXPECT_EQ(CastMessage([] { Variant::FromUInt32(4000000000u).ToInt32(); }),
            "overflow: Overflow while converting variant of type (LongWord) into type (Integer)");
  EXPECT_EQ(Variant::FromUInt32(4000000000u).ToInt64(), 4000000000);
  EXPECT_EQ(CastMessage([] { Variant(uint64_t{1} << 63).ToInt64(); }),
            "overflow: Overflow while converting variant of type (UInt64) into type (Int64)");
  // The message names the kind the variant holds, Single, even if the value is widened on the way.
  EXPECT_EQ(CastMessage([] { Variant::FromSingle(3e9f).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Single) into type (Integer)");
  EXPECT_EQ(CastMessage([] { Variant::FromCurrency(3e9).ToInt32(); }),
            "overflow: Overflow while converting variant of type (Currency) into type (Integer)");
  rtl::DecimalSeparatorScope dot(u'.');
  // Text that reads as a number but is too large is an overflow. A cast error is kept for text
  // that cannot be read.
  EXPECT_EQ(CastMessage([] { Variant(u"3000000000").ToInt32(); }),
            "overflow: Overflow while converting variant of type (String) into type (Integer)");
  EXPECT_EQ(CastMessage([] { Variant(u"9223372036854775808").ToInt64(); }),
            "overflow: Overflow while converting variant of type (String) into type (Int64)");
}

// Uses the extreme values of the narrower kinds, where a wrong sign extension would show.
TEST(Variant, IntegersAmongEachOther) {
  EXPECT_EQ(Variant::FromInt8(-128).ToInt32(), -128);
  EXPECT_EQ(Variant::FromInt16(-32768).ToInt64(), -32768);
  EXPECT_EQ(Variant::FromUInt16(65535).ToInt32(), 65535);
  EXPECT_EQ(Variant(int64_t{-2147483648}).ToInt32(), INT32_MIN);
  EXPECT_EQ(Variant(true).ToInt32(), -1);
  EXPECT_EQ(Variant(false).ToInt64(), 0);
}

TEST(Variant, ToBoolean) {
  EXPECT_TRUE(Variant(true).ToBoolean());
  EXPECT_FALSE(Variant(false).ToBoolean());
  EXPECT_TRUE(Variant(int32_t{2}).ToBoolean());
  EXPECT_FALSE(Variant(int32_t{0}).ToBoolean());
  EXPECT_TRUE(Variant(uint64_t{1}).ToBoolean());
  // Any nonzero value is true. Going through an integer first would round -0.5 to 0 and give
  // false.
  EXPECT_TRUE(Variant(-0.5).ToBoolean());
  EXPECT_FALSE(Variant(0.0).ToBoolean());
  EXPECT_FALSE(Variant::FromCurrency(0).ToBoolean());
  // The smallest step a currency value can take must still count as nonzero.
  EXPECT_TRUE(Variant::FromCurrency(0.0001).ToBoolean());
  // The words are matched without regard to letter case.
  for (const char16_t* t : {u"true", u"TRUE", u"True", u"tRuE"})
    EXPECT_TRUE(Variant(t).ToBoolean());
  for (const char16_t* t : {u"false", u"FALSE", u"False"}) EXPECT_FALSE(Variant(t).ToBoolean());
  rtl::DecimalSeparatorScope dot(u'.');
  // Text that is not one of the two words is read as a number, with zero as false; this is why the
  // separator is set first.
  EXPECT_TRUE(Variant(u"1").ToBoolean());
  EXPECT_TRUE(Variant(u"-1").ToBoolean());
  EXPECT_TRUE(Variant(u"0.5").ToBoolean());
  EXPECT_FALSE(Variant(u"0").ToBoolean());
  EXPECT_FALSE(Variant(u" 0.0 ").ToBoolean());
  EXPECT_EQ(CastMessage([] { Variant(u"yes").ToBoolean(); }),
            "cast: Could not convert variant of type (String) into type (Boolean)");
  // Empty text is an error, unlike an empty variant, which converts to false.
  EXPECT_EQ(CastMessage([] { Variant(u"").ToBoolean(); }),
            "cast: Could not convert variant of type (String) into type (Boolean)");
}

TEST(Variant, ToString) {
  rtl::DecimalSeparatorScope dot(u'.');
  EXPECT_EQ(Variant(true).ToString(), u"True");
  EXPECT_EQ(Variant(false).ToString(), u"False");
  EXPECT_EQ(Variant(int32_t{-42}).ToString(), u"-42");
  // This value has no positive counterpart in 64 bits, so code that negates first and then prints
  // digits would overflow.
  EXPECT_EQ(Variant(std::numeric_limits<int64_t>::min()).ToString(), u"-9223372036854775808");
  EXPECT_EQ(Variant(std::numeric_limits<uint64_t>::max()).ToString(), u"18446744073709551615");
  EXPECT_EQ(Variant::FromInt8(-7).ToString(), u"-7");
  EXPECT_EQ(Variant::FromUInt8(7).ToString(), u"7");
  EXPECT_EQ(Variant(1.5).ToString(), u"1.5");
  EXPECT_EQ(Variant(0.1).ToString(), u"0.1");
  // The exponent has a capital E and no plus sign.
  EXPECT_EQ(Variant(1e20).ToString(), u"1E20");
  EXPECT_EQ(Variant(-1.5e-7).ToString(), u"-1.5E-7");
  EXPECT_EQ(Variant(100.0).ToString(), u"100");
  EXPECT_EQ(Variant::FromSingle(0.5f).ToString(), u"0.5");
  EXPECT_EQ(Variant::FromCurrency(1.5).ToString(), u"1.5");
  EXPECT_EQ(Variant::FromCurrency(-1.2345).ToString(), u"-1.2345");
  // The sign must survive although the whole part is zero; taking it from the whole part would
  // lose it.
  EXPECT_EQ(Variant::FromCurrency(-0.0001).ToString(), u"-0.0001");
  EXPECT_EQ(Variant::FromCurrency(3).ToString(), u"3");
  // Currency keeps four decimals, so the fifth is rounded away when the value is made.
  EXPECT_EQ(Variant::FromCurrency(1.23456).ToString(), u"1.2346");
  // Day 0 is 1899-12-30, and negative days count back from it. The time is written only when there
  // is a fraction: 45000.5 shows 12:00:00, while whole days show the date alone.
  EXPECT_EQ(Variant::FromDate(0).ToString(), u"1899-12-30");
  EXPECT_EQ(Variant::FromDate(2).ToString(), u"1900-01-01");
  EXPECT_EQ(Variant::FromDate(45000.5).ToString(), u"2023-03-15 12:00:00");
  EXPECT_EQ(Variant::FromDate(-1).ToString(), u"1899-12-29");
  EXPECT_EQ(Variant(u"text").ToString(), u"text");
  EXPECT_EQ(Variant().ToString(), u"");
  rtl::DecimalSeparatorScope comma(u',');
  EXPECT_EQ(Variant(1.5).ToString(), u"1,5");
  EXPECT_EQ(Variant::FromCurrency(1.25).ToString(), u"1,25");
}

TEST(Variant, TextRoundTripsThroughNumbers) {
  // The separator stays the same for writing and reading, as the round trip requires. The values
  // have at most 12 significant digits and must come back as the identical double.
  rtl::DecimalSeparatorScope comma(u',');
  for (double d : {1.5, -2.25, 1e-5, 123456789.125, 40.4167754}) {
    EXPECT_EQ(Variant(Variant(d).ToString()).ToDouble(), d) << d;
  }
}

TEST(Variant, Currency) {
  rtl::DecimalSeparatorScope dot(u'.');
  // Exact halves of the fourth decimal go to the even neighbour.
  EXPECT_EQ(Variant::FromCurrency(1.03125).ToString(), u"1.0312");
  EXPECT_EQ(Variant::FromCurrency(1.09375).ToString(), u"1.0938");
  EXPECT_EQ(Variant::FromCurrency(-1.03125).ToString(), u"-1.0312");
  // Otherwise the nearest: the double written 1.00005 lies above the half, 0.00015 below it.
  EXPECT_EQ(Variant::FromCurrency(1.00005).ToString(), u"1.0001");
  EXPECT_EQ(Variant::FromCurrency(0.00015).ToString(), u"0.0001");
  EXPECT_EQ(Variant::FromCurrency(922337203685477.0).ToInt64(), 922337203685477);
  // 1e15 is 1e19 ten-thousandths, beyond the signed 64-bit limit of about 9.22e18. The error comes
  // from the From function, before there is a variant to convert.
  EXPECT_EQ(CastMessage([] { Variant::FromCurrency(1e15); }),
            "overflow: Overflow while converting variant of type (Double) into type (Currency)");
  // NaN is an overflow here, whereas converting a NaN variant to an integer is a cast error.
  EXPECT_EQ(CastMessage([] { Variant::FromCurrency(NAN); }),
            "overflow: Overflow while converting variant of type (Double) into type (Currency)");
}

TEST(Variant, EqualityComparesKindAndValue) {
  EXPECT_EQ(Variant(), Variant());
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_NE(Variant(), Variant::Null());
  EXPECT_EQ(Variant(1.5), Variant(1.5));
  EXPECT_NE(Variant(1.5), Variant(2.5));
  // Equal numbers of different kinds are not equal; no conversion takes place before the
  // comparison.
  EXPECT_NE(Variant(1.0), Variant(int32_t{1}));
  EXPECT_NE(Variant(int32_t{1}), Variant(int64_t{1}));
  EXPECT_NE(Variant(1.0), Variant::FromDate(1.0));
  EXPECT_NE(Variant(true), Variant(int64_t{1}));
  EXPECT_EQ(Variant(u"a"), Variant(std::u16string(u"a")));
  EXPECT_NE(Variant(u"a"), Variant(u"A"));
  // Doubles follow the usual floating-point rules: NaN differs from itself and the two zeros are
  // equal. Comparing the stored bits would get both wrong.
  EXPECT_NE(Variant(NAN), Variant(NAN));
  EXPECT_EQ(Variant(0.0), Variant(-0.0));
}

}  // namespace
