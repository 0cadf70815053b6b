#pragma once
// How a number is kept, and reading its extended-precision value as a double, shared by Value,
// the getters, the reader and the writer.
#include <bit>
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

// Numbers, booleans and null kept in a vxjson::ValueSlot without an object. The lowest bits tell
// them from a pointer (those are zero) and from each other:
//   ...1  a DecimalNumber's digits m < 2^57 (every mantissa of 17 digits, as the shortest text
//         of any double has), its power -k (1 to 27) and its sign: m in bits 1 to 57, -k in bits
//         58 to 62, the sign in bit 63;
//   ..10  a double whose two lowest significand bits are zero, those taken for the tag: every
//         integer of up to 51 significant bits, and the short binary fractions;
//   .100  false (0), true (1), null (2), an empty list (3) or an empty object (4) in the bits
//         above (a reading makes containers with nothing in them this way);
//   ...1  with bits 60 to 62 all set (no power a decimal takes): a string of up to seven ASCII
//         characters, its bytes in bits 1 to 56, their count in bits 57 to 59;
//   ...1  with bits 58 to 62 clear (the power zero, which no decimal takes either): a string of
//         well-formed UTF-8 in a block of the value pool of just its bytes, the block's address
//         (eight-aligned, below 2^47) in bits 3 to 46, the byte count (1 to 2047) in bits 47 to
//         57, and in bit 1 whether any of them is beyond ASCII. The slot owns the block. A
//         string kept so takes its bytes' room alone, without an object's.
// Whatever does not fit is a value object, as one made through the interface always is.
// (An object's pairs take the booleans' tag too, ValueSlot::IsPair.)
struct Packed {
  static_assert(sizeof(uintptr_t) == sizeof(uint64_t) && sizeof(double) == sizeof(uint64_t));
  static constexpr uintptr_t kFalse = 4;
  static constexpr uintptr_t kTrue = 12;
  static constexpr uintptr_t kNull = 20;
  static constexpr uintptr_t kEmptyList = 28;
  static constexpr uintptr_t kEmptyObject = 36;
  static constexpr int kDigitBits = 57;
  static constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;

  static constexpr std::size_t kStringBytes = 7;
  static constexpr uintptr_t kStringMark = uintptr_t{7} << 60;

  static bool IsString(uintptr_t b) noexcept {
    return (b & (kStringMark | 1)) == (kStringMark | 1);
  }
  static bool IsBlock(uintptr_t b) noexcept { return ValueSlot::IsBlock(b); }
  static bool IsDecimal(uintptr_t b) noexcept {
    return (b & 1) != 0 && !IsString(b) && !IsBlock(b);
  }
  static bool IsDouble(uintptr_t b) noexcept { return (b & 3) == 2; }
  static bool IsNumber(uintptr_t b) noexcept { return IsDouble(b) || IsDecimal(b); }

  // n (at most kStringBytes) ASCII bytes at p.
  static uintptr_t FromAscii(const char* p, std::size_t n) noexcept {
    uint64_t bytes = 0;
    std::memcpy(&bytes, p, n);  // little-endian: the first byte lowest
    return kStringMark | (uint64_t{n} << 57) | (bytes << 1) | 1;
  }
  // The bytes of a packed string into out (room for kStringBytes + 1, the rest zeros); their
  // count.
  static std::size_t StringBytes(uintptr_t b, char* out) noexcept {
    const uint64_t bytes = (b >> 1) & ((uint64_t{1} << 56) - 1);
    std::memcpy(out, &bytes, sizeof bytes);
    return static_cast<std::size_t>((b >> 57) & 7);
  }

  static constexpr std::size_t kMaxBlockBytes = 2047;
  static constexpr int kBlockCountShift = 47;
  static constexpr uintptr_t kBlockNonAscii = 2;
  // The slot's bits for n bytes (1 to kMaxBlockBytes) in the pooled block at p; false when the
  // address does not fit (nothing assumes where the heap lies).
  static bool FromBlock(const char* p, std::size_t n, bool nonAscii, uintptr_t& b) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(p);
    b = at | (uintptr_t{n} << kBlockCountShift) | (nonAscii ? kBlockNonAscii : 0) | 1;
    return at < (uintptr_t{1} << kBlockCountShift) && at % 8 == 0 && n - 1 < kMaxBlockBytes;
  }
  static char* BlockBytes(uintptr_t b) noexcept {
    // The pointer was stored as these bits.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<char*>(b & ((uintptr_t{1} << kBlockCountShift) - 8));
  }
  static std::size_t BlockSize(uintptr_t b) noexcept {
    return static_cast<std::size_t>((b >> kBlockCountShift) & kMaxBlockBytes);
  }
  static bool BlockNonAscii(uintptr_t b) noexcept { return (b & kBlockNonAscii) != 0; }
  // Gives a string's block back to the pool.
  static void FreeBlock(uintptr_t b) noexcept { PoolRelease(BlockBytes(b), BlockSize(b)); }

  // False when d needs its two lowest bits.
  static bool FromDouble(double d, uintptr_t& b) noexcept {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    b = u | 2;
    return (u & 3) == 0;
  }
  static double Double(uintptr_t b) noexcept {
    const uint64_t u = b & ~uint64_t{3};
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  // m * 10^k with k < 0, as DecimalNumber keeps it; false when it does not fit.
  static bool FromDecimal(uint64_t m, int64_t k, bool negative, uintptr_t& b) noexcept {
    b = (uint64_t{negative} << 63) | (static_cast<uint64_t>(-k) << (kDigitBits + 1)) | (m << 1) | 1;
    return m <= kDigitMask && k < 0 && k >= -rtl::decimal::kMaxExactPow10;
  }
  static void Decimal(uintptr_t b, uint64_t& m, int& k, bool& negative) noexcept {
    m = (b >> 1) & kDigitMask;
    k = -static_cast<int>((b >> (kDigitBits + 1)) & 0x1F);
    negative = (b >> 63) != 0;
  }
  // A packed number's value, bit for bit that of the object it stands for.
  static long double Extended(uintptr_t b) noexcept {
    if (IsDouble(b)) return Double(b);
    uint64_t m;
    int k;
    bool negative;
    Decimal(b, m, k, negative);
    return rtl::decimal::ScaleExact(m, k, negative);
  }
  static ValueKind Kind(uintptr_t b) noexcept {
    if (IsString(b) || IsBlock(b)) return ValueKind::String;
    if (IsNumber(b)) return ValueKind::Number;
    if (b == kEmptyList) return ValueKind::List;
    if (b == kEmptyObject) return ValueKind::Object;
    return b == kNull ? ValueKind::Null : ValueKind::Boolean;
  }
  static bool IsEmptyContainer(uintptr_t b) noexcept {
    return b == kEmptyList || b == kEmptyObject;
  }
};
// A pair without its object shares the booleans' tag above them (ValueSlot::IsPair).
static_assert((Packed::kFalse & ValueSlot::kTagMask) == ValueSlot::kPairTag &&
              Packed::kEmptyObject < ValueSlot::kLowestPair);
// Both the bytes and the order of FromAscii.
static_assert(std::endian::native == std::endian::little);

// The free tag of a string's block: no decimal and no short string has its power field zero.
static_assert((Packed::kStringMark & ValueSlot::kBlockMask) != 0 &&
              (uintptr_t{0x1F} << (Packed::kDigitBits + 1)) ==
                  (ValueSlot::kBlockMask & ~uintptr_t{1}));
static_assert(((uintptr_t{Packed::kMaxBlockBytes} << Packed::kBlockCountShift |
                Packed::kBlockNonAscii) &
               ValueSlot::kBlockMask) == 0);

// The slot of a number read as a double: packed when it fits.
inline ValueSlot DoubleSlot(double d) {
  uintptr_t b;
  if (Packed::FromDouble(d, b)) return ValueSlot::FromBits(b);
  auto n = MakePooled<TvxJSONnumber>();
  TvxJSONAccess::SetDouble(*n, d);
  return ValueSlot(std::move(n));
}

// The slot of m * 10^k (DecimalNumber::Fits): packed when it fits.
inline ValueSlot DecimalSlot(uint64_t m, int64_t k, bool negative) {
  uintptr_t b;
  if (Packed::FromDecimal(m, k, negative, b)) return ValueSlot::FromBits(b);
  return ValueSlot(std::make_unique<DecimalNumber>(m, k, negative));
}

// The bits of a slot that holds n bytes at p (1 to Packed::kMaxBlockBytes) in a new block of its
// own; zero, and nothing kept, when the block's address does not fit. readable: how many bytes
// from p may be read (at least n).
[[gnu::always_inline]] inline uintptr_t BlockBits(const char* p, std::size_t n, bool nonAscii,
                                                  std::size_t readable) {
  auto* const block = static_cast<char*>(PoolAllocateNarrow(n));
  uintptr_t b;
  if (!Packed::FromBlock(block, n, nonAscii, b)) {
    PoolRelease(block, n);
    return 0;
  }
  // A pool block is whole granules: copied a word at a time where the text has them (what
  // follows the bytes is never read).
  const std::size_t whole = (n + kPoolGranule - 1) & ~(kPoolGranule - 1);
  if (whole <= kPoolMaxBlock && readable >= whole) {
    for (std::size_t i = 0; i < whole; i += 8) std::memcpy(block + i, p + i, 8);
  } else {
    std::memcpy(block, p, n);
  }
  return b;
}

// A string object of those bytes, for StringSlot below.
[[gnu::noinline]] inline ValueSlot StringObjectSlot(const char* p, std::size_t n, bool nonAscii,
                                                    std::size_t readable) {
  auto text = MakePooled<TvxJSONstring>();
  if (nonAscii) {
    TvxJSONAccess::SetUtf8(*text, p, n, readable);
  } else {
    TvxJSONAccess::SetAscii(*text, p, n, readable);
  }
  return ValueSlot(std::move(text));
}

// The slot of a string of n bytes of well-formed UTF-8 at p (nonAscii: not all of them ASCII),
// of which `readable` may be read (at least n): in the slot or a block of just its bytes where it
// fits, else a string object.
// Inline for the reader, which takes it for most strings; the string object, rare, is a call.
[[gnu::always_inline]] inline ValueSlot StringSlot(const char* p, std::size_t n, bool nonAscii,
                                                   std::size_t readable) {
  if (!nonAscii && n <= Packed::kStringBytes) return ValueSlot::FromBits(Packed::FromAscii(p, n));
  if (n <= Packed::kMaxBlockBytes) {
    if (const uintptr_t b = BlockBits(p, n, nonAscii, readable)) return ValueSlot::FromBits(b);
  }
  return StringObjectSlot(p, n, nonAscii, readable);
}

// The slot of v, in the smallest form that holds it exactly.
inline ValueSlot NumberSlot(long double v) {
  if (HeldByDouble(v)) return DoubleSlot(static_cast<double>(v));
  return ValueSlot(std::make_unique<WideNumber>(v));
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
