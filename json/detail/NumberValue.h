#pragma once
// How a number is kept, and reading its extended-precision value as a double, shared by Value,
// the getters, the reader and the writer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "json/detail/Access.h"
#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/DecimalCore.h"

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
  // Final and aligned to eight: packed without padding.
  static void* operator new(std::size_t size) { return PoolAllocateNarrow(size); }
  static void operator delete(void* p, std::size_t size) noexcept { PoolRelease(p, size); }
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
static_assert(alignof(WideNumber) <= kPoolGranule);

// A number read as digits m with a fraction, m * 10^k (-27 <= k < 0): m, -k and the sign packed in
// the base's eight bytes, so it takes the room of a double. The value is worked out when asked, by
// the one correctly rounded scaling the reader uses, so it is bit for bit what the reading would
// have kept in extended form. A double written through Value goes to a box of its own, marked by a
// zero power.
class DecimalNumber final : public TvxJSONnumber {
 public:
  static constexpr int kDigitBits = 58;
  static constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
  static bool Fits(uint64_t m, int64_t k) noexcept {
    return m <= kDigitMask && k < 0 && k >= -rtl::decimal::kMaxExactPow10;
  }
  DecimalNumber(uint64_t m, int64_t k, bool negative) noexcept {
    SetBits(m | (static_cast<uint64_t>(-k) << kDigitBits) | (uint64_t{negative} << 63));
  }
  ~DecimalNumber() override { delete Box(); }
  // Final and aligned to eight: packed without padding.
  static void* operator new(std::size_t size) { return PoolAllocateNarrow(size); }
  static void operator delete(void* p, std::size_t size) noexcept { PoolRelease(p, size); }
  DecimalNumber(const DecimalNumber&) = delete;
  DecimalNumber& operator=(const DecimalNumber&) = delete;

  void WriteValue(const rtl::Variant& v) override;

  // The digits, the power and the sign; false when a double written through Value is held.
  bool Digits(uint64_t& m, int& k, bool& negative) const noexcept {
    if (Box() != nullptr) return false;
    const uint64_t b = Bits();
    m = b & kDigitMask;
    k = -static_cast<int>((b >> kDigitBits) & 0x1F);
    negative = (b >> 63) != 0;
    return true;
  }

  long double Extended() const noexcept {
    const uint64_t b = Bits();
    if (const double* box = Box()) return *box;
    return rtl::decimal::ScaleExact(b & kDigitMask, -static_cast<int64_t>((b >> kDigitBits) & 0x1F),
                                    (b >> 63) != 0);
  }

 private:
  uint64_t Bits() const noexcept {
    uint64_t b;
    std::memcpy(&b, &FValue, sizeof b);
    return b;
  }
  void SetBits(uint64_t b) noexcept { std::memcpy(&FValue, &b, sizeof b); }
  double* Box() const noexcept {
    const uint64_t b = Bits();
    if (((b >> kDigitBits) & 0x1F) != 0) return nullptr;
    // The pointer was stored as these bits; nothing else is made of them.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<double*>(static_cast<uintptr_t>(b));
  }
  void Box(double* box) noexcept {
    static_assert(sizeof(uintptr_t) <= 8);
    SetBits(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(box)));
  }
};

static_assert(alignof(DecimalNumber) <= kPoolGranule);

// True when the double nearest to v is v itself, bit for bit (sign of zero and NaN payloads
// included), so that the number may be kept as a double.
inline bool HeldByDouble(long double v) noexcept {
  const auto back = static_cast<long double>(static_cast<double>(v));
  return std::memcmp(&back, &v, 10) == 0;
}

// The number holding v, kept in the smaller form that holds it exactly.
inline std::unique_ptr<TvxJSONnumber> NewNumber(long double v) {
  if (HeldByDouble(v)) {
    auto n = MakePooled<TvxJSONnumber>();
    TvxJSONAccess::SetDouble(*n, static_cast<double>(v));
    return n;
  }
  return std::make_unique<WideNumber>(v);
}

// AsExtended without the call.
inline long double ExtendedOf(const TvxJSONnumber& n) noexcept {
  const std::type_info& t = typeid(n);
  if (&t == &typeid(DecimalNumber)) return static_cast<const DecimalNumber&>(n).Extended();
  if (&t == &typeid(WideNumber)) return static_cast<const WideNumber&>(n).Extended();
  return TvxJSONAccess::Double(n);
}

}  // namespace detail
}  // namespace vxjson
