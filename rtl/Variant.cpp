/*
 * Builds tagged values, converts them to numbers, booleans and text, and compares them. A value is
 * a tag plus one storage alternative, and several tags share an alternative, so a conversion first
 * groups the tag and then calls std::get for the matching type. Factories and constructors
 * therefore have to set tag and storage as a consistent pair, because a mismatch makes std::get
 * throw. Both integer conversions run through one range-checking helper, text read as a number
 * goes through one parser wrapper, and failures leave through two throwing helpers.
 */
#include "rtl/Variant.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/NumberFormat.h"

namespace rtl {
namespace {

using Data = std::variant<std::monostate, int64_t, uint64_t, double, UString>;

// Being noreturn lets value-returning callers end a branch with this call and no return statement.
[[noreturn]] void CastError(VarType from, const char* to) {
  throw EVariantTypeCastError(VarTypeName(from), to);
}

[[noreturn]] void OverflowError(VarType from, const char* to) {
  throw EVariantOverflowError(VarTypeName(from), to);
}

// Boolean and Currency are also stored as int64 but are left out, since their stored number is not
// their value.
bool IsSigned(VarType t) {
  return t == VarType::ShortInt || t == VarType::SmallInt || t == VarType::Integer ||
         t == VarType::Int64;
}

bool IsUnsigned(VarType t) {
  return t == VarType::Byte || t == VarType::Word || t == VarType::LongWord || t == VarType::UInt64;
}

// Groups by storage, unlike IsFloat: Date is in, and Currency is out because it holds a scaled
// int64.
bool IsDoubleHeld(VarType t) {
  return t == VarType::Single || t == VarType::Double || t == VarType::Date;
}

// The integer nearest to x, a half going to the even neighbour; independent of the rounding
// mode. x is finite.
long double RoundHalfEven(long double x) {
  const long double down = std::floor(x);
  const long double rest = x - down;  // exact
  if (rest > 0.5L) return down + 1;
  if (rest < 0.5L) return down;
  // fmod keeps the sign of down, so the test is against 0, not 1: -2.5 has down -3 and remainder
  // -1, giving -2, while 2.5 has down 2 and stays 2.
  return std::fmod(down, 2.0L) == 0 ? down : down + 1;
}

// q = c / 10000 rounded half to even.
int64_t CurrencyToInteger(int64_t c) {
  // Division truncates toward zero, so a half must move away from zero when q is odd: 25000 stays
  // 2, 35000 becomes 4, -35000 goes from -3 to -4.
  int64_t q = c / 10000;
  const int64_t r = c % 10000;  // the sign of c
  if (r > 5000 || (r == 5000 && (q & 1) != 0)) ++q;
  if (r < -5000 || (r == -5000 && (q & 1) != 0)) --q;
  return q;
}

// Widens char by char without decoding, so it suits ASCII only; callers pass digits, signs and
// fixed punctuation.
UString Ascii(const std::string& s) { return UString(s.begin(), s.end()); }

// Only text is folded, so word must already be lower case.
bool EqualsIgnoringAsciiCase(UStringView text, UStringView word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The text of a currency value (value * 10000): up to four decimals, trailing zeros dropped.
UString CurrencyText(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic also covers the lowest int64, which has no positive
  // counterpart.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  UString text = Ascii(std::to_string(magnitude / 10000));
  // Adding 10000 and dropping the leading 1 keeps the inner zeros: 10500 leaves 500, then "10500",
  // "0500" and, once trimmed, "05", for 1.05.
  std::string decimals = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  if (!decimals.empty()) text += DecimalSeparator() + Ascii(decimals);
  // The sign is added last because the whole part may be 0, as in -5000, which gives -0.5 with a
  // point as separator.
  if (negative) text.insert(text.begin(), u'-');
  return text;
}

// The text of a date (days since 1899-12-30, the fraction being the time of day):
// "yyyy-mm-dd", followed by " hh:mm:ss" unless the time is midnight.
UString DateText(double days) {
  // Rejecting NaN, infinities and far-off days first keeps the integer cast below within range.
  if (!std::isfinite(days) || std::fabs(days) > 3e6) CastError(VarType::Date, "String");
  const double whole = std::trunc(days);
  // The time counts forward even for negative days: -1.25 is day -1 at 06:00:00.
  int64_t seconds = std::llround(std::fabs(days - whole) * 86400.0);
  // A fraction that rounds up to a full day is held at 23:59:59, as the date has already been
  // fixed.
  if (seconds >= 86400) seconds = 86399;
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  const int64_t z = static_cast<int64_t>(whole) - 25569 + 719468;
  // An era is 400 years, or 146097 days, and the adjustment makes the division round down for
  // negative z. Years here start in March, which puts the leap day last. Day 0 gives z 693899, era
  // 4, doe 109511, yoe 299, doy 304 and mp 9, hence 1899-12-30.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                        static_cast<long long>(m), static_cast<long long>(d));
  // Tests the rounded seconds, so a time under half a second past midnight prints as a date alone.
  if (seconds != 0) {
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %02lld:%02lld:%02lld",
                       static_cast<long long>(seconds / 3600),
                       static_cast<long long>(seconds / 60 % 60),
                       static_cast<long long>(seconds % 60));
  }
  return Ascii(std::string(buf, static_cast<std::size_t>(n)));
}

// A text read as a number through the process-wide separator; the cast error when it is none.
long double TextToNumber(const UString& text, const char* to) {
  long double v;
  if (!TryStrToFloat(text, v)) CastError(VarType::String, to);
  return v;
}

// Any kind to an integer within [lo, hi]; target names the kind asked for in the messages.
int64_t ToInteger(VarType t, const Data& data, const char* target, int64_t lo, int64_t hi) {
  auto checked = [&](long double x) -> int64_t {
    // NaN is a cast error, not an overflow. The range is tested after rounding, so for Integer
    // 2147483647.4 passes and 2147483647.5 overflows.
    if (std::isnan(x)) CastError(t, target);
    const long double r = RoundHalfEven(x);
    if (!(r >= static_cast<long double>(lo) && r <= static_cast<long double>(hi))) {
      OverflowError(t, target);
    }
    return static_cast<int64_t>(r);
  };
  if (t == VarType::Empty) return 0;
  if (IsSigned(t)) {
    const int64_t v = std::get<int64_t>(data);
    if (v < lo || v > hi) OverflowError(t, target);
    return v;
  }
  if (IsUnsigned(t)) {
    const uint64_t v = std::get<uint64_t>(data);
    // Only hi is tested: both callers pass a negative lo and a positive hi, which also makes the
    // cast of hi sound.
    if (v > static_cast<uint64_t>(hi)) OverflowError(t, target);
    return static_cast<int64_t>(v);
  }
  if (IsDoubleHeld(t)) {
    const double d = std::get<double>(data);
    // Stopped here because RoundHalfEven expects a finite argument.
    if (std::isinf(d)) OverflowError(t, target);
    return checked(d);
  }
  switch (t) {
    case VarType::Currency: {
      const int64_t v = CurrencyToInteger(std::get<int64_t>(data));
      if (v < lo || v > hi) OverflowError(t, target);
      return v;
    }
    case VarType::Boolean:
      // Storage holds 1 for true, but its numeric value is -1.
      return std::get<int64_t>(data) != 0 ? -1 : 0;
    case VarType::String:
      return checked(TextToNumber(std::get<UString>(data), target));
    default:
      // Null is the one kind that gets here; Empty has already returned 0.
      CastError(t, target);
  }
}

}  // namespace

const char* VarTypeName(VarType t) {
  switch (t) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::ShortInt:
      return "ShortInt";
    case VarType::SmallInt:
      return "SmallInt";
    case VarType::Integer:
      return "Integer";
    case VarType::Int64:
      return "Int64";
    case VarType::Byte:
      return "Byte";
    case VarType::Word:
      return "Word";
    case VarType::LongWord:
      return "LongWord";
    case VarType::UInt64:
      return "UInt64";
    case VarType::Single:
      return "Single";
    case VarType::Double:
      return "Double";
    case VarType::Currency:
      return "Currency";
    case VarType::Date:
      return "Date";
    case VarType::Boolean:
      return "Boolean";
    case VarType::String:
      return "String";
  }
  return "Unknown";
}

// Narrow kinds share the storage of their wide kind and differ only in the tag.
Variant Variant::Tagged(Variant wide, VarType t) {
  // Changes the tag only, so wide must already hold the alternative that t is read from.
  wide.fType = t;
  return wide;
}

Variant Variant::Null() {
  Variant v;
  // The storage stays monostate, so the tag alone tells Null from Empty.
  v.fType = VarType::Null;
  return v;
}

Variant Variant::FromInt8(int8_t v) {
  return Tagged(Variant(static_cast<int64_t>(v)), VarType::ShortInt);
}

Variant Variant::FromInt16(int16_t v) {
  return Tagged(Variant(static_cast<int64_t>(v)), VarType::SmallInt);
}

Variant Variant::FromUInt8(uint8_t v) {
  // The cast matters: a bare uint8_t would promote to int and be stored as int64, and reading it
  // as unsigned would then throw.
  return Tagged(Variant(static_cast<uint64_t>(v)), VarType::Byte);
}

Variant Variant::FromUInt16(uint16_t v) {
  return Tagged(Variant(static_cast<uint64_t>(v)), VarType::Word);
}

Variant Variant::FromUInt32(uint32_t v) {
  return Tagged(Variant(static_cast<uint64_t>(v)), VarType::LongWord);
}

Variant Variant::FromSingle(float v) {
  return Tagged(Variant(static_cast<double>(v)), VarType::Single);
}

Variant Variant::FromCurrency(double v) {
  // v * 10000 is exact in extended precision (53 + 14 bits fit in 64).
  const long double scaled = static_cast<long double>(v) * 10000.0L;
  if (std::isnan(scaled)) OverflowError(VarType::Double, "Currency");
  // The scaled value is rounded half to even: 0.03125 gives 312.5, stored as 312, or 0.0312.
  const long double r = RoundHalfEven(scaled);
  // The upper bound is strict because 2^63 itself does not fit in int64; infinities fail here too.
  if (!(r >= -0x1p63L && r < 0x1p63L)) OverflowError(VarType::Double, "Currency");
  Variant c(static_cast<int64_t>(r));
  c.fType = VarType::Currency;
  return c;
}

Variant Variant::FromDate(double days) {
  // Any double is accepted; the range is checked only when the date is turned into text.
  Variant r(days);
  r.fType = VarType::Date;
  return r;
}

Variant::Variant(int32_t v) : fType(VarType::Integer), fData(static_cast<int64_t>(v)) {}
Variant::Variant(int64_t v) : fType(VarType::Int64), fData(v) {}
Variant::Variant(uint64_t v) : fType(VarType::UInt64), fData(v) {}
Variant::Variant(double v) : fType(VarType::Double), fData(v) {}
Variant::Variant(bool v) : fType(VarType::Boolean), fData(static_cast<int64_t>(v ? 1 : 0)) {}
Variant::Variant(UString v) : fType(VarType::String), fData(std::move(v)) {}
// A null pointer gives an empty String, not Empty or Null. Without this overload a literal would
// convert to bool.
Variant::Variant(const char16_t* v)
    : fType(VarType::String), fData(UString(v != nullptr ? v : u"")) {}

bool Variant::IsNumeric() const {
  return IsSigned(fType) || IsUnsigned(fType) || IsFloat() || fType == VarType::Boolean;
}

bool Variant::IsFloat() const {
  return fType == VarType::Single || fType == VarType::Double || fType == VarType::Currency;
}

double Variant::ToDouble() const {
  if (IsSigned(fType)) return static_cast<double>(std::get<int64_t>(fData));
  if (IsUnsigned(fType)) return static_cast<double>(std::get<uint64_t>(fData));
  if (IsDoubleHeld(fType)) return std::get<double>(fData);
  switch (fType) {
    case VarType::Empty:
      return 0.0;
    case VarType::Currency:
      // Dividing as long double avoids first rounding the scaled integer to double where long
      // double is wider.
      return static_cast<double>(static_cast<long double>(std::get<int64_t>(fData)) / 10000.0L);
    case VarType::Boolean:
      return std::get<int64_t>(fData) != 0 ? -1.0 : 0.0;
    case VarType::String: {
      const long double v = TextToNumber(std::get<UString>(fData), "Double");
      const double d = static_cast<double>(v);
      // Text can parse to a finite long double that is too large for double.
      if (std::isinf(d)) OverflowError(fType, "Double");
      return d;
    }
    default:
      CastError(fType, "Double");
  }
}

int32_t Variant::ToInt32() const {
  // The limits passed in guarantee that the narrowing cast loses nothing.
  return static_cast<int32_t>(ToInteger(fType, fData, "Integer",
                                        std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
}

int64_t Variant::ToInt64() const {
  return ToInteger(fType, fData, "Int64", std::numeric_limits<int64_t>::min(),
                   std::numeric_limits<int64_t>::max());
}

bool Variant::ToBoolean() const {
  // Tests the stored number without rounding, so Currency 0.5, held as 5000, is true although
  // ToInt32 gives 0.
  if (IsSigned(fType) || fType == VarType::Currency || fType == VarType::Boolean) {
    return std::get<int64_t>(fData) != 0;
  }
  if (IsUnsigned(fType)) return std::get<uint64_t>(fData) != 0;
  if (IsDoubleHeld(fType)) return std::get<double>(fData) != 0;
  switch (fType) {
    case VarType::Empty:
      return false;
    case VarType::String: {
      const UString& text = std::get<UString>(fData);
      // The two words are tried before the number parser, which would otherwise decide the result.
      if (EqualsIgnoringAsciiCase(text, u"true")) return true;
      if (EqualsIgnoringAsciiCase(text, u"false")) return false;
      return TextToNumber(text, "Boolean") != 0;
    }
    default:
      CastError(fType, "Boolean");
  }
}

UString Variant::ToString() const {
  if (IsSigned(fType)) return Ascii(std::to_string(std::get<int64_t>(fData)));
  if (IsUnsigned(fType)) return Ascii(std::to_string(std::get<uint64_t>(fData)));
  switch (fType) {
    case VarType::Empty:
      return UString();
    case VarType::Single:
    case VarType::Double:
      return FloatToStr(std::get<double>(fData));
    case VarType::Date:
      return DateText(std::get<double>(fData));
    case VarType::Currency:
      return CurrencyText(std::get<int64_t>(fData));
    case VarType::Boolean:
      return std::get<int64_t>(fData) != 0 ? u"True" : u"False";
    case VarType::String:
      return std::get<UString>(fData);
    default:
      CastError(fType, "String");
  }
}

bool Variant::operator==(const Variant& other) const {
  // Nothing is converted: an Integer 1 differs from an Int64 1, two Nulls are equal, and a NaN
  // differs from itself.
  return fType == other.fType && fData == other.fData;
}

}  // namespace rtl
