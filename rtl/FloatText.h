#pragma once
// Locale-free number text for extended precision (long double, the 80-bit x87 format): the
// fast paths the JSON reader and writer rely on, each with an exact fallback.
#include <cstddef>
#include <cstdint>

namespace rtl {

// Longest text FormatGeneral15 writes.
inline constexpr std::size_t kGeneral15Max = 32;

// Writes v in the 15-significant-digit general form, ASCII with "." as separator, into out
// (room for kGeneral15Max chars, no terminator) and returns the number of chars:
//  - NaN "NAN", +inf "INF", -inf "-INF"; zero of either sign, and any value below the smallest
//    normal extended value, "0";
//  - otherwise the exact decimal value of |v| rounded to 15 significant digits, halves up
//    (the 16th digit decides: 5 or more adds one unit in the 15th place, with carry), trailing
//    zeros dropped; E = position of the decimal point relative to the first digit;
//  - -3 <= E <= 15: fixed ("0.001", "123.45", "100"); otherwise scientific with "E" and the
//    exponent E-1 without "+" or leading zeros ("1E15", "1.5E-7", "1.23456789012346E18").
//  A "-" leads for negative v.
std::size_t FormatGeneral15(long double v, char* out);

// FormatGeneral15(static_cast<long double>(v), out), with a shorter way for integers.
std::size_t FormatGeneral15(double v, char* out);

// FormatGeneral15 of the extended value nearest to m * 10^k (m > 0, -27 <= k <= 27; see
// rtl::decimal::ScaleExact), worked out from the digits of m where they settle it: they do
// unless the digits past the fifteenth are exactly one half.
std::size_t FormatDecimal15(uint64_t m, int k, bool negative, char* out);

// Longest text the exact formatters write.
inline constexpr std::size_t kExactMax = 48;

// Writes the shortest text that DecimalToExtended reads back to v bit for bit, ASCII with "."
// as separator, into out (room for kExactMax chars, no terminator), and returns the number of
// chars; 0 (nothing written) for NaN and infinities, which no such text reads back to.
//  - integers up to 2^64 in magnitude in full, without exponent ("18446744073709551616");
//  - zero "0", negative zero "-0";
//  - otherwise the fewest significant digits that read back, laid out as FormatGeneral15 lays
//    out its digits: fixed for -3 <= E <= the number of digits, else scientific with "E"
//    ("0.1", "-65.613616999999977", "1.0000000000000000001", "3.6E-4951").
std::size_t FormatExact(long double v, char* out);

// FormatExact(static_cast<long double>(v), out), starting from the shortest text of the double.
std::size_t FormatExact(double v, char* out);

// FormatExact of the extended value nearest to m * 10^k (as FormatDecimal15 takes them): the
// digits of m themselves, which read back to that value.
std::size_t FormatExactDecimal(uint64_t m, int k, bool negative, char* out);

// Converts [first, last): an optional sign ("+" or "-"), one or more digits, optionally "."
// and one or more digits, optionally "e"/"E", an optional sign and one or more digits, already
// checked by the caller, to the extended value nearest to it (round half to even). Returns
// false when the magnitude lies beyond the extended range; a magnitude below it reads as zero
// with the sign kept ("-0" gives negative zero).
bool DecimalToExtended(const char* first, const char* last, long double& out);

// The same for UTF-16 text holding only those ASCII characters.
bool DecimalToExtended(const char16_t* first, const char16_t* last, long double& out);

}  // namespace rtl
