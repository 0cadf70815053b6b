#pragma once
// How a number is kept, and reading its extended-precision value as a double, shared by Value,
// the getters, the reader and the writer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "json/detail/Access.h"
#include "json/uVxJSON.h"

namespace vxjson {

// The double nearest to v; EOverflow when v lies beyond the range of a double.
double NearestDouble(long double v);

namespace detail {

// A number that no double holds exactly: the 64-bit significand of the extended value in the
// base's eight bytes, its sign and exponent here. Reading and writing through the base class
// interface see the same value as any other number.
class WideNumber final : public TvxJSONnumber {
 public:
  explicit WideNumber(long double v) noexcept { Set(v); }
  void WriteValue(const rtl::Variant& v) override;  // converted to double, kept here as well

  long double Extended() const noexcept {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &FValue, sizeof FValue);
    std::memcpy(bytes + sizeof FValue, fSignExponent, sizeof fSignExponent);
    long double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }

 private:
  void Set(long double v) noexcept {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &v, sizeof v);
    std::memcpy(&FValue, bytes, sizeof FValue);
    std::memcpy(fSignExponent, bytes + sizeof FValue, sizeof fSignExponent);
  }
  unsigned char fSignExponent[2] = {};
};

static_assert(sizeof(long double) >= 10 && sizeof(double) == 8);

// True when the double nearest to v is v itself, bit for bit (sign of zero and NaN payloads
// included), so that the number may be kept as a double.
inline bool HeldByDouble(long double v) noexcept {
  const auto back = static_cast<long double>(static_cast<double>(v));
  return std::memcmp(&back, &v, 10) == 0;
}

// The number holding v, kept in the smaller form that holds it exactly.
inline std::unique_ptr<TvxJSONnumber> NewNumber(long double v) {
  if (HeldByDouble(v)) {
    auto n = std::make_unique<TvxJSONnumber>();
    TvxJSONAccess::SetDouble(*n, static_cast<double>(v));
    return n;
  }
  return std::make_unique<WideNumber>(v);
}

// AsExtended without the call.
inline long double ExtendedOf(const TvxJSONnumber& n) noexcept {
  if (&typeid(n) == &typeid(WideNumber)) return static_cast<const WideNumber&>(n).Extended();
  return TvxJSONAccess::Double(n);
}

}  // namespace detail
}  // namespace vxjson
