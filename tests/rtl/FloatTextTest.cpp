/*
 * Checks the conversion of 80-bit extended values and doubles to decimal text, and of decimal text
 * back to extended values. Small wrappers call the rtl functions and turn their buffers and
 * lengths into strings, and the tests compare those with literal tables, with a slow printf-based
 * rendering, or with the C library's strtold. Read values are mostly compared by their ten stored
 * bytes, so the sign of zero and the last bit count. The random tests use fixed seeds. Reference
 * values are produced under a private "C" locale, so the process locale cannot change them.
 */
#include "rtl/DecimalCore.h"
#include "rtl/FloatText.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Every case a double holds exactly checks the double overload against the extended one too.
std::string General15(long double v) {
  char buf[rtl::kGeneral15Max];
  const std::size_t n = rtl::FormatGeneral15(v, buf);
  EXPECT_LE(n, rtl::kGeneral15Max);
  // The text is cut by the returned length and copied out here, because the double call below
  // writes into the same buffer.
  std::string text(buf, n);
  const auto d = static_cast<double>(v);
  // The overloads can be compared only where narrowing loses nothing: 1.5 qualifies, 0.1L does
  // not. NaN is unequal to itself, so it needs its own condition.
  if (static_cast<long double>(d) == v || (std::isnan(d) && std::isnan(v))) {
    EXPECT_EQ(std::string(buf, rtl::FormatGeneral15(d, buf)), text) << "as a double";
  }
  return text;
}

// The ten bytes that hold an extended value (the rest of a long double is padding).
std::string Bits(long double v) {
  // Comparing these bytes is stricter than ==, which takes -0 and 0 as equal.
  char b[10];
  std::memcpy(b, &v, sizeof b);
  return std::string(b, sizeof b);
}

// Builds an x87 extended value from its stored fields, low byte first: eight bytes of significand,
// then two of sign and exponent. The significand holds its leading 1 explicitly, so a normal
// number needs bit 63 set by the caller. Exponent 16383 with significand 2^63 gives 1.0.
long double FromParts(bool negative, unsigned exponent, uint64_t significand) {
  unsigned char b[sizeof(long double)] = {};
  std::memcpy(b, &significand, 8);
  // The sign is bit 15, above the 15 bits of the biased exponent.
  const unsigned se = (negative ? 0x8000u : 0u) | (exponent & 0x7fffu);
  b[8] = static_cast<unsigned char>(se & 0xff);
  b[9] = static_cast<unsigned char>(se >> 8);
  long double v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

// Hexadecimal output shows the exact value in a failure message, where a rounded decimal could
// hide a difference in the last bit.
std::string Hex(long double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%La", v);
  return b;
}

locale_t CLocale() {
  // Created on first use and kept for the whole run, so no caller may free it.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// The end pointer is not asked for, so trailing characters would be ignored silently. Callers must
// pass a complete, well-formed number.
long double StrtoldC(const std::string& s) { return strtold_l(s.c_str(), nullptr, CLocale()); }

// An independent, slow rendering of the 15-digit general form: the exact expansion printed with
// a precision no extended value needs more than, rounded as decimal text.
std::string Reference(long double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  const long double a = std::fabs(v);
  // Zero and the subnormals are written as a plain 0, and the early return comes before the sign
  // is looked at, so negative ones lose their minus.
  if (a < LDBL_MIN) return "0";
  // An extended value has fewer than 64 + |binary exponent| significant digits.
  const int precision = std::min(12000, 80 + std::abs(std::ilogb(a)));
  static std::vector<char> buf(13000);
  // uselocale changes the locale of the calling thread only, and the old one is put back right
  // after the print.
  const locale_t saved = uselocale(CLocale());
  std::snprintf(buf.data(), buf.size(), "%.*Le", precision, a);
  uselocale(saved);
  std::string digits;
  const char* c = buf.data();
  for (; *c != 'e'; ++c) {
    if (*c >= '0' && *c <= '9') digits.push_back(*c);
  }
  // E counts from a point placed before the first digit, so the value is 0.digits times 10^E. 1.5
  // prints as 1.5e+00 and gives E = 1; 0.001 gives E = -2.
  int E = std::atoi(c + 1) + 1;
  std::string head = digits.substr(0, 15);
  // The digits are exact, so the 16th alone decides: 5 or more goes up, ties included. The sign
  // was removed before, which makes this rounding away from zero.
  if (digits[15] >= '5') {
    int i = 14;
    while (i >= 0 && head[static_cast<size_t>(i)] == '9') head[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      // All fifteen digits were nines and are now zeros. 999999999999999.5 becomes 1 followed by
      // fourteen zeros, with E going from 15 to 16, and is then written as 1E15.
      head = "1" + head.substr(0, 14);
      ++E;
    } else {
      ++head[static_cast<size_t>(i)];
    }
  }
  while (head.size() > 1 && head.back() == '0') head.pop_back();
  std::string r = std::signbit(v) ? "-" : "";
  const int nd = static_cast<int>(head.size());
  // Plain notation covers 0.0001 (E = -3) up to fifteen integer digits (E = 15). 0.00001 has E =
  // -4 and 1e15 has E = 16, so both get an exponent.
  if (E >= -3 && E <= 15) {
    if (E <= 0) {
      r += "0." + std::string(static_cast<size_t>(-E), '0') + head;
    } else if (nd <= E) {
      // Trailing zeros were stripped from head, so an integer needs them back: 100 has head 1 and
      // E = 3, which adds two.
      r += head + std::string(static_cast<size_t>(E - nd), '0');
    } else {
      r += head.substr(0, static_cast<size_t>(E)) + "." + head.substr(static_cast<size_t>(E));
    }
  } else {
    r += head.substr(0, 1);
    if (nd > 1) r += "." + head.substr(1);
    r += "E" + std::to_string(E - 1);
  }
  return r;
}

TEST(FormatGeneral15, Examples) {
  const struct {
    long double v;
    const char* text;
  } cases[] = {
      {1.0L, "1"},
      {100.0L, "100"},
      {1.5L, "1.5"},
      {-2.5L, "-2.5"},
      {3.0L, "3"},
      {0.1L, "0.1"},
      {static_cast<long double>(0.1), "0.1"},
      {1.0L / 3.0L, "0.333333333333333"},
      {2.0L / 3.0L, "0.666666666666667"},
      {0.001L, "0.001"},
      {0.0001L, "0.0001"},
      {0.00001L, "1E-5"},
      {123.45L, "123.45"},
      {999999999999999.0L, "999999999999999"},
      {-999999999999999.0L, "-999999999999999"},
      {1e15L, "1E15"},
      {1234567890123456.0L, "1.23456789012346E15"},
      {1.2345678901234567e18L, "1.23456789012346E18"},
      {1e20L, "1E20"},
      {1.5e-7L, "1.5E-7"},
      {-1.5e-7L, "-1.5E-7"},
      {40.4167754L, "40.4167754"},
      {-3.7037902L, "-3.7037902"},
      {505874924095815681.0L, "5.05874924095816E17"},
      {123456789012345.6L, "123456789012346"},
      {0.30000000000000004L, "0.3"},
      {1e-20L, "1E-20"},
      {1e300L, "1E300"},
      {-1e-300L, "-1E-300"},
      {1e42L, "1E42"},
      {1e43L, "1E43"},
      {1e-12L, "1E-12"},
      {1e-13L, "1E-13"},
      {9.9999999999999999e50L, "1E51"},
      {0.99999999999999999L, "1"},
      {0.000999999999999999999L, "0.001"},
      {LDBL_MAX, "1.18973149535723E4932"},
      {LDBL_MIN, "3.36210314311209E-4932"},
  };
  // The reference is held to the same literals as the formatter, which anchors the tests that
  // compare the two with each other.
  for (const auto& c : cases) {
    EXPECT_EQ(General15(c.v), c.text) << static_cast<double>(c.v);
    EXPECT_EQ(Reference(c.v), c.text) << static_cast<double>(c.v);
  }
}

TEST(FormatGeneral15, SpecialValues) {
  EXPECT_EQ(General15(NAN), "NAN");
  EXPECT_EQ(General15(-NAN), "NAN");
  EXPECT_EQ(General15(INFINITY), "INF");
  EXPECT_EQ(General15(-INFINITY), "-INF");
  EXPECT_EQ(General15(0.0L), "0");
  EXPECT_EQ(General15(-0.0L), "0");
  // The smallest subnormal, half of the smallest normal number and the largest subnormal all fall
  // to 0. LDBL_MIN itself, in the table above, is still written with its digits.
  EXPECT_EQ(General15(LDBL_TRUE_MIN), "0");
  EXPECT_EQ(General15(-LDBL_MIN / 2), "0");
  EXPECT_EQ(General15(std::nextafter(LDBL_MIN, 0.0L)), "0");
}

// Values whose digits after the 15th are exactly 5: the half goes up, with carry.
TEST(FormatGeneral15, ExactTiesRoundUp) {
  // The first row tells half up from half to even: rounding to even would give 100000000000000.
  // The .25 row beside it lies below the half and must stay down.
  const struct {
    long double v;
    const char* text;
  } cases[] = {
      {100000000000000.5L, "100000000000001"},
      {100000000000000.25L, "100000000000000"},
      {123456789012345.5L, "123456789012346"},
      {-123456789012345.5L, "-123456789012346"},
      {123456789012344.5L, "123456789012345"},
      {999999999999999.5L, "1E15"},
      {9999999999999995.0L, "1E16"},
      {1000000000000005.0L, "1.00000000000001E15"},
      {1000000000000015.0L, "1.00000000000002E15"},
      {12345678901234.25L, "12345678901234.3"},
      {12345678901234.75L, "12345678901234.8"},
      {1234567890123.125L, "1234567890123.13"},
      {123456789012.0625L, "123456789012.063"},
      // 11 * 2^-20 = 0.00001049041748046875
      {std::ldexp(11.0L, -20), "1.04904174804688E-5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(General15(c.v), c.text) << static_cast<double>(c.v);
    EXPECT_EQ(Reference(c.v), c.text) << static_cast<double>(c.v);
  }
}

// Read from 16-digit texts ending in 5: within a hair of a tie, on either side.
TEST(FormatGeneral15, NearTiesMatchReference) {
  const char* texts[] = {"60.86333499999995",     "46.07416500000005",     "44.257500000000050001",
                         "65.559997999999950001", "0.1000000000000005",    "1.000000000000005",
                         "1234567890123.455",     "9.999999999999995",     "99999999999999.95",
                         "1.000000000000005e20",  "1.000000000000005e-20", "5.000000000000005e30"};
  for (const char* t : texts) {
    const long double v = StrtoldC(t);
    EXPECT_EQ(General15(v), Reference(v)) << t;
    // The nearest double lies at another distance from the tie than the extended value, possibly
    // on its other side, so both are tried.
    const long double d = static_cast<long double>(static_cast<double>(v));
    EXPECT_EQ(General15(d), Reference(d)) << t;
  }
}

// Values around each power of ten, where the first estimate of the exponent is one short.
TEST(FormatGeneral15, AroundPowersOfTenMatchReference) {
  for (int k = -40; k <= 60; ++k) {
    long double v = StrtoldC("1e" + std::to_string(k));
    // Starts six representable values below the power, so the twelve steps of the next loop run
    // from six below it to five above and cross the change in digit count.
    for (int i = 0; i < 6; ++i) v = std::nextafter(v, 0.0L);
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(General15(v), Reference(v)) << Hex(v);
      v = std::nextafter(v, INFINITY);
    }
    // The double power is tried as well, since for many k it differs from the extended one.
    const long double d = static_cast<long double>(std::pow(10.0, k));
    ASSERT_EQ(General15(d), Reference(d)) << k;
  }
}

// Fifteen digits ending in every number of zeros, with the last digit that is not zero in
// either group of the digits.
TEST(FormatGeneral15, TrailingZerosMatchReference) {
  for (int last = 0; last < 15; ++last) {
    for (const char digit : {'1', '5', '9'}) {
      std::string digits(15, '0');
      digits[0] = '7';
      // With last at 0 this replaces the leading 7 and leaves a single digit before fourteen
      // zeros; with last at 14 no trailing zero remains.
      digits[static_cast<std::size_t>(last)] = digit;
      // The four exponents reach different layouts: the point after the first digit, zeros after
      // the point (0.007...), the point among the digits, and the form with an exponent.
      for (const char* exponent : {"e0", "e-3", "e7", "e20"}) {
        const std::string text = digits.substr(0, 1) + "." + digits.substr(1) + exponent;
        const long double v = StrtoldC(text);
        ASSERT_EQ(General15(v), Reference(v)) << text;
      }
    }
  }
}

TEST(FormatGeneral15, RandomBitPatternsMatchReference) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Bit 63 must be set for a normal number. With a non-zero exponent and that bit clear, the
    // pattern would not be a valid extended value.
    const uint64_t significand = rng() | (uint64_t{1} << 63);
    unsigned exponent;
    if (i % 16 == 0) {
      // Gives 1 to 32766, the exponents of the finite normal numbers. 0 stands for zero and
      // subnormals, 32767 for infinity and NaN.
      exponent = 1 + static_cast<unsigned>(rng() % 32766);  // anywhere
    } else {
      exponent = 16383 - 45 + static_cast<unsigned>(rng() % 190);  // around 1e-13 .. 1e43
    }
    const long double v = FromParts(rng() & 1, exponent, significand);
    ASSERT_EQ(General15(v), Reference(v)) << Hex(v);
  }
}

TEST(FormatGeneral15, RandomDecimalsMatchReference) {
  std::mt19937_64 rng(777);
  for (int i = 0; i < 20000; ++i) {
    std::string s = std::to_string(rng() % 1000000000000000000ULL);
    // Keeps a random prefix, so short numbers turn up as often as long ones; taken whole, nearly
    // all would have 17 or 18 digits.
    s.resize(1 + rng() % s.size());
    s += "e" + std::to_string(static_cast<int>(rng() % 80) - 40);
    const long double v = StrtoldC(s);
    ASSERT_EQ(General15(v), Reference(v)) << s;
    // Near ties: the value printed with 16 digits ending in 5 and read back.
    std::string t = std::to_string(100000000000000ULL + rng() % 900000000000000ULL) + "5e" +
                    std::to_string(static_cast<int>(rng() % 60) - 30);
    // Reading rounds the text to the nearest extended value, which may lie on the tie or slightly
    // to either side of it.
    const long double w = StrtoldC(t);
    ASSERT_EQ(General15(w), Reference(w)) << t;
  }
}

TEST(FormatGeneral15, RandomExactTiesMatchReference) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 5000; ++i) {
    // (2n + 1) / 2 with n of 15 digits, scaled by a power of two: exact values whose 16th
    // significant digit is followed only by zeros for some of the scalings.
    const uint64_t n = 100000000000000ULL + rng() % 900000000000000ULL;
    // n is below 10^15, so n + 0.5 needs at most 51 bits and is exact in the 64-bit significand.
    // ldexp then changes only the exponent and keeps it exact.
    const long double base = static_cast<long double>(n) + 0.5L;
    const int shift = static_cast<int>(rng() % 24) - 12;
    const long double v = std::ldexp(base, shift) * ((rng() & 1) ? 1 : -1);
    ASSERT_EQ(General15(v), Reference(v)) << n << " " << shift;
    // Sixteen digits ending in 5, below 10^16 and therefore exact: a true tie at the 16th digit
    // for every n.
    const long double w = static_cast<long double>(n * 10 + 5);
    ASSERT_EQ(General15(w), Reference(w)) << n;
  }
}

TEST(FormatGeneral15, IntegersWrittenInFull) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 10000; ++i) {
    // Below 10^15 there are at most fifteen digits, so nothing is rounded and the plain integer
    // text is expected.
    const uint64_t n = rng() % 1000000000000000ULL;
    EXPECT_EQ(General15(static_cast<long double>(n)), n == 0 ? "0" : std::to_string(n));
  }
}

long double Decimal(const std::string& s, bool* ok = nullptr) {
  // The odd starting value would show up in a comparison if the call succeeded without storing a
  // result. After a refusal the returned number means nothing, so ask for ok where that can
  // happen.
  long double v = 12345.0L;
  const bool r = rtl::DecimalToExtended(s.data(), s.data() + s.size(), v);
  if (ok != nullptr) *ok = r;
  return v;
}

long double Decimal16(const std::string& s, bool* ok = nullptr) {
  // Widening char by char is enough because the number texts are ASCII.
  const std::u16string u(s.begin(), s.end());
  long double v = 12345.0L;
  const bool r = rtl::DecimalToExtended(u.data(), u.data() + u.size(), v);
  if (ok != nullptr) *ok = r;
  return v;
}

TEST(DecimalToExtended, Examples) {
  const struct {
    const char* text;
    long double v;
  } cases[] = {
      {"0", 0.0L},
      {"+1", 1.0L},
      {"007", 7.0L},
      {"1e2", 100.0L},
      {"1E+2", 100.0L},
      {"1.5e-3", 1.5e-3L},
      {"40.4167754", 40.4167754L},
      {"-3.7037902", -3.7037902L},
      {"0.1", 0.1L},
      {"1234567890123456789", 1234567890123456789.0L},
      {"12345678901234567891", 12345678901234567891.0L},
      {"18446744073709551615", 18446744073709551615.0L},
      {"18446744073709551616", 18446744073709551616.0L},
      {"1e27", 1e27L},
      {"1e28", 1e28L},
      {"1e-27", 1e-27L},
      {"1e-28", 1e-28L},
      {"0.000000000000000000000000000001", 1e-30L},
      {"100000000000000000000000000000", 1e29L},
      {"1.0000000000000000000000000000", 1.0L},
      {"1e4932", 1e4932L},
      {"0e99999999999999999999", 0.0L},
      {"-1e-5000", -0.0L},
      {"1e-5000", 0.0L},
  };
  // Both character widths must give the same bits. The rows around 1e27 straddle a limit: 5^27
  // still fits into 64 bits, so 1e27 is held exactly, while 1e28 has to be rounded. The rows
  // around 2^64 do the same for integers: 18446744073709551615 fills the significand with ones.
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(Bits(Decimal(c.text, &ok)), Bits(c.v)) << c.text;
    EXPECT_TRUE(ok) << c.text;
    EXPECT_EQ(Bits(Decimal16(c.text, &ok)), Bits(c.v)) << c.text;
    EXPECT_TRUE(ok) << c.text;
  }
}

// Zero keeps the sign of its text, even with decimals and an exponent. signbit is needed because
// -0 equals 0.
TEST(DecimalToExtended, SignedZero) {
  EXPECT_FALSE(std::signbit(Decimal("0")));
  EXPECT_TRUE(std::signbit(Decimal("-0")));
  EXPECT_TRUE(std::signbit(Decimal("-0.000e5")));
  EXPECT_TRUE(std::signbit(Decimal16("-0")));
  EXPECT_EQ(Decimal("-0"), 0.0L);
}

TEST(DecimalToExtended, Overflow) {
  bool ok = true;
  Decimal("1e4933", &ok);
  EXPECT_FALSE(ok);
  Decimal("-1e4933", &ok);
  EXPECT_FALSE(ok);
  // Here the exponent itself has twenty digits, more than a 64-bit integer holds; it must still
  // count as overflow and not wrap round.
  Decimal("1e99999999999999999999", &ok);
  EXPECT_FALSE(ok);
  Decimal16("1e4933", &ok);
  EXPECT_FALSE(ok);
  // The largest finite value, given by nineteen digits, must be accepted, so the refusal starts
  // only beyond it.
  EXPECT_EQ(Decimal("1.189731495357231765e4932", &ok), LDBL_MAX);
  EXPECT_TRUE(ok);
}

TEST(DecimalToExtended, Underflow) {
  bool ok = false;
  // Below the normal range: the nearest value down to the subnormals, then zero.
  EXPECT_EQ(Bits(Decimal("3.6451995318824746025e-4951", &ok)), Bits(LDBL_TRUE_MIN));
  EXPECT_TRUE(ok);
  // Far below half of the smallest subnormal, so the result is zero. Unlike overflow, this counts
  // as success.
  EXPECT_EQ(Decimal("1e-4960", &ok), 0.0L);
  EXPECT_TRUE(ok);
}

TEST(DecimalToExtended, LongDigitStrings) {
  // Ten thousand ones with the point moved back 9990 places: a value of about 1.1e9.
  std::string ones = std::string(10000, '1') + "e-9990";
  EXPECT_EQ(Bits(Decimal(ones)), Bits(StrtoldC(ones)));
  EXPECT_EQ(Bits(Decimal16(ones)), Bits(StrtoldC(ones)));
  // The digits alone stand for 10^-5001, below the smallest subnormal, and only the exponent
  // brings the value back to 1. The place of the digits and the exponent have to be added before
  // anything is scaled.
  std::string frac = "0." + std::string(5000, '0') + "1" + "e5001";
  EXPECT_EQ(Decimal(frac), 1.0L);
  std::string trailingZeros = "1" + std::string(3000, '0') + "e-3000";
  EXPECT_EQ(Decimal(trailingZeros), 1.0L);
  // Halfway between two neighbours up to the last of many digits: only the far digit decides.
  std::string half = "9007199254740993" + std::string(2000, '0') + "1e-2000";
  EXPECT_EQ(Bits(Decimal(half)), Bits(StrtoldC(half)));
  std::string tie = "18446744073709551617";  // 2^64 + 1: halfway, goes to even
  EXPECT_EQ(Bits(Decimal(tie)), Bits(18446744073709551616.0L));
  std::string above = "18446744073709551617" + std::string(100, '0') + "1e-100";
  EXPECT_EQ(Bits(Decimal(above)), Bits(StrtoldC(above)));
  EXPECT_NE(Bits(Decimal(above)), Bits(18446744073709551616.0L));
}

// Digit runs of every length, the point at every place: blocks of eight digits and the digits
// after them.
TEST(DecimalToExtended, EveryRunLengthMatchesStrtold) {
  std::mt19937_64 rng(3);
  for (int len = 1; len <= 45; ++len) {
    for (int point = 0; point <= len; ++point) {
      std::string digits;
      for (int i = 0; i < len; ++i) digits.push_back(static_cast<char>('0' + rng() % 10));
      std::string s = digits.substr(0, static_cast<size_t>(point));
      // With the point in front of all digits the text still starts with a 0, as in 0.123. When
      // point equals len, no point is written.
      if (s.empty()) s = "0";
      if (point < len) s += "." + digits.substr(static_cast<size_t>(point));
      ASSERT_EQ(Bits(Decimal(s)), Bits(StrtoldC(s))) << s;
      ASSERT_EQ(Bits(Decimal16(s)), Bits(StrtoldC(s))) << s;
      // The same digits again behind a sign and leading zeros, which must not count as
      // significant, and with an exponent.
      const std::string z = "-000" + s + "e-7";
      ASSERT_EQ(Bits(Decimal(z)), Bits(StrtoldC(z))) << z;
      ASSERT_EQ(Bits(Decimal16(z)), Bits(StrtoldC(z))) << z;
    }
  }
}

// Makes a well-formed number with optional sign, fraction and exponent. Kind 0 takes exponents up
// to 4999, past both ends of the extended range, kind 1 up to 399 and the others up to 39. Kind 3
// has up to 40 digits on each side of the point, more than 64 bits can hold.
std::string RandomDecimal(std::mt19937_64& rng) {
  std::string s;
  const int kind = static_cast<int>(rng() % 4);
  if (rng() % 2) s += (rng() % 2) ? "-" : "+";
  const int intDigits = 1 + static_cast<int>(rng() % (kind == 3 ? 40 : 20));
  for (int i = 0; i < intDigits; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  if (rng() % 2) {
    s += ".";
    const int fracDigits = 1 + static_cast<int>(rng() % (kind == 3 ? 40 : 20));
    for (int i = 0; i < fracDigits; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  }
  if (rng() % 3) {
    s += (rng() % 2) ? "e" : "E";
    if (rng() % 2) s += (rng() % 2) ? "-" : "+";
    int range = kind == 0 ? 5000 : kind == 1 ? 400 : 40;
    s += std::to_string(rng() % static_cast<unsigned>(range));
  }
  return s;
}

TEST(DecimalToExtended, RandomMatchesStrtold) {
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 200000; ++i) {
    const std::string s = RandomDecimal(rng);
    const long double expected = StrtoldC(s);
    bool ok = false;
    const long double got = Decimal(s, &ok);
    // strtold reports overflow as infinity, where DecimalToExtended returns false, so there is no
    // value to compare.
    if (std::isinf(expected)) {
      ASSERT_FALSE(ok) << s;
    } else {
      ASSERT_TRUE(ok) << s;
      ASSERT_EQ(Bits(got), Bits(expected)) << s;
    }
  }
}

TEST(DecimalToExtended, RoundTripsThroughGeneral15) {
  std::mt19937_64 rng(31);
  for (int i = 0; i < 20000; ++i) {
    const long double v = FromParts(
        (rng() & 1) != 0, static_cast<unsigned>(16383 - 60 + rng() % 120), rng() | (1ULL << 63));
    const std::string text = General15(v);
    const long double back = Decimal(text);
    // 15 digits keep the value to within half a unit of the 15th digit.
    ASSERT_LE(std::fabs(back - v), std::fabs(v) * 5e-15L) << text;
  }
}

// The C library's locale must not reach the number text.
TEST(FloatTextLocale, UnchangedUnderCommaLocale) {
  // Copied at once, because a later setlocale call may overwrite the returned string. The checks
  // below are EXPECT and not ASSERT: an ASSERT that fails returns early and would leave the German
  // locale set for the tests that follow.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 missing";
  EXPECT_EQ(General15(1.5L), "1.5");
  EXPECT_EQ(General15(1e-20L), "1E-20");
  EXPECT_EQ(General15(100000000000000.5L), "100000000000001");
  EXPECT_EQ(General15(1.2345678901234567e300L), "1.23456789012346E300");
  EXPECT_EQ(Decimal("40.4167754"), 40.4167754L);
  EXPECT_EQ(Decimal("1.25e-300"), 1.25e-300L);
  EXPECT_EQ(Decimal("1234567890.1234567890123"), 1234567890.1234567890123L);
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace

namespace {

// The text from the digits is the text of the value they stand for, ties included.
TEST(FormatDecimal15, MatchesTheExtendedValue) {
  // A case is a pair m and k that stands for m times 10^k. The text made straight from the digits
  // must equal the text of the extended value that ScaleExact makes from the same pair, for both
  // signs.
  std::mt19937_64 rng(11);
  std::vector<std::pair<uint64_t, int>> cases = {
      {1, -1},                    // 0.1
      {65613616999999977, -15},   // seventeen digits
      {1234567890123455, -10},    // sixteen digits, a tie at the sixteenth
      {12345678901234550, -5},    // a tie followed by a zero
      {9999999999999995, -16},    // a tie that carries
      {9999999999999999, -3},     // a carry without a tie
      {288230376151711743, -27},  // the most digits kept
      {5, -27},
  };
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 18);
    uint64_t m = rng() % 1000000000000000000ULL;
    // Dropping digits from the end gives numbers of up to the chosen length, from 1 to 18.
    for (int d = 18; d > digits; --d) m /= 10;
    if (i % 4 == 0) m = m / 10 * 10 + 5;  // ties and near ties at every length
    // Zero is replaced, so this test says nothing about how zero is written.
    if (m == 0) m = 7;
    cases.emplace_back(m, -1 - static_cast<int>(rng() % 27));
  }
  for (const auto& [m, k] : cases) {
    for (const bool negative : {false, true}) {
      char got[rtl::kGeneral15Max];
      char want[rtl::kGeneral15Max];
      const std::string g(got, rtl::FormatDecimal15(m, k, negative, got));
      const std::string w(want,
                          rtl::FormatGeneral15(rtl::decimal::ScaleExact(m, k, negative), want));
      ASSERT_EQ(g, w) << m << "e" << k;
    }
  }
}

}  // namespace

namespace {

// NaN and infinity give a length of 0 and so an empty string here.
std::string Exact(long double v) {
  char buf[rtl::kExactMax];
  const std::size_t n = rtl::FormatExact(v, buf);
  EXPECT_LE(n, rtl::kExactMax);
  return std::string(buf, n);
}

// Reads back bit for bit, and no rounding to fewer significant digits does.
void ExpectShortestExact(long double v, const std::string& text) {
  // Counts the significant digits in the text, prints the value with one digit fewer and expects
  // other bits when that is read. A failing ASSERT leaves only this helper, so the loop of the
  // caller goes on.
  long double back;
  ASSERT_TRUE(rtl::DecimalToExtended(text.data(), text.data() + text.size(), back)) << text;
  ASSERT_EQ(Bits(back), Bits(v)) << text;
  const std::size_t e = text.find('E');
  const std::string mantissa = text.substr(0, e);
  std::size_t digits = 0;
  bool leading = true;
  for (char c : mantissa) {
    // Leading zeros only place the point: 0.000123 counts as three digits. Zeros after the first
    // other digit do count.
    if (c < '0' || c > '9' || (leading && c == '0')) continue;
    leading = false;
    ++digits;
  }
  if (digits <= 1 || text.find('.') == std::string::npos) return;  // integers are kept whole
  char shorter[64];
  // The precision counts digits after the point, so digits - 2 prints digits - 1 in all: for 1.25
  // the shorter candidate has one decimal.
  std::snprintf(shorter, sizeof shorter, "%.*Le", static_cast<int>(digits) - 2, v);
  long double near;
  ASSERT_TRUE(rtl::DecimalToExtended(shorter, shorter + std::strlen(shorter), near));
  EXPECT_NE(Bits(near), Bits(v)) << text << " is not the shortest: " << shorter;
}

}  // namespace

TEST(FormatExact, Examples) {
  struct Case {
    const char* read;  // the text the value is read from
    const char* written;
  };
  const Case cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {"0.1", "0.1"},
      {"-65.613616999999977", "-65.613616999999977"},  // a coordinate of 17 digits
      {"505874924095815681", "505874924095815681"},    // an id above 2^53
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},  // 2^64, still without exponent
      {"18446744073709551617", "18446744073709551616"},  // reads as 2^64
      {"1e19", "10000000000000000000"},
      {"1e20", "1E20"},  // beyond 2^64: the shortest form
      {"-1.5", "-1.5"},
      {"1.0000000000000000001", "1.0000000000000000001"},  // one unit above 1
      {"1.79769313486232E308", "1.79769313486232E308"},
      {"1e999", "1E999"},  // beyond a double, within the extended range
      {"1e-400", "1E-400"},
      {"0.000123", "0.000123"},
      {"0.0000123", "1.23E-5"},
      {"123456789012345678901234567890", "1.234567890123456789E29"},
      {"2.2250738585072014e-308", "2.2250738585072014E-308"},
  };
  for (const Case& c : cases) {
    // The value comes from the reader under test, so a row fails if either direction is wrong.
    const long double v = Decimal(c.read);
    EXPECT_EQ(Exact(v), c.written) << c.read;
    ExpectShortestExact(v, Exact(v));
  }
}

TEST(FormatExact, DoublesKeptAsTheyAre) {
  struct Case {
    double v;
    const char* written;
  };
  // A double that no short decimal reads back to in extended precision needs more digits than
  // its shortest double text.
  const Case cases[] = {
      {0.1, "0.10000000000000000555"},
      {0.3, "0.2999999999999999889"},
      {2.5, "2.5"},
      {-0.0, "-0"},
      {1e22, "1E22"},
      {9007199254740993.0, "9007199254740992"},
  };
  // The extended values near 0.1 lie about 7e-21 apart, so the double 0.1 takes twenty digits to
  // be told from its neighbours. 9007199254740993 is 2^53 + 1, which no double holds; the literal
  // is already 9007199254740992.
  for (const Case& c : cases) {
    char buf[rtl::kExactMax];
    const std::string text(buf, rtl::FormatExact(c.v, buf));
    EXPECT_EQ(text, c.written);
    EXPECT_EQ(text, Exact(static_cast<long double>(c.v))) << "the two overloads differ";
    ExpectShortestExact(c.v, text);
  }
  char buf[rtl::kExactMax];
  // Neither NaN nor infinity has an exact decimal form. The returned length of 0 is the sign of
  // that, so a caller has to check it.
  EXPECT_EQ(rtl::FormatExact(std::nan(""), buf), 0u);
  EXPECT_EQ(rtl::FormatExact(-HUGE_VALL, buf), 0u);
}

TEST(FormatExact, RandomValuesReadBackAndAreShortest) {
  std::mt19937_64 rng(47);
  for (int i = 0; i < 20000; ++i) {
    // Every binade of the extended range, subnormal values included.
    const unsigned exponent = i % 7 == 0 ? 0 : static_cast<unsigned>(rng() % 32767);
    // Bit 63 is cleared for exponent 0, which gives subnormals, and set for all other exponents.
    const uint64_t top = uint64_t{1} << 63;
    const long double v =
        FromParts((rng() & 1) != 0, exponent, exponent == 0 ? rng() & ~top : rng() | top);
    if (!std::isfinite(v)) continue;
    ExpectShortestExact(v, Exact(v));
    const auto d = static_cast<double>(v);
    // Most of the extended range lies outside that of a double. Values too large become infinity
    // and are skipped; values too small become zero and are still checked.
    if (std::isfinite(d)) {
      char buf[rtl::kExactMax];
      ExpectShortestExact(d, std::string(buf, rtl::FormatExact(d, buf)));
    }
  }
}

TEST(FormatExactDecimal, TheDigitsRead) {
  struct Case {
    uint64_t m;
    int k;
    bool negative;
    const char* written;
  };
  const Case cases[] = {
      {65613616999999977, -15, true, "-65.613616999999977"},
      {1500, -2, false, "15"},
      {1, -27, false, "1E-27"},
      {123, -5, false, "0.00123"},
      {0, -3, true, "-0"},
  };
  // Zeros at the end of the digits are dropped, so 1500 with k = -2 is written as 15, and a
  // negative zero keeps its sign. The second check ties the result to the text of the scaled
  // value.
  for (const Case& c : cases) {
    char buf[rtl::kExactMax];
    const std::string text(buf, rtl::FormatExactDecimal(c.m, c.k, c.negative, buf));
    EXPECT_EQ(text, c.written);
    EXPECT_EQ(text, Exact(rtl::decimal::ScaleExact(c.m, c.k, c.negative)));
  }
}
