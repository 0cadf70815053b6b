#pragma once
// The core of decimal-to-extended conversion, shared by rtl::DecimalToExtended and the JSON
// reader: the exact powers of ten, the eight-digit step and the one correctly rounded scaling.
#include <cstdint>

namespace rtl::decimal {

// 10^0 .. 10^27: every one is exact in the 64-bit significand of the extended format (5^27 <
// 2^64), so one multiply or divide by an entry is a single correctly rounded operation.
inline constexpr int kMaxExactPow10 = 27;
inline constexpr long double kPow10[kMaxExactPow10 + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L,
};

// True when all eight bytes of w (the text's bytes in memory order, little-endian) are ASCII
// digits.
inline bool EightDigitBytes(uint64_t w) {
  return ((w & 0xF0F0F0F0F0F0F0F0ULL) |
          (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) == 0x3333333333333333ULL;
}

// The value of the eight digits whose bytes w holds, first digit in the lowest byte: all eight
// in one word, a pair per step.
inline uint32_t EightDigitValue(uint64_t w) {
  w -= 0x3030303030303030ULL;
  w = w * 10 + (w >> 8);  // pairs of digits in every other byte
  w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<uint32_t>(w);
}

// m * 10^k, rounded once to the nearest extended value (ties to even), with the sign; m and
// 10^|k| are exact, so the one operation is correctly rounded. Needs |k| <= kMaxExactPow10.
inline long double ScaleExact(uint64_t m, int64_t k, bool negative) {
  const auto mm = static_cast<long double>(m);
  const long double r = k >= 0 ? mm * kPow10[k] : mm / kPow10[-k];
  return negative ? -r : r;
}

}  // namespace rtl::decimal
