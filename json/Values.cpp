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

double NearestDouble(long double v) {
  const double d = static_cast<double>(v);
  // The reader keeps numbers beyond the double range in extended precision.
  if (std::isinf(d) && !std::isinf(v)) throw rtl::EOverflow();
  return d;
}

TvxJSONbase* ValueSlot::Materialise() const {
  using detail::Packed;
  std::unique_ptr<TvxJSONbase> v;  // may fail: the slot stays as it was
  if (Packed::IsDouble(fBits)) {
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
  } else {
    auto b = MakePooled<TvxJSONboolean>();
    TvxJSONAccess::Boolean(*b) = fBits == Packed::kTrue;
    v = std::move(b);
  }
  fBits = reinterpret_cast<uintptr_t>(v.get());
  return v.release();
}

}  // namespace vxjson

// ---------------------------------------------------------------------------------------------
// Defaults: no value, no elements, no members.

rtl::Variant TvxJSONbase::ReadValue() const { return rtl::Variant::Null(); }

void TvxJSONbase::WriteValue(const rtl::Variant&) {}

TvxJSONbase* TvxJSONbase::Item(int) const { return nullptr; }

std::unique_ptr<TvxJSONbase> TvxJSONbase::SetItem(int, std::unique_ptr<TvxJSONbase> obj) {
  return obj;
}

int TvxJSONbase::ReadCount() const { return 0; }

TvxJSONbase* TvxJSONbase::Member(const rtl::Variant&) { return this; }

void TvxJSONbase::ReleaseValues(TvxJSONFreeWork&) noexcept {}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TvxJSONnumber> TvxJSONnumber::Generate(long double AValue) {
  return vxjson::detail::NewNumber(AValue);
}

long double TvxJSONnumber::AsExtended() const noexcept { return vxjson::detail::ExtendedOf(*this); }

rtl::Variant TvxJSONnumber::ReadValue() const { return vxjson::NearestDouble(AsExtended()); }

void TvxJSONnumber::WriteValue(const rtl::Variant& v) { FValue = v.ToDouble(); }

void vxjson::detail::WideNumber::WriteValue(const rtl::Variant& v) { Set(v.ToDouble()); }

void vxjson::detail::DecimalNumber::WriteValue(const rtl::Variant& v) {
  const double d = v.ToDouble();  // a refused conversion leaves the value as it was
  if (double* box = Box()) {
    *box = d;
    return;
  }
  Box(new double(d));
}

// ---------------------------------------------------------------------------------------------

TvxJSONstring::~TvxJSONstring() {
  switch (fForm) {
    case Form::Wide:
      fStore.wide.~WideString();
      break;
    case Form::Far:
      vxjson::PoolRelease(fStore.far.bytes, fStore.far.size);
      break;
    case Form::Near:
      break;
  }
}

void TvxJSONstring::SetBytes(const char* p, std::size_t n, bool nonAscii) {
  if (n == 0) return;
  fNonAscii = nonAscii;
  if (n <= kNearBytes) {
    fStore.wide.~WideString();
    // All of it set: the writer reads the whole array at once.
    std::memset(fStore.near, 0, kNearBytes);
    std::memcpy(fStore.near, p, n);
    fNearSize = static_cast<uint8_t>(n);
    fForm = Form::Near;
    return;
  }
  auto* bytes = static_cast<char*>(vxjson::PoolAllocateNarrow(n));  // may fail: nothing changed
  std::memcpy(bytes, p, n);
  fStore.wide.~WideString();
  ::new (&fStore.far) FarBytes{bytes, n};
  fForm = Form::Far;
}

void TvxJSONstring::Widen() const {
  const char* p = fForm == Form::Near ? fStore.near : fStore.far.bytes;
  const std::size_t n = fForm == Form::Near ? fNearSize : fStore.far.size;
  // May fail: nothing changed.
  WideString text = fNonAscii ? rtl::DecodeUtf8(std::string_view(p, n)) : WideString(p, p + n);
  if (fForm == Form::Far) vxjson::PoolRelease(fStore.far.bytes, n);
  ::new (&fStore.wide) WideString(std::move(text));
  fForm = Form::Wide;
  fNonAscii = false;
}

std::unique_ptr<TvxJSONstring> TvxJSONstring::Generate(WideString wsValue) {
  auto s = vxjson::MakePooled<TvxJSONstring>();
  s->fStore.wide = std::move(wsValue);
  return s;
}

rtl::Variant TvxJSONstring::ReadValue() const { return rtl::Variant(Text()); }

void TvxJSONstring::WriteValue(const rtl::Variant& v) {
  if (v.IsNull()) {
    Wide().clear();
    return;
  }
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

void TvxJSONboolean::WriteValue(const rtl::Variant& v) { FValue = v.ToBoolean(); }

// ---------------------------------------------------------------------------------------------

rtl::Variant TvxJSONnull::ReadValue() const { return rtl::Variant::Null(); }
