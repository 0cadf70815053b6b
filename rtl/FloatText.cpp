#include "rtl/FloatText.h"

#include "rtl/DecimalCore.h"
#include "rtl/DecimalDigits.h"

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {
namespace {

using decimal::kMaxExactPow10;
using decimal::kPow10;

constexpr uint64_t kTen14 = 100000000000000ULL;
constexpr uint64_t kTen15 = 1000000000000000ULL;

locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// ---------------------------------------------------------------------------------------------
// Decimal text to extended.

template <typename Ch>
inline bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

// The value of eight decimal digits whose bytes w holds, when all eight are digits.
inline bool EightDigitsFromWord(uint64_t w, uint32_t& value) {
  if (!decimal::EightDigitBytes(w)) return false;
  value = decimal::EightDigitValue(w);
  return true;
}

inline bool EightDigits(const char* p, uint32_t& value) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return EightDigitsFromWord(w, value);
}

inline bool EightDigits(const char16_t* p, uint32_t& value) {
#if defined(__SSE2__)
  // Units above 0xFF saturate to 0xFF or 0, neither a digit.
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const uint64_t w = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(units, units)));
  return EightDigitsFromWord(w, value);
#else
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) {
    if (p[i] > 0xFF) return false;
    w = (w << 8) | p[i];
  }
  return EightDigitsFromWord(w, value);
#endif
}

// The exact conversion through the C library, for what the fast path does not cover.
template <typename Ch>
bool ConvertSlow(const Ch* first, const Ch* last, long double& out) {
  const std::size_t len = static_cast<std::size_t>(last - first);
  char small[128];
  std::string big;
  char* text = small;
  if (len >= sizeof small) {
    big.resize(len);
    text = big.data();
  }
  for (std::size_t i = 0; i < len; ++i) text[i] = static_cast<char>(first[i]);
  text[len] = '\0';

  errno = 0;
  const long double r = strtold_l(text, nullptr, CLocale());
  if (std::isinf(r)) return false;  // beyond the extended range (ERANGE, HUGE_VALL)
  // Below the range strtold_l gives zero or the nearest subnormal value: both are kept.
  out = r;
  return true;
}

template <typename Ch>
bool DecimalToExtendedImpl(const Ch* first, const Ch* last, long double& out) {
  const Ch* p = first;
  bool negative = false;
  if (p != last && (*p == Ch('+') || *p == Ch('-'))) {
    negative = *p == Ch('-');
    ++p;
  }

  // Up to 19 significant digits go into m (10^19 - 1 < 2^64); k is the power of ten that
  // scales m to the value. Digits beyond the 19th are dropped: zeros only shift k, any other
  // digit sends the text to the exact conversion.
  uint64_t m = 0;
  int digits = 0;
  int64_t k = 0;
  bool inexact = false;  // a digit other than zero was dropped

  uint32_t eight;
  while (p != last && *p == Ch('0')) ++p;
  while (digits <= 11 && last - p >= 8 && EightDigits(p, eight)) {
    m = m * 100000000 + eight;
    digits += 8;
    p += 8;
  }
  for (; p != last && IsDigit(*p); ++p) {
    if (digits < 19) {
      m = m * 10 + static_cast<unsigned>(*p - Ch('0'));
      ++digits;
    } else {
      ++k;
      inexact |= *p != Ch('0');
    }
  }
  if (p != last && *p == Ch('.')) {
    ++p;
    if (digits == 0) {
      for (; p != last && *p == Ch('0'); ++p) --k;
    }
    while (digits <= 11 && last - p >= 8 && EightDigits(p, eight)) {
      m = m * 100000000 + eight;
      digits += 8;
      k -= 8;
      p += 8;
    }
    for (; p != last && IsDigit(*p); ++p) {
      if (digits < 19) {
        m = m * 10 + static_cast<unsigned>(*p - Ch('0'));
        ++digits;
        --k;
      } else {
        inexact |= *p != Ch('0');
      }
    }
  }
  if (p != last && (*p == Ch('e') || *p == Ch('E'))) {
    ++p;
    bool expNegative = false;
    if (p != last && (*p == Ch('+') || *p == Ch('-'))) {
      expNegative = *p == Ch('-');
      ++p;
    }
    int64_t e = 0;
    for (; p != last && IsDigit(*p); ++p) {
      if (e < 1000000000) e = e * 10 + (*p - Ch('0'));
    }
    k += expNegative ? -e : e;
  }

  if (m == 0) {  // every digit is zero, whatever the exponent says
    out = negative ? -0.0L : 0.0L;
    return true;
  }
  if (!inexact && k >= -kMaxExactPow10 && k <= kMaxExactPow10) {
    out = decimal::ScaleExact(m, k, negative);
    return true;
  }
  return ConvertSlow(first, last, out);
}

// ---------------------------------------------------------------------------------------------
// Extended to 15-digit general text.

using digits_detail::EightDigits;

// Writes the decimal digits of n at out and returns their number; out has room for
// kDecimalDigitsRoom chars.
std::size_t WriteUnsigned(uint64_t n, char* out) {
  return static_cast<std::size_t>(WriteDecimal(n, out) - out);
}

// The integer nearest to a (0 <= a < 2^63) and a minus it, without a change of the x87
// rounding mode: adding 2^63 leaves the integer in the 64-bit significand.
inline uint64_t NearestInteger(long double a, long double& rest) {
  const long double r = a + 0x1p63L;
  uint64_t bits;
  std::memcpy(&bits, &r, sizeof bits);
  rest = a - (r - 0x1p63L);
  return bits - (uint64_t{1} << 63);
}

// 5^0 .. 5^27, all below 2^63.
constexpr uint64_t kPow5[kMaxExactPow10 + 1] = {
    1ULL,
    5ULL,
    25ULL,
    125ULL,
    625ULL,
    3125ULL,
    15625ULL,
    78125ULL,
    390625ULL,
    1953125ULL,
    9765625ULL,
    48828125ULL,
    244140625ULL,
    1220703125ULL,
    6103515625ULL,
    30517578125ULL,
    152587890625ULL,
    762939453125ULL,
    3814697265625ULL,
    19073486328125ULL,
    95367431640625ULL,
    476837158203125ULL,
    2384185791015625ULL,
    11920928955078125ULL,
    59604644775390625ULL,
    298023223876953125ULL,
    1490116119384765625ULL,
    7450580596923828125ULL,
};

__extension__ typedef unsigned __int128 UInt128;

// For t = a * 10^p with a = m * 2^(e2 - 63), 0 <= p <= 27 and t below 2^52: floor(t) and
// whether the fraction of t is one half or more, exactly (t = m * 5^p * 2^(e2 - 63 + p)).
// Answers false when the shift leaves the range that such a t allows.
bool ScaleUpExact(uint64_t m, int e2, int p, uint64_t& whole, bool& halfOrMore) {
  const UInt128 x = static_cast<UInt128>(m) * kPow5[p];
  const int shift = 63 - e2 - p;
  if (shift < 1 || shift > 127) return false;
  whole = static_cast<uint64_t>(x >> shift);
  halfOrMore = ((x >> (shift - 1)) & 1) != 0;
  return true;
}

// floor(t + 1/2) for t = a * 10^p with p < 0, exactly: twice t is m * 2^(p + e2 - 62) / 5^-p.
// Answers false when a shift leaves the range that a t below 2^51 allows.
bool ScaleDownExact(uint64_t m, int e2, int p, uint64_t& n) {
  const uint64_t d = kPow5[-p];
  const int shift = p + e2 - 62;
  UInt128 twice;
  if (shift >= 0) {
    if (shift > 63) return false;
    twice = (static_cast<UInt128>(m) << shift) / d;
  } else {
    if (shift < -64) return false;
    twice = m / (static_cast<UInt128>(d) << -shift);
  }
  n = static_cast<uint64_t>((twice + 1) >> 1);
  return true;
}

// The 15-digit rounding for values within reach of the exact powers of ten. Gives n with
// 10^14 <= n < 10^15 and E such that the rounded value is n * 10^(E - 15); answers false when
// the value lies outside that reach. a = m * 2^(e2 - 63).
bool Round15Fast(long double a, uint64_t m, int e2, uint64_t& n, int& E) {
  if (e2 < -64 || e2 > 160) return false;  // beyond the table in any case
  // floor(e2 * log10(2)) + 1: never above the true E and at most one below it.
  E = ((e2 * 78913) >> 18) + 1;
  int p = 15 - E;
  if (p < -kMaxExactPow10 || p > kMaxExactPow10) return false;
  uint64_t whole;

  if (p >= 0) {
    // Below 10^15: scaled up in exact integer arithmetic.
    bool up;
    if (!ScaleUpExact(m, e2, p, whole, up)) return false;
    if (whole >= kTen15) {
      ++E;
      --p;
      if (p >= 0 && !ScaleUpExact(m, e2, p, whole, up)) return false;
    }
    if (p >= 0) {
      whole += up ? 1 : 0;
      if (whole == kTen15) {
        whole = kTen14;
        ++E;
      }
      n = whole;
      return true;
    }
  }

  // 10^15 and above: one correctly rounded division by an exact power of ten.
  long double s = a / kPow10[-p];
  if (s >= 1e15L) {
    ++E;
    --p;
    if (p < -kMaxExactPow10) return false;
    s = a / kPow10[-p];
  }
  if (s < 1e14L || s >= 1e15L) return false;
  // s differs from a * 10^p by at most half an ulp (at most 2^-15 here); the rest decides
  // when it is away from one half by more than that, with room to spare. Closer to one half
  // (a tie or nearly one) the exact quotient decides.
  constexpr long double kMargin = 0x1p-12L;
  long double rest;
  whole = NearestInteger(s, rest);
  if (rest > 0.5L + kMargin) {
    ++whole;
  } else if (rest < -0.5L - kMargin) {
    --whole;
  } else if (rest > 0.5L - kMargin || rest < kMargin - 0.5L) {
    if (!ScaleDownExact(m, e2, p, whole)) return false;
  }
  if (whole == kTen15) {
    whole = kTen14;
    ++E;
  }
  n = whole;
  return true;
}

// The same from the exact decimal expansion of a (a normal value, so its expansion is finite).
void Round15Exact(long double a, int e2, uint64_t& n, int& E) {
  // a = M * 2^(e2 - 63) with M < 2^64 has at most 70 + 0.7 * |e2| significant digits: printing
  // that many makes the printed digits exact.
  const int precision = 72 + (std::abs(e2) * 7 + 9) / 10;
  const std::size_t size = static_cast<std::size_t>(precision) + 48;
  char small[512];
  std::string big;
  char* buf = small;
  if (size > sizeof small) {
    big.resize(size);
    buf = big.data();
  }
  std::snprintf(buf, size, "%.*Le", precision, a);

  // "d.ddd...e+X"; the separator may be another locale's, so digits are picked out as such.
  const char* c = buf;
  uint64_t head = 0;
  int got = 0;
  char next = '0';  // the 16th significant digit
  for (; *c != '\0' && *c != 'e'; ++c) {
    if (!IsDigit(*c)) continue;
    if (got < 15) {
      head = head * 10 + static_cast<unsigned>(*c - '0');
    } else if (got == 15) {
      next = *c;
    }
    ++got;
  }
  int x = 0;
  if (*c == 'e') x = std::atoi(c + 1);
  E = x + 1;
  if (next >= '5') ++head;
  if (head == kTen15) {
    head = kTen14;
    ++E;
  }
  n = head;
}

// Lays out n (10^14 <= n < 10^15, value n * 10^(E - 15)) at out; returns the number of chars.
// The digits go out in copies of sixteen chars, whatever their number (out has room for
// kGeneral15Max), and the end moves past the ones that count.
std::size_t Layout(uint64_t n, int E, char* out) {
  const auto lo = static_cast<uint32_t>(n % 100000000);  // digits 8 to 15
  const auto hi = static_cast<uint32_t>(n / 100000000);  // digits 1 to 7
  char d[32] = {};
  const uint64_t head = EightDigits(hi) >> 8;  // its seven digits, without the leading zero
  const uint64_t tail = EightDigits(lo);
  std::memcpy(d, &head, 8);
  std::memcpy(d + 7, &tail, 8);
  // Trailing zeros from the groups rather than from the digits just stored (hi > 0).
  int nd = 15;
  uint32_t rest = lo;
  if (rest == 0) {
    nd -= 8;
    rest = hi;
  }
  if (rest % 10000 == 0) {
    nd -= 4;
    rest /= 10000;
  }
  if (rest % 100 == 0) {
    nd -= 2;
    rest /= 100;
  }
  if (rest % 10 == 0) --nd;

  char* o = out;
  if (E >= -3 && E <= 15) {
    if (E <= 0) {
      constexpr char kLead[5] = {'0', '.', '0', '0', '0'};  // "0." and up to three zeros
      std::memcpy(o, kLead, sizeof kLead);
      o += 2 - E;
      std::memcpy(o, d, 16);
      o += nd;
    } else if (nd <= E) {
      std::memcpy(o, d, 16);  // the zeros up to the point are digits of d
      o += E;
    } else {
      std::memcpy(o, d, 16);
      o[E] = '.';
      std::memcpy(o + E + 1, d + E, 16);
      o += nd + 1;
    }
  } else {
    *o = d[0];
    if (nd > 1) {
      o[1] = '.';
      std::memcpy(o + 2, d + 1, 16);
      o += nd + 1;
    } else {
      ++o;
    }
    *o++ = 'E';
    int x = E - 1;
    if (x < 0) {
      *o++ = '-';
      x = -x;
    }
    // At most four digits (the extended range ends near 10^4932).
    const auto e = static_cast<uint32_t>(x);
    const std::size_t count = DecimalDigitCount(e);
    const uint64_t text = EightDigits(e) >> (8 * (8 - count));
    std::memcpy(o, &text, 4);
    o += count;
  }
  return static_cast<std::size_t>(o - out);
}

// ---------------------------------------------------------------------------------------------
// Extended to its shortest exact text.

// Writes the decimal digits of any n at out (room for 20 chars) and returns their number.
std::size_t WriteFullUnsigned(uint64_t n, char* out) {
  char reversed[20];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

// Bit for bit, the 80 bits that hold the value (padding left out).
inline bool SameExtended(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Writes digits d[0..n) (no leading or trailing zeros, n >= 1) scaled so that the value is
// 0.d * 10^E, with an optional "-"; returns the number of chars.
std::size_t LayoutDigits(const char* d, int n, int E, bool negative, char* out) {
  char* o = out;
  if (negative) *o++ = '-';
  if (E >= -3 && E <= n) {
    if (E <= 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -E; ++i) *o++ = '0';
      std::memcpy(o, d, static_cast<std::size_t>(n));
      o += n;
    } else {
      std::memcpy(o, d, static_cast<std::size_t>(E));
      o += E;
      if (n > E) {
        *o++ = '.';
        std::memcpy(o, d + E, static_cast<std::size_t>(n - E));
        o += n - E;
      }
    }
  } else {
    *o++ = d[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, d + 1, static_cast<std::size_t>(n - 1));
      o += n - 1;
    }
    *o++ = 'E';
    int x = E - 1;
    if (x < 0) {
      *o++ = '-';
      x = -x;
    }
    o += WriteUnsigned(static_cast<uint64_t>(x), o);
  }
  return static_cast<std::size_t>(o - out);
}

// Digits of |v| rounded to n significant digits (correctly, by the C library), trailing zeros
// dropped, into d; sets their count and E. d has room for n + 1 digits.
void RoundedDigits(long double a, int n, char* d, int& count, int& E) {
  char buf[kExactMax + 16];
  const int len = std::snprintf(buf, sizeof buf, "%.*Le", n - 1, a);
  count = 0;
  E = 0;
  if (len <= 0 || static_cast<std::size_t>(len) >= sizeof buf) return;
  // "d.ddd...e+X"; the separator may be another locale's, so digits are picked out as such.
  const char* c = buf;
  for (; *c != '\0' && *c != 'e'; ++c) {
    if (IsDigit(*c)) d[count++] = *c;
  }
  if (*c == 'e') E = std::atoi(c + 1) + 1;
  while (count > 1 && d[count - 1] == '0') --count;
}

// True when the digits d[0..n) at E read back to v.
bool ReadsBack(const char* d, int n, int E, bool negative, long double v) {
  char text[kExactMax + 16];
  const std::size_t len = LayoutDigits(d, n, E, negative, text);
  long double back;
  return DecimalToExtended(text, text + len, back) && SameExtended(back, v);
}

// The exact text of v (finite, not zero, not an integer up to 2^64) from at least `from` digits.
std::size_t ShortestFrom(long double v, int from, char* out) {
  const bool negative = std::signbit(v);
  const long double a = std::fabs(v);
  char d[kExactMax];
  int count = 0;
  int E = 0;
  // Reading back holds from some number of digits on (more digits come no further from v), so
  // the fewest are found by halving; 21 digits tell any two extended values apart.
  int lo = from;
  int hi = 21;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    RoundedDigits(a, mid, d, count, E);
    if (count > 0 && ReadsBack(d, count, E, negative, v)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  RoundedDigits(a, lo, d, count, E);
  for (int more = lo + 1; (count == 0 || !ReadsBack(d, count, E, negative, v)) && more <= 30;
       ++more) {
    RoundedDigits(a, more, d, count, E);
  }
  return LayoutDigits(d, count, E, negative, out);
}

// Writes an integer of magnitude up to 2^64 in full; false when v is no such integer.
bool ExactInteger(long double v, char* out, std::size_t& written) {
  const long double a = std::fabs(v);
  if (!(a <= 0x1p64L) || a != std::truncl(a)) return false;
  char* o = out;
  if (std::signbit(v)) *o++ = '-';
  if (a == 0x1p64L) {
    constexpr char kTwo64[] = "18446744073709551616";
    std::memcpy(o, kTwo64, sizeof kTwo64 - 1);
    o += sizeof kTwo64 - 1;
  } else {
    o += WriteFullUnsigned(static_cast<uint64_t>(a), o);
  }
  written = static_cast<std::size_t>(o - out);
  return true;
}

}  // namespace

std::size_t FormatGeneral15(long double v, char* out) {
  // The fields of the extended format: sign, 15-bit exponent, 64-bit significand with its
  // integer bit.
  uint64_t significand;
  uint16_t signExponent;
  std::memcpy(&significand, &v, sizeof significand);
  std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&v) + 8, sizeof signExponent);
  const int biased = signExponent & 0x7fff;
  if (biased == 0) {  // zero of either sign and the subnormal values
    *out = '0';
    return 1;
  }
  char* o = out;
  if (biased == 0x7fff || (significand >> 63) == 0) {  // NaN, infinity, invalid encodings
    if (biased == 0x7fff && significand == uint64_t{1} << 63) {
      if (signExponent & 0x8000) *o++ = '-';
      std::copy_n("INF", 3, o);
      return static_cast<std::size_t>(o - out) + 3;
    }
    std::copy_n("NAN", 3, out);
    return 3;
  }
  if (signExponent & 0x8000) *o++ = '-';

  const int e2 = biased - 16383;  // 2^e2 <= |v| < 2^(e2 + 1)
  if (e2 >= 0 && e2 < 50 && (significand << (e2 + 1)) == 0) {
    // An integer: written straight when below 10^15.
    const uint64_t whole = significand >> (63 - e2);
    if (whole < kTen15) return static_cast<std::size_t>(o - out) + WriteUnsigned(whole, o);
  }
  const long double a = std::fabs(v);
  uint64_t n;
  int E;
  if (!Round15Fast(a, significand, e2, n, E)) Round15Exact(a, e2, n, E);
  return static_cast<std::size_t>(o - out) + Layout(n, E, o);
}

std::size_t FormatGeneral15(double v, char* out) {
  // An integer below 10^15 is written in full either way.
  if (v > -1e15 && v < 1e15) {
    const auto i = static_cast<int64_t>(v);
    if (static_cast<double>(i) == v) {
      if (i >= 0) return WriteUnsigned(static_cast<uint64_t>(i), out);
      *out = '-';
      return 1 + WriteUnsigned(static_cast<uint64_t>(-i), out + 1);
    }
  }
  return FormatGeneral15(static_cast<long double>(v), out);
}

std::size_t FormatDecimal15(uint64_t m, int k, bool negative, char* out) {
  // The extended value x lies within 2^-64 of m * 10^k relatively, far closer than the nearest
  // point where rounding to fifteen digits changes (a unit of the seventeenth digit or more),
  // unless m * 10^k is such a point itself: then x decides.
  const auto digits = static_cast<int>(DecimalDigitCount(m));
  int E = digits + k;
  uint64_t n;
  if (digits <= 15) {
    n = m * kPowersOfTen[15 - digits];
  } else {
    // m has at most 18 digits (below 2^58 in a DecimalNumber, otherwise at most 20): a division
    // by a constant for the common cases.
    const uint64_t unit = kPowersOfTen[digits - 15];
    switch (digits - 15) {
      case 1:
        n = m / 10;
        break;
      case 2:
        n = m / 100;
        break;
      case 3:
        n = m / 1000;
        break;
      default:
        n = m / unit;
    }
    const uint64_t rest = m - n * unit;
    if (rest == unit / 2) return FormatGeneral15(decimal::ScaleExact(m, k, negative), out);
    if (rest > unit / 2 && ++n == kTen15) {
      n = kTen14;
      ++E;
    }
  }
  char* o = out;
  if (negative) *o++ = '-';
  return static_cast<std::size_t>(o - out) + Layout(n, E, o);
}

bool DecimalToExtended(const char* first, const char* last, long double& out) {
  return DecimalToExtendedImpl(first, last, out);
}

std::size_t FormatExact(long double v, char* out) {
  if (!std::isfinite(v)) return 0;
  std::size_t written;
  if (ExactInteger(v, out, written)) return written;
  return ShortestFrom(v, 1, out);
}

std::size_t FormatExact(double v, char* out) {
  if (!std::isfinite(v)) return 0;
  std::size_t written;
  if (ExactInteger(v, out, written)) return written;
  // The shortest text of the double: when it reads back to the double in extended precision
  // too, no shorter text does (any text that does reads back to the double as a double).
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  if (r.ec != std::errc()) return ShortestFrom(v, 1, out);
  char d[kExactMax];
  int count = 0;
  const char* c = buf;
  for (; c != r.ptr && *c != 'e'; ++c) {
    if (IsDigit(*c)) d[count++] = *c;
  }
  int x = 0;
  if (c != r.ptr) {
    const char* e = c + 1;
    if (e != r.ptr && *e == '+') ++e;
    if (std::from_chars(e, r.ptr, x).ec != std::errc()) return ShortestFrom(v, 1, out);
  }
  while (count > 1 && d[count - 1] == '0') --count;
  const bool negative = std::signbit(v);
  if (ReadsBack(d, count, x + 1, negative, v)) return LayoutDigits(d, count, x + 1, negative, out);
  return ShortestFrom(v, count + 1, out);
}

std::size_t FormatExactDecimal(uint64_t m, int k, bool negative, char* out) {
  // No two texts of up to 18 significant digits read back to the same extended value (they lie
  // at least 10^-18 apart relatively, an extended unit at most 2^-63), so the digits of m are
  // the shortest, once their trailing zeros go.
  if (m == 0) return FormatExact(negative ? -0.0L : 0.0L, out);
  if (m >= (uint64_t{1} << 58)) return FormatExact(decimal::ScaleExact(m, k, negative), out);
  while (m % 10 == 0) {
    m /= 10;
    ++k;
  }
  if (k >= 0) return FormatExact(decimal::ScaleExact(m, k, negative), out);
  char d[20];
  const auto n = static_cast<int>(WriteFullUnsigned(m, d));
  return LayoutDigits(d, n, n + k, negative, out);
}

bool DecimalToExtended(const char16_t* first, const char16_t* last, long double& out) {
  return DecimalToExtendedImpl(first, last, out);
}

}  // namespace rtl
