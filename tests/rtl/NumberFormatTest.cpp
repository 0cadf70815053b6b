/*
 * Checks number formatting and reading that use a decimal separator shared by the whole process.
 * Tests whose result depends on the separator first set it through a DecimalSeparatorScope, which
 * puts the former one back at the end of its block. Doubles are written with five decimals and
 * compared with literals and with a rounding done on decimal text; extended values go through
 * FloatToStr and back through TryStrToFloat. Further tests cover how the separator is taken from a
 * named locale or from the environment, and that the C library's own locale has no effect.
 */
#include "rtl/NumberFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <random>
#include <string>

#include "rtl/FloatText.h"

namespace {

using rtl::DecimalSeparatorScope;
using rtl::FloatToStr;
using rtl::FormatFloat00000;
using rtl::TryStrToFloat;

// Widens char by char, which is right for ASCII text only.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(DecimalSeparator, SetAndScope) {
  // The starting separator is remembered, not assumed to be a point, and the nested scopes must
  // undo their changes in reverse order.
  const char16_t start = rtl::DecimalSeparator();
  {
    DecimalSeparatorScope comma(u',');
    EXPECT_EQ(rtl::DecimalSeparator(), u',');
    {
      DecimalSeparatorScope dot(u'.');
      EXPECT_EQ(rtl::DecimalSeparator(), u'.');
    }
    EXPECT_EQ(rtl::DecimalSeparator(), u',');
  }
  EXPECT_EQ(rtl::DecimalSeparator(), start);
}

TEST(DecimalSeparator, FromNamedLocales) {
  EXPECT_EQ(rtl::LocaleDecimalSeparator("C"), u'.');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("POSIX"), u'.');
  // An unknown name and a null pointer both fall back to the point instead of failing.
  EXPECT_EQ(rtl::LocaleDecimalSeparator("xx_NOWHERE.UTF-8"), u'.');
  EXPECT_EQ(rtl::LocaleDecimalSeparator(nullptr), u'.');
}

TEST(DecimalSeparator, FromUserLocale) {
  // InitFromUserLocale overwrites the separator, and this scope restores it at the end. Neither
  // locale below uses the question mark, so a call that changed nothing would be noticed.
  DecimalSeparatorScope keep(u'?');
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because setenv may invalidate the pointer from getenv. After this the
  // pointer is only compared with null.
  const std::string savedValue = saved != nullptr ? saved : "";
  // LC_ALL takes precedence over LC_NUMERIC and LANG, so it alone decides the user locale here.
  setenv("LC_ALL", "C", 1);
  rtl::InitFromUserLocale();
  EXPECT_EQ(rtl::DecimalSeparator(), u'.');
  // Where the German locale is not installed the lookup gives a point, and this part is left out.
  if (rtl::LocaleDecimalSeparator("de_DE.UTF-8") == u',') {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    rtl::InitFromUserLocale();
    EXPECT_EQ(rtl::DecimalSeparator(), u',');
  }
  // A variable that was not set is removed again, since an empty value would not be the same
  // state.
  if (saved != nullptr) {
    setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST(FormatFloat00000, Examples) {
  DecimalSeparatorScope dot(u'.');
  const struct {
    double v;
    const char16_t* text;
  } cases[] = {
      {40.4167754, u"40.41678"},
      {-3.7037902, u"-3.70379"},
      {0.0, u"0.00000"},
      {-0.0, u"0.00000"},
      {-0.000001, u"0.00000"},
      {-0.000004999, u"0.00000"},
      {-0.000005, u"-0.00001"},
      {0.000005, u"0.00001"},
      {0.0000049999999, u"0.00000"},
      {1e-300, u"0.00000"},
      {1.000005, u"1.00001"},
      {1.000004999, u"1.00000"},
      {2.675, u"2.67500"},
      {0.123455, u"0.12346"},
      {-0.123455, u"-0.12346"},
      {-3.7, u"-3.70000"},
      {1.0, u"1.00000"},
      {123456.789, u"123456.78900"},
      {9.999995, u"10.00000"},
      {-9.999995, u"-10.00000"},
      {999999.999995, u"1000000.00000"},
      {1e20, u"100000000000000000000.00000"},
      {1.5e-5, u"0.00002"},
      {4.4999e-6, u"0.00000"},
      {180.0, u"180.00000"},
      {-180.0, u"-180.00000"},
  };
  // Halves go away from zero, so -0.000005 gives -0.00001. A negative number that rounds to zero
  // loses its minus, as -0.000004999 does. A carry may add an integer digit: 9.999995 gives
  // 10.00000.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat00000(c.v), c.text) << c.v;
}

TEST(FormatFloat00000, SpecialValues) {
  EXPECT_EQ(FormatFloat00000(NAN), u"NAN");
  EXPECT_EQ(FormatFloat00000(INFINITY), u"INF");
  EXPECT_EQ(FormatFloat00000(-INFINITY), u"-INF");
  // 309 integer digits, then the separator and five decimals.
  EXPECT_EQ(FormatFloat00000(1.7976931348623157e308).size(), 309u + 6u);
}

TEST(FormatFloat00000, UsesTheProcessSeparator) {
  DecimalSeparatorScope comma(u',');
  EXPECT_EQ(FormatFloat00000(40.4167754), u"40,41678");
  EXPECT_EQ(FormatFloat00000(-3.7037902), u"-3,70379");
  EXPECT_EQ(FormatFloat00000(1e20), u"100000000000000000000,00000");
}

// The same rounding worked out from the fixed shortest form.
std::u16string Reference00000(double v) {
  char buf[400];
  // Without a precision to_chars gives the shortest digits that read back as the same double, and
  // it ignores the locale. The sign is left out here and added at the end.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  if (r.ec != std::errc()) {
    ADD_FAILURE() << "no room for " << v;
    return {};
  }
  std::string s(buf, r.ptr);
  std::size_t point = s.find('.');
  if (point == std::string::npos) {
    point = s.size();
    s += '.';
  }
  // The padding makes sure that five decimals and a sixth digit exist, even for a number without a
  // fraction.
  s += "000000";
  // Integer digits and five decimals in one string, so a carry can run across the point. For
  // 0.123455 this is 012345; the sixth decimal is 5, so it becomes 012346 and then 0.12346.
  std::string whole = s.substr(0, point) + s.substr(point + 1, 5);
  if (s[point + 6] >= '5') {
    int i = static_cast<int>(whole.size()) - 1;
    while (i >= 0 && whole[static_cast<std::size_t>(i)] == '9')
      whole[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      // All digits were nines: 9.999995 goes from 999999 to 000000, and the new 1 in front makes
      // it 10.00000.
      whole.insert(0, "1");
    } else {
      ++whole[static_cast<std::size_t>(i)];
    }
  }
  std::string out = whole.substr(0, whole.size() - 5) + "." + whole.substr(whole.size() - 5);
  // The minus is written only if a digit other than zero is left after rounding.
  if (v < 0 && whole.find_first_not_of('0') != std::string::npos) out.insert(0, "-");
  return U(out);
}

TEST(FormatFloat00000, RandomMatchesReference) {
  DecimalSeparatorScope dot(u'.');
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> coordinate(-180.0, 180.0);
  for (int i = 0; i < 50000; ++i) {
    double v = coordinate(rng);
    if (i % 3 == 0) v = std::round(v * 1e6) / 1e6;  // six decimals: many halves in the sixth
    // Scales by powers of two from 2^-40 to 2^39, so tiny values and integer parts of up to
    // fourteen digits occur too.
    if (i % 7 == 0) v = std::ldexp(v, static_cast<int>(rng() % 80) - 40);
    ASSERT_EQ(FormatFloat00000(v), Reference00000(v)) << v;
  }
}

TEST(FloatToStr, GeneralFormWithTheProcessSeparator) {
  {
    DecimalSeparatorScope dot(u'.');
    EXPECT_EQ(FloatToStr(1.5L), u"1.5");
    EXPECT_EQ(FloatToStr(1e20L), u"1E20");
    EXPECT_EQ(FloatToStr(0.0001L), u"0.0001");
    EXPECT_EQ(FloatToStr(0.00001L), u"1E-5");
    EXPECT_EQ(FloatToStr(-2.5L), u"-2.5");
    EXPECT_EQ(FloatToStr(100.0L), u"100");
  }
  // Only the point changes with the separator. The digits and the exponent stay as they were, and
  // NAN and INF contain nothing to replace.
  DecimalSeparatorScope comma(u',');
  EXPECT_EQ(FloatToStr(1.5L), u"1,5");
  EXPECT_EQ(FloatToStr(-1.5e-7L), u"-1,5E-7");
  EXPECT_EQ(FloatToStr(1.0L / 3), u"0,333333333333333");
  EXPECT_EQ(FloatToStr(NAN), u"NAN");
  EXPECT_EQ(FloatToStr(-INFINITY), u"-INF");
}

long double Read(std::u16string_view text, bool* ok) {
  // A marker value: the tests for refused texts use it to see that v was not written.
  long double v = -12345.0L;
  *ok = TryStrToFloat(text, v);
  return v;
}

TEST(TryStrToFloat, AcceptedTexts) {
  DecimalSeparatorScope dot(u'.');
  const struct {
    const char16_t* text;
    long double v;
  } cases[] = {
      {u"0", 0.0L},         {u"1", 1.0L},       {u"-1", -1.0L},
      {u"+1", 1.0L},        {u"1.5", 1.5L},     {u"  1.5  ", 1.5L},
      {u"\t1.5\r\n", 1.5L}, {u".5", 0.5L},      {u"5.", 5.0L},
      {u"-.5", -0.5L},      {u"1e3", 1000.0L},  {u"1E-3", 0.001L},
      {u"1.5e+2", 150.0L},  {u"007", 7.0L},     {u"40.4167754", 40.4167754L},
      {u"1e4932", 1e4932L}, {u"1e-5000", 0.0L},
  };
  // Blanks, tabs and line ends around the number are accepted, as is a point with digits on only
  // one side. A value too small for the range reads as zero and is not refused.
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(Read(c.text, &ok), c.v) << testing::PrintToString(std::u16string(c.text));
    EXPECT_TRUE(ok);
  }
  bool ok = false;
  EXPECT_TRUE(std::signbit(Read(u"-0", &ok)));
}

TEST(TryStrToFloat, RefusedTexts) {
  DecimalSeparatorScope dot(u'.');
  const char16_t* texts[] = {u"",     u"   ",  u".",    u"-",      u"+",    u"e5",   u"1e",
                             u"1e+",  u"1.5x", u"x1.5", u"1 5",    u"1,5",  u"--1",  u"1..5",
                             u"0x10", u"INF",  u"NAN",  u"1e4933", u"true", u"1.5.", u"١"};
  // Among the refused texts are numbers without digits, exponents without digits and anything left
  // over after the number. INF and NAN are refused although FloatToStr writes them, 1e4933 because
  // it is too large, and the last text because its digit is not an ASCII one.
  for (const char16_t* t : texts) {
    bool ok = true;
    const long double v = Read(t, &ok);
    EXPECT_FALSE(ok) << testing::PrintToString(std::u16string(t));
    EXPECT_EQ(v, -12345.0L);  // untouched
  }
}

TEST(TryStrToFloat, UsesTheProcessSeparator) {
  DecimalSeparatorScope comma(u',');
  bool ok = false;
  EXPECT_EQ(Read(u"1,5", &ok), 1.5L);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Read(u"-3,7037902", &ok), -3.7037902L);
  EXPECT_TRUE(ok);
  // The point is not kept as a second choice while the comma is set.
  Read(u"1.5", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(FloatToStr(1.25e-7L), &ok), 1.25e-7L);
  EXPECT_TRUE(ok);
}

TEST(TryStrToFloat, ReadsWhatFloatToStrWrites) {
  DecimalSeparatorScope comma(u',');
  std::mt19937_64 rng(17);
  for (int i = 0; i < 2000; ++i) {
    // A 64-bit integer fits the significand exactly, and ldexp then spreads the values over
    // exponents from -130 to 69.
    const long double v =
        std::ldexp(static_cast<long double>(rng()), static_cast<int>(rng() % 200) - 130);
    bool ok = false;
    const long double back = Read(FloatToStr(v), &ok);
    ASSERT_TRUE(ok);
    // Only fifteen digits are written, so the value comes back close to v but not bit for bit.
    ASSERT_LE(std::fabs(back - v), std::fabs(v) * 5e-15L);
  }
}

// The process locale of the C library changes none of this; only the named locale is asked.
TEST(NumberFormatLocale, CommaLocale) {
  // Kept as a copy for the restoring call at the end. A check that returned early would leave the
  // comma locale active for later tests.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 missing";
  EXPECT_EQ(rtl::LocaleDecimalSeparator("de_DE.UTF-8"), u',');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("C"), u'.');
  char buf[rtl::kGeneral15Max];
  EXPECT_EQ(std::string(buf, rtl::FormatGeneral15(1.5L, buf)), "1.5");
  EXPECT_EQ(std::string(buf, rtl::FormatGeneral15(1e-30L, buf)), "1E-30");
  const std::string text = "40.4167754";
  long double v = 0;
  EXPECT_TRUE(rtl::DecimalToExtended(text.data(), text.data() + text.size(), v));
  EXPECT_EQ(v, 40.4167754L);
  {
    // These two functions follow the process separator, so it is set to a point here; the comma of
    // the C library's locale must not get through.
    DecimalSeparatorScope dot(u'.');
    EXPECT_EQ(FormatFloat00000(40.4167754), u"40.41678");
    EXPECT_EQ(FloatToStr(2.5L), u"2.5");
  }
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
