#pragma once
// A small dynamically typed value. Conversions follow the usual variant rules: numbers convert
// among each other (with overflow checks), text converts to and from numbers through the
// process-wide decimal separator, booleans are -1 / 0 as numbers and "True" / "False" as text.
// A value that does not convert raises EVariantTypeCastError; a number too large for the target
// raises EVariantOverflowError. Null converts to nothing (but see the JSON string's WriteValue).
#include <cstdint>
#include <string>
#include <variant>

#include "rtl/UString.h"

namespace rtl {

enum class VarType : uint8_t {
  Empty,
  Null,
  ShortInt,  // int8
  SmallInt,  // int16
  Integer,   // int32
  Int64,
  Byte,      // uint8
  Word,      // uint16
  LongWord,  // uint32
  UInt64,
  Single,
  Double,
  Currency,  // fixed point, 4 decimals, held as value * 10000
  Date,      // days since 1899-12-30 as a double
  Boolean,
  String,  // UTF-16
};

const char* VarTypeName(VarType t);  // "Null", "Double", "String", ...

class Variant {
 public:
  Variant() = default;  // Empty
  static Variant Null();
  static Variant FromInt8(int8_t v);
  static Variant FromInt16(int16_t v);
  static Variant FromUInt8(uint8_t v);
  static Variant FromUInt16(uint16_t v);
  static Variant FromUInt32(uint32_t v);
  static Variant FromSingle(float v);
  static Variant FromCurrency(double v);  // rounded to 4 decimals
  static Variant FromDate(double days);

  // Not explicit: variants convert implicitly from the values they hold.
  Variant(int32_t v);
  Variant(int64_t v);
  Variant(uint64_t v);
  Variant(double v);
  Variant(bool v);
  Variant(UString v);
  Variant(const char16_t* v);

  VarType Type() const { return fType; }
  const char* TypeName() const { return VarTypeName(fType); }
  bool IsEmpty() const { return fType == VarType::Empty; }
  bool IsNull() const { return fType == VarType::Null; }
  bool IsText() const { return fType == VarType::String; }
  // Integer kinds, floating-point kinds (single, double, currency) and boolean.
  bool IsNumeric() const;
  bool IsFloat() const;  // single, double, currency

  // Conversions; each raises as described above.
  double ToDouble() const;
  int32_t ToInt32() const;  // floating-point values round half to even
  int64_t ToInt64() const;
  bool ToBoolean() const;
  UString ToString() const;

  bool operator==(const Variant& other) const;

 private:
  static Variant Tagged(Variant wide, VarType t);

  VarType fType = VarType::Empty;
  // int64 for signed kinds and Boolean (0/1), uint64 for unsigned kinds, double for
  // Single/Double/Date, int64 (scaled by 10000) for Currency.
  std::variant<std::monostate, int64_t, uint64_t, double, UString> fData;
};

}  // namespace rtl
