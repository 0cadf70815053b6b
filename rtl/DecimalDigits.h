#pragma once
// The decimal digits of an unsigned integer, for the number writers. The digits go out in whole
// groups of eight, each built from four pairs whose divisions do not wait on one another, so a
// number costs a few multiplications and no loop or copy of varying length.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {

// 10^0 to 10^19, as a table at namespace scope, which a function-local array is not always.
inline constexpr uint64_t kPowersOfTen[20] = {1ULL,
                                              10ULL,
                                              100ULL,
                                              1000ULL,
                                              10000ULL,
                                              100000ULL,
                                              1000000ULL,
                                              10000000ULL,
                                              100000000ULL,
                                              1000000000ULL,
                                              10000000000ULL,
                                              100000000000ULL,
                                              1000000000000ULL,
                                              10000000000000ULL,
                                              100000000000000ULL,
                                              1000000000000000ULL,
                                              10000000000000000ULL,
                                              100000000000000000ULL,
                                              1000000000000000000ULL,
                                              10000000000000000000ULL};

// Number of decimal digits of n (at least one): floor(log10(n)) from the bit length (1233 / 4096
// is just above log10(2)), then one comparison.
inline std::size_t DecimalDigitCount(uint64_t n) noexcept {
  const auto low = static_cast<std::size_t>((std::bit_width(n | 1) * 1233) >> 12);
  return low + 1 - ((n | 1) < kPowersOfTen[low] ? 1 : 0);
}

namespace digits_detail {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline uint64_t Pair(uint32_t v) noexcept {
  uint16_t p;
  std::memcpy(&p, kPairs + std::size_t{2} * v, 2);
  return p;
}

// The eight digits of n (below 10^8, leading zeros included) as ASCII bytes, the first digit in
// the lowest byte.
inline uint64_t EightDigits(uint32_t n) noexcept {
  const uint32_t high = n / 10000;
  const uint32_t low = n % 10000;
  return Pair(high / 100) | Pair(high % 100) << 16 | Pair(low / 100) << 32 | Pair(low % 100) << 48;
}

// Stores the eight units of w (bytes, first in the lowest) at out, widened for UTF-16.
template <typename Unit>
inline void Store8(uint64_t w, Unit* out) noexcept {
  if constexpr (sizeof(Unit) == 1) {
    std::memcpy(out, &w, 8);
  } else {
#if defined(__SSE2__)
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
    for (int i = 0; i < 8; ++i) out[i] = static_cast<Unit>((w >> (8 * i)) & 0xFF);
#endif
  }
}

}  // namespace digits_detail

// Room WriteDecimal needs at out: it may store past the digits, up to this many units.
inline constexpr std::size_t kDecimalDigitsRoom = 16;

// Writes the decimal digits of n (below 10^16) at out, Unit being char or char16_t, and returns
// where they end. The units between the end and out + kDecimalDigitsRoom may be overwritten.
template <typename Unit>
inline Unit* WriteDecimal(uint64_t n, Unit* out) noexcept {
  using digits_detail::EightDigits;
  using digits_detail::Store8;
  const std::size_t count = DecimalDigitCount(n);
  if (count <= 8) {
    // The last `count` of the eight digits, moved down to the first bytes.
    Store8(EightDigits(static_cast<uint32_t>(n)) >> (8 * (8 - count)), out);
    return out + count;
  }
  const std::size_t lead = count - 8;
  uint32_t high;
  uint32_t low;
  if (count <= 10) {  // below 2^34: 32-bit arithmetic
    const auto head = static_cast<uint32_t>(n >> 2);
    high = head / 25000000;  // n / 10^8, with the two low bits of n set aside
    low = static_cast<uint32_t>(n - uint64_t{high} * 100000000);
    // One or two leading digits: a pair, moved down past its zero when it is one.
    Store8(digits_detail::Pair(high) >> (8 * (2 - lead)), out);
  } else {
    high = static_cast<uint32_t>(n / 100000000);
    low = static_cast<uint32_t>(n % 100000000);
    Store8(EightDigits(high) >> (8 * (8 - lead)), out);
  }
  Store8(EightDigits(low), out + lead);
  return out + count;
}

}  // namespace rtl
