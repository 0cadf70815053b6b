/*
 * Turns floating-point values into text and text back into values, with a replaceable decimal
 * separator shared by the whole process. FormatFloat00000 does its own decimal rounding on a digit
 * string, while FloatToStr and TryStrToFloat leave the arithmetic to the "."-based FloatText
 * routines and only translate the separator on the way out or in. The separator is "." until
 * InitFromUserLocale or SetDecimalSeparator stores another, so text written under one separator
 * may not read back under the next.
 */
#include "rtl/NumberFormat.h"

#include <langinfo.h>
#include <locale.h>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "rtl/Exceptions.h"
#include "rtl/FloatText.h"
#include "rtl/Utf8.h"

namespace rtl {
namespace {

// Relaxed order is enough because no other data is published through this value; a conversion
// racing with a change sees either the old or the new separator.
std::atomic<char16_t> gDecimalSeparator{u'.'};

// Counts every control character up to U+0020 as blank, tabs and line breaks included, but not the
// no-break space U+00A0.
inline bool IsBlank(char16_t c) { return c <= u' '; }
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Adds one to the decimal digits in `digits`, with carry.
void Increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  // Reached when every digit was 9, so "999" grows to "1000"; an empty string becomes "1", which
  // FormatFloat00000 relies on.
  digits.insert(digits.begin(), '1');
}

}  // namespace

char16_t DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }

void SetDecimalSeparator(char16_t sep) { gDecimalSeparator.store(sep, std::memory_order_relaxed); }

void InitFromUserLocale() { SetDecimalSeparator(LocaleDecimalSeparator("")); }

char16_t LocaleDecimalSeparator(const char* localeName) {
  if (localeName == nullptr) return u'.';
  // An empty name selects the locale from the environment; the separate locale object leaves the
  // process's global locale untouched.
  const locale_t loc = newlocale(LC_NUMERIC_MASK, localeName, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return u'.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // Decoded into an own string before freelocale, since the radix text belongs to the locale
  // object.
  const UString text = DecodeUtf8(radix != nullptr ? radix : "");
  freelocale(loc);
  // The first character, when it is one code unit and decoded cleanly.
  if (text.empty()) return u'.';
  const char16_t c = text.front();
  // A surrogate is half of a character that one char16_t cannot hold, and U+FFFD marks bytes that
  // did not decode.
  if (c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) return u'.';
  return c;
}

UString FormatFloat00000(double value) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";

  // The shortest text that reads back as the value decides the digits: d.ddd e X.
  char buf[64];  // "d.dddddddddddddddde-308" at most
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (res.ec != std::errc()) throw Exception("a number cannot be formatted");
  std::string digits;
  const char* c = buf;
  for (; c != res.ptr && *c != 'e'; ++c) {
    if (IsDigit(static_cast<char16_t>(*c))) digits.push_back(*c);
  }
  int exponent = 0;
  if (c != res.ptr) {
    // from_chars accepts a "-" but no "+", so the plus that to_chars writes is stepped over.
    const char* from = c + 1 + (c[1] == '+');
    const auto exp = std::from_chars(from, res.ptr, exponent);
    if (exp.ec != std::errc() || exp.ptr != res.ptr)
      throw Exception("a number cannot be formatted");
  }

  // The magnitude times 10^5, cut after its units digit: the digits whose place is 10^-5 or
  // more. The next digit, 5 or more, rounds the magnitude up.
  std::string scaled;
  // For 123.456 the exponent is 2 and keep is 8, so "123456" is padded to "12345600" and shows as
  // 123.45600.
  const int keep = exponent + 6;  // digits of value * 10^5 before its decimal point
  bool up = false;
  if (keep > 0) {
    scaled = digits.substr(0, static_cast<std::size_t>(keep));
    if (scaled.size() < static_cast<std::size_t>(keep)) {
      scaled.append(static_cast<std::size_t>(keep) - scaled.size(), '0');
    }
    up = static_cast<std::size_t>(keep) < digits.size() &&
         digits[static_cast<std::size_t>(keep)] >= '5';
  } else {
    // With keep 0 the first digit lies just past the fifth decimal: 0.000005 rounds up to 0.00001.
    // A negative keep means less than a tenth of that last place, which never rounds up.
    up = keep == 0 && digits[0] >= '5';
  }
  if (up) Increment(scaled);
  // Six digits leave at least one before the point, so the subtraction of 5 below cannot wrap.
  if (scaled.size() < 6) scaled.insert(0, 6 - scaled.size(), '0');

  // Tested after rounding, so -0.000001 gives "0.00000" without a sign.
  const bool zero = scaled.find_first_not_of('0') == std::string::npos;
  UString text;
  text.reserve(scaled.size() + 2);
  if (std::signbit(value) && !zero) text += u'-';
  const std::size_t point = scaled.size() - 5;
  for (std::size_t i = 0; i < scaled.size(); ++i) {
    if (i == point) text += DecimalSeparator();
    text += static_cast<char16_t>(scaled[i]);
  }
  return text;
}

UString FloatToStr(long double value) {
  char buf[kGeneral15Max];
  const std::size_t n = FormatGeneral15(value, buf);
  const char16_t sep = DecimalSeparator();
  UString text(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = buf[i] == '.' ? sep : static_cast<char16_t>(buf[i]);
  return text;
}

bool TryStrToFloat(UStringView text, long double& value) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;

  // [sign] digits [separator digits] [e [sign] digits], with at least one mantissa digit,
  // rewritten as the plain decimal text DecimalToExtended reads.
  const char16_t sep = DecimalSeparator();
  std::string plain;
  plain.reserve(end - i + 2);
  if (i < end && (text[i] == u'+' || text[i] == u'-')) plain += static_cast<char>(text[i++]);
  std::size_t mantissaDigits = 0;
  const std::size_t intStart = plain.size();
  while (i < end && IsDigit(text[i])) {
    plain += static_cast<char>(text[i++]);
    ++mantissaDigits;
  }
  // ".5" becomes "0.5", as DecimalToExtended needs a digit before the point; the added zero is not
  // counted, so a lone separator still fails.
  if (plain.size() == intStart) plain += '0';
  if (i < end && text[i] == sep) {
    ++i;
    const std::size_t pointAt = plain.size();
    plain += '.';
    while (i < end && IsDigit(text[i])) {
      plain += static_cast<char>(text[i++]);
      ++mantissaDigits;
    }
    if (plain.size() == pointAt + 1) plain.pop_back();  // "5." reads as 5
  }
  if (mantissaDigits == 0) return false;
  if (i < end && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    plain += 'e';
    if (i < end && (text[i] == u'+' || text[i] == u'-')) plain += static_cast<char>(text[i++]);
    const std::size_t expStart = plain.size();
    while (i < end && IsDigit(text[i])) plain += static_cast<char>(text[i++]);
    if (plain.size() == expStart) return false;
  }
  if (i != end) return false;
  long double v;
  // Fails for a magnitude beyond the extended range, whereas one too small reads as zero; value is
  // assigned only on success.
  if (!DecimalToExtended(plain.data(), plain.data() + plain.size(), v)) return false;
  value = v;
  return true;
}

}  // namespace rtl
