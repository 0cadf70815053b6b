#pragma once
// The process-wide number format: one decimal separator that user-facing number text uses.
// It starts as the user's locale says (InitFromUserLocale, called at program start) and can be
// read and replaced at any time. Text that crosses into JSON never uses it.
#include <string>

#include "rtl/UString.h"

namespace rtl {

char16_t DecimalSeparator();
void SetDecimalSeparator(char16_t sep);

// Sets the separator from the user's LC_NUMERIC (LC_ALL / LC_NUMERIC / LANG), "." when unset.
void InitFromUserLocale();
// The separator the named locale uses ("." when the locale is not available).
char16_t LocaleDecimalSeparator(const char* localeName);

// Saves the separator, sets another, and puts the saved one back when it goes out of scope.
class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(char16_t sep) : fSaved(DecimalSeparator()) {
    SetDecimalSeparator(sep);
  }
  ~DecimalSeparatorScope() { SetDecimalSeparator(fSaved); }
  DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
  DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

 private:
  char16_t fSaved;
};

// The pattern "0.00000": at least one integer digit, exactly five decimals, halves away from
// zero, no sign for a value that shows as zero, no grouping; the process-wide separator.
UString FormatFloat00000(double value);

// The general 15-significant-digit form used when a floating-point value becomes text
// (variant conversions), with the process-wide separator: "1.5", "1E20", "0.0001", "1E-5".
UString FloatToStr(long double value);

// Decimal text to a floating-point value with the process-wide separator (variant
// conversions); leading and trailing blanks are allowed. Returns false when it is no number.
bool TryStrToFloat(UStringView text, long double& value);

}  // namespace rtl
