#include "rtl/FloatText.h"

#include <locale.h>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rtl {
namespace {

// 10^0 .. 10^27: every one is exact in the 64-bit significand of the extended format (5^27 <
// 2^64), so one multiply or divide by an entry is a single correctly rounded operation.
constexpr int kMaxExactPow10 = 27;
constexpr long double kPow10[kMaxExactPow10 + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L,
};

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
  bool dropped = false;

  while (p != last && *p == Ch('0')) ++p;
  for (; p != last && IsDigit(*p); ++p) {
    if (digits < 19) {
      m = m * 10 + static_cast<unsigned>(*p - Ch('0'));
      ++digits;
    } else {
      ++k;
      dropped |= *p != Ch('0');
    }
  }
  if (p != last && *p == Ch('.')) {
    ++p;
    if (digits == 0) {
      for (; p != last && *p == Ch('0'); ++p) --k;
    }
    for (; p != last && IsDigit(*p); ++p) {
      if (digits < 19) {
        m = m * 10 + static_cast<unsigned>(*p - Ch('0'));
        ++digits;
        --k;
      } else {
        dropped |= *p != Ch('0');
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
  if (!dropped && k >= -kMaxExactPow10 && k <= kMaxExactPow10) {
    // m and 10^|k| are exact, so the one operation rounds the exact value to nearest even.
    const long double mm = static_cast<long double>(m);
    const long double r = k >= 0 ? mm * kPow10[k] : mm / kPow10[-k];
    out = negative ? -r : r;
    return true;
  }
  return ConvertSlow(first, last, out);
}

// ---------------------------------------------------------------------------------------------
// Extended to 15-digit general text.

// Writes the decimal digits of n (n > 0) at out and returns their number.
std::size_t WriteUnsigned(uint64_t n, char* out) {
  char tmp[20];
  char* t = tmp + sizeof tmp;
  do {
    *--t = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  const std::size_t len = static_cast<std::size_t>(tmp + sizeof tmp - t);
  std::memcpy(out, t, len);
  return len;
}

inline long double Scale(long double a, int p) { return p >= 0 ? a * kPow10[p] : a / kPow10[-p]; }

// The 15-digit rounding through one scaling by an exact power of ten. Gives n with
// 10^14 <= n < 10^15 and E such that the rounded value is n * 10^(E - 15); answers false when
// the value lies outside the range of the table or may be a tie that only the exact digits
// decide.
bool Round15Fast(long double a, uint64_t& n, int& E) {
  const int e2 = ilogbl(a);  // 2^e2 <= a < 2^(e2 + 1)
  // Never above the true E and at most one below it.
  E = static_cast<int>(std::floor(e2 * 0.30102999566398120)) + 1;
  int p = 15 - E;
  if (p < -kMaxExactPow10 || p > kMaxExactPow10) return false;
  long double s = Scale(a, p);
  if (s >= 1e15L) {
    ++E;
    --p;
    if (p < -kMaxExactPow10) return false;
    s = Scale(a, p);
  }
  if (s < 1e14L || s >= 1e15L) return false;
  // s differs from a * 10^p by at most half an ulp (below 2^-15 here); the fraction decides
  // only when it is clearly away from one half.
  uint64_t whole = static_cast<uint64_t>(s);
  const long double frac = s - static_cast<long double>(whole);
  if (frac > 0.501L) {
    ++whole;
  } else if (frac >= 0.499L) {
    return false;
  }
  if (whole == kTen15) {
    whole = kTen14;
    ++E;
  }
  n = whole;
  return true;
}

// The same from the exact decimal expansion of a (a normal value, so its expansion is finite).
void Round15Exact(long double a, uint64_t& n, int& E) {
  // a = M * 2^(e2 - 63) with M < 2^64 has at most 70 + 0.7 * |e2| significant digits: printing
  // that many makes the printed digits exact.
  const int e2 = ilogbl(a);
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
std::size_t Layout(uint64_t n, int E, char* out) {
  char d[15];
  for (int i = 14; i >= 0; --i) {
    d[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  int nd = 15;
  while (nd > 1 && d[nd - 1] == '0') --nd;

  char* o = out;
  if (E >= -3 && E <= 15) {
    if (E <= 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -E; ++i) *o++ = '0';
      std::memcpy(o, d, static_cast<std::size_t>(nd));
      o += nd;
    } else if (nd <= E) {
      std::memcpy(o, d, static_cast<std::size_t>(nd));
      o += nd;
      for (int i = nd; i < E; ++i) *o++ = '0';
    } else {
      std::memcpy(o, d, static_cast<std::size_t>(E));
      o += E;
      *o++ = '.';
      std::memcpy(o, d + E, static_cast<std::size_t>(nd - E));
      o += nd - E;
    }
  } else {
    *o++ = d[0];
    if (nd > 1) {
      *o++ = '.';
      std::memcpy(o, d + 1, static_cast<std::size_t>(nd - 1));
      o += nd - 1;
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

}  // namespace

std::size_t FormatGeneral15(long double v, char* out) {
  if (std::isnan(v)) {
    std::memcpy(out, "NAN", 3);
    return 3;
  }
  char* o = out;
  const bool negative = std::signbit(v);
  const long double a = negative ? -v : v;
  if (!(a >= LDBL_MIN)) {  // zero of either sign and the subnormal values
    *o = '0';
    return 1;
  }
  if (negative) *o++ = '-';
  if (std::isinf(a)) {
    std::memcpy(o, "INF", 3);
    return static_cast<std::size_t>(o - out) + 3;
  }
  if (a < 1e15L) {
    const uint64_t whole = static_cast<uint64_t>(a);
    if (static_cast<long double>(whole) == a) {
      return static_cast<std::size_t>(o - out) + WriteUnsigned(whole, o);
    }
  }
  uint64_t n;
  int E;
  if (!Round15Fast(a, n, E)) Round15Exact(a, n, E);
  return static_cast<std::size_t>(o - out) + Layout(n, E, o);
}

bool DecimalToExtended(const char* first, const char* last, long double& out) {
  return DecimalToExtendedImpl(first, last, out);
}

bool DecimalToExtended(const char16_t* first, const char16_t* last, long double& out) {
  return DecimalToExtendedImpl(first, last, out);
}

}  // namespace rtl
