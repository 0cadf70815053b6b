// The scalar values and the defaults of the value root class.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "json/detail/Access.h"
#include "json/detail/NumberValue.h"
#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace vxjson {

// Rounds to the nearest double and throws when a finite value is too large for one. An infinity
// that was already there passes through, since only an overflow made by the cast counts as an
// error.
double NearestDouble(long double v) {
  const double d = static_cast<double>(v);
  // The reader keeps numbers beyond the double range in extended precision.
  if (std::isinf(d) && !std::isinf(v)) throw rtl::EOverflow();
  return d;
}

// Turns the packed value of the slot into an object of its own and keeps that object's address in
// fBits. The slot owns the object; the caller gets a borrowed pointer. Nothing here tests for a
// slot that already holds an object, so callers have to check that first.
TvxJSONbase* ValueSlot::Materialise() const {
  using detail::Packed;
  std::unique_ptr<TvxJSONbase> v;  // may fail: the slot stays as it was
  if (IsPair()) {
    auto pair = MakePooled<TvxJSONobjectmethod>();
    PairBlock* const block = Pair();
    // The block is emptied only after the pair object exists, so a failed allocation leaves the
    // slot's pair whole.
    TvxJSONAccess::PairName(*pair) = std::move(block->name);
    TvxJSONAccess::PairValue(*pair) = std::move(block->value);
    TvxJSONAccess::MarkHeld(*pair);
    // Unlike FreePair this runs no destructor, which rests on the two moves above having emptied
    // name and value.
    PoolRelease(block, sizeof(PairBlock));  // holds nothing now
    v = std::move(pair);
  } else if (Packed::IsString(fBits)) {
    auto text = MakePooled<TvxJSONstring>();
    char bytes[16] = {};
    const std::size_t n = Packed::StringBytes(fBits, bytes);
    if (n != 0) TvxJSONAccess::SetAscii(*text, bytes, n, sizeof bytes);
    v = std::move(text);
  } else if (Packed::IsBlock(fBits)) {
    auto text = MakePooled<TvxJSONstring>();
    char* const bytes = Packed::BlockBytes(fBits);
    const std::size_t n = Packed::BlockSize(fBits);
    // The string's own form for its size: a long one keeps the block, a short one its bytes.
    if (!TvxJSONAccess::AdoptBlock(*text, bytes, n, Packed::BlockNonAscii(fBits))) {
      // AdoptBlock returned false, so the block is still ours to release; on true the string owns
      // it.
      PoolRelease(bytes, n);
    }
    v = std::move(text);
  } else if (Packed::IsDouble(fBits)) {
    auto n = MakePooled<TvxJSONnumber>();
    TvxJSONAccess::SetDouble(*n, Packed::Double(fBits));
    v = std::move(n);
  } else if (Packed::IsDecimal(fBits)) {
    uint64_t m;
    int k;
    bool negative;
    Packed::Decimal(fBits, m, k, negative);
    v = std::make_unique<detail::DecimalNumber>(m, k, negative);
  } else if (fBits == Packed::kNull) {
    v = MakePooled<TvxJSONnull>();
  } else if (fBits == Packed::kEmptyList) {
    v = MakePooled<TvxJSONlist>();
  } else if (fBits == Packed::kEmptyObject) {
    v = MakePooled<TvxJSONobject>(true);
  } else {
    // What is left is a boolean: any pattern other than kTrue reads as false.
    auto b = MakePooled<TvxJSONboolean>();
    TvxJSONAccess::Boolean(*b) = fBits == Packed::kTrue;
    v = std::move(b);
  }
  // Nothing from here on can throw, so the old bits are replaced only once the new object is
  // complete.
  fBits = reinterpret_cast<uintptr_t>(v.get());
  return v.release();
}

void ValueSlot::FreeBlock(uintptr_t bits) noexcept { detail::Packed::FreeBlock(bits); }

void ValueSlot::FreePair(PairBlock* pair) noexcept {
  // Taken out before the destructor runs, so that a chain of nested pairs is not freed by
  // destructors calling each other.
  TvxJSONbase* const v = pair->value.ReleaseOwned();
  pair->~PairBlock();
  PoolRelease(pair, sizeof(PairBlock));
  if (v != nullptr) FreeValue(v);  // without recursion
}

}  // namespace vxjson

// ---------------------------------------------------------------------------------------------
// Defaults: no value, no elements, no members.

rtl::Variant TvxJSONbase::ReadValue() const { return rtl::Variant::Null(); }

void TvxJSONbase::WriteValue(const rtl::Variant&) {}

TvxJSONbase* TvxJSONbase::Item(int) const { return nullptr; }

// Stores nothing and hands obj straight back, so ownership stays with the caller.
std::unique_ptr<TvxJSONbase> TvxJSONbase::SetItem(int, std::unique_ptr<TvxJSONbase> obj) {
  return obj;
}

int TvxJSONbase::ReadCount() const { return 0; }

// Gives the value itself rather than null, whatever the key.
TvxJSONbase* TvxJSONbase::Member(const rtl::Variant&) { return this; }

void TvxJSONbase::ReleaseValues(TvxJSONFreeWork&) noexcept {}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TvxJSONnumber> TvxJSONnumber::Generate(long double AValue) {
  return vxjson::detail::NewNumber(AValue);
}

long double TvxJSONnumber::AsExtended() const noexcept { return vxjson::detail::ExtendedOf(*this); }

// Throws rtl::EOverflow for a finite number beyond the double range; AsExtended still gives such a
// number.
rtl::Variant TvxJSONnumber::ReadValue() const { return vxjson::NearestDouble(AsExtended()); }

void TvxJSONnumber::WriteValue(const rtl::Variant& v) { FValue = v.ToDouble(); }

void vxjson::detail::WideNumber::WriteValue(const rtl::Variant& v) { Set(v.ToDouble()); }

// The first write puts the value in a double on the heap; later writes reuse that box.
void vxjson::detail::DecimalNumber::WriteValue(const rtl::Variant& v) {
  const double d = v.ToDouble();  // a refused conversion leaves the value as it was
  if (double* box = Box()) {
    *box = d;
    return;
  }
  Box(new double(d));
}

// ---------------------------------------------------------------------------------------------

namespace {

// The size must match the one PooledWide allocates with. Null is accepted because a wide string
// without text has no block.
void FreeWide(WideString* w) noexcept {
  if (w == nullptr) return;
  w->~WideString();
  vxjson::PoolRelease(w, sizeof(WideString));
}

// A pooled WideString holding text (which is moved from only once the block is there).
WideString* PooledWide(WideString&& text) {
  void* const block = vxjson::PoolAllocateNarrow(sizeof(WideString));
  return ::new (block) WideString(std::move(text));
}

}  // namespace

// Releases the storage only: the form and the raw bytes keep their old content, so the string must
// be given a new state or be at its end. Near text lives in fRaw and has nothing to release.
void TvxJSONstring::FreeText() noexcept {
  switch (Form()) {
    case kWide:
      FreeWide(WidePtr());
      break;
    case kFar:
      vxjson::PoolRelease(FarBytes(), FarSize());
      break;
    default:
      break;
  }
}

const WideString& TvxJSONstring::EmptyText() noexcept {
  static const WideString empty;
  return empty;
}

// Neither frees an earlier text nor sets the form, so it is meant for a string in the wide form
// that has no block yet, as in Generate.
WideString& TvxJSONstring::MakeWide() {
  WideString* const w = PooledWide(WideString());
  SetWidePtr(w);
  return *w;
}

// Reads WidePtr without checking the form, so the string must be in the wide form. Up to
// kNearBytes bytes are kept in the object, longer text in a pool block.
void TvxJSONstring::SetOtherBytes(const char* p, std::size_t n, bool nonAscii) {
  if (n == 0) return;
  FreeWide(WidePtr());
  if (n <= kNearBytes) {
    const uint8_t ascii = nonAscii ? kNonAsciiBit : 0;
    // All of it set: the writer reads the whole array at once.
    std::memset(fRaw, 0, kNearBytes);
    std::memcpy(fRaw, p, n);
    fMeta = static_cast<uint8_t>(kNear | ascii | (n << kNearShift));
    return;
  }
  // The old text is already freed, so its pointer has to go before the allocation below can throw.
  std::memset(fRaw, 0, kNearBytes);
  fMeta = kWide;  // the empty text until the bytes are in
  auto* bytes = static_cast<char*>(vxjson::PoolAllocateNarrow(n));  // may fail: left empty
  std::memcpy(bytes, p, n);
  AdoptFar(bytes, n, nonAscii);
}

// Takes over bytes, which must be a pool block of exactly n bytes, since FreeText releases it with
// the size stored here. Whatever fRaw held is overwritten without being released.
void TvxJSONstring::AdoptFar(char* bytes, std::size_t n, bool nonAscii) noexcept {
  std::memcpy(fRaw, &bytes, sizeof bytes);
  auto size = static_cast<uint64_t>(n);
  // The size follows the pointer, lowest byte first: 300 (0x12C) is stored as 0x2C, 0x01, then
  // zeros.
  for (std::size_t i = sizeof bytes; i < kNearBytes; ++i, size >>= 8) {
    fRaw[i] = static_cast<unsigned char>(size);
  }
  fMeta = static_cast<uint8_t>(kFar | (nonAscii ? kNonAsciiBit : 0));
}

// Changes only how the text is kept, not the text, hence const. The string must be in the near or
// far form, as any form but far is read as near.
void TvxJSONstring::Widen() const {
  const bool far = Form() == kFar;
  const char* p = far ? FarBytes() : reinterpret_cast<const char*>(fRaw);
  const std::size_t n = far ? FarSize() : NearSize();
  // May fail: nothing changed.
  WideString* const w =
      PooledWide(NonAscii() ? rtl::DecodeUtf8(std::string_view(p, n)) : WideString(p, p + n));
  if (far) vxjson::PoolRelease(const_cast<char*>(p), n);
  // Near text is read from fRaw itself, so it may be cleared only after the wide copy is made.
  std::memset(fRaw, 0, kNearBytes);
  SetWidePtr(w);
  fMeta = kWide;
}

std::unique_ptr<TvxJSONstring> TvxJSONstring::Generate(WideString wsValue) {
  auto s = vxjson::MakePooled<TvxJSONstring>();
  // An empty text takes no block.
  if (!wsValue.empty()) s->MakeWide() = std::move(wsValue);
  return s;
}

rtl::Variant TvxJSONstring::ReadValue() const { return rtl::Variant(Text()); }

void TvxJSONstring::WriteValue(const rtl::Variant& v) {
  if (v.IsNull()) {
    if (Form() == kWide) {
      // Without a block the text is already empty, so none is made just to clear it.
      if (WideString* w = WidePtr()) w->clear();
      return;
    }
    Wide().clear();
    return;
  }
  // Converted before the string is touched, so a conversion that throws leaves the old text.
  WideString text = v.ToString();
  Wide() = std::move(text);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TvxJSONboolean> TvxJSONboolean::Generate(bool AValue) {
  auto b = vxjson::MakePooled<TvxJSONboolean>();
  b->WriteValue(rtl::Variant(AValue));
  return b;
}

rtl::Variant TvxJSONboolean::ReadValue() const { return rtl::Variant(FValue); }

// FValue changes only after the conversion has succeeded.
void TvxJSONboolean::WriteValue(const rtl::Variant& v) { FValue = v.ToBoolean(); }

// ---------------------------------------------------------------------------------------------

rtl::Variant TvxJSONnull::ReadValue() const { return rtl::Variant::Null(); }
