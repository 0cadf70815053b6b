// The container base shared by lists and objects, and the list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "json/detail/Access.h"
#include "json/detail/Kind.h"
#include "json/detail/NumberValue.h"
#include "json/detail/Pool.h"
#include "json/detail/Positions.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace vxjson {

int KeyToPosition(const rtl::Variant& key) {
  if (key.Type() == rtl::VarType::Boolean) return key.ToBoolean() ? -1 : 0;
  double d = key.ToDouble();  // exact for every integer that fits in 32 bits
  if (key.IsFloat()) {
    const double away = std::round(d);
    d = std::fabs(d - std::trunc(d)) == 0.5 ? 2.0 * std::round(d / 2.0) : away;
  }
  if (!(d >= INT32_MIN && d <= INT32_MAX)) throw rtl::ERangeError();
  return static_cast<int>(d);
}

WideString DecimalText(int idx) {
  const std::string digits = std::to_string(idx);
  return WideString(digits.begin(), digits.end());
}

}  // namespace vxjson

namespace {

template <class T>
constexpr vxjson::detail::ValueKind kKindOf = vxjson::detail::ValueKind::Nothing;
template <>
constexpr vxjson::detail::ValueKind kKindOf<TvxJSONnumber> = vxjson::detail::ValueKind::Number;
template <>
constexpr vxjson::detail::ValueKind kKindOf<TvxJSONstring> = vxjson::detail::ValueKind::String;
template <>
constexpr vxjson::detail::ValueKind kKindOf<TvxJSONboolean> = vxjson::detail::ValueKind::Boolean;

template <class T>
const T* Typed(const TvxJSONbase* e) {
  if (vxjson::detail::KindOf(*e) != kKindOf<T>) throw rtl::EInvalidCast();
  return static_cast<const T*>(e);
}

using vxjson::detail::Packed;

// The element the typed getters read, as a slot's bits (not owned): zero for none, a number,
// a boolean or null packed, or a pointer. The library's own containers give their slot as it
// is, so a packed value is read without making its object; a class derived by a user answers
// through its GetterElement.
uintptr_t GetterBits(const TvxJSONcustomlist& c, int idx) {
  const vxjson::ElementArray& elements = TvxJSONAccess::Elements(c);
  const std::type_info& type = typeid(c);
  const bool inRange = idx >= 0 && static_cast<std::size_t>(idx) < elements.size();
  if (&type == &typeid(TvxJSONlist)) {
    return inRange ? elements[static_cast<std::size_t>(idx)].Bits() : 0;
  }
  if (&type == &typeid(TvxJSONobject)) {
    // As ValueAt: the value of the first pair that bears the name of the pair at idx.
    if (!inRange) return 0;
    const vxjson::ValueSlot& slot = elements[static_cast<std::size_t>(idx)];
    if (slot == nullptr) return 0;
    const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(slot);
    if (!pair) throw rtl::EInvalidCast();
    if (pair.name->Empty()) return 0;
    const auto& object = static_cast<const TvxJSONobject&>(c);
    const vxjson::detail::PairFields first =
        vxjson::detail::FieldsAt(elements, object.IndexOfName(pair.name->Text()));
    return first ? first.value->Bits() : 0;
  }
  return reinterpret_cast<uintptr_t>(TvxJSONAccess::GetterElement(c, idx));
}

// The object of bits that are no packed value.
const TvxJSONbase* ObjectOf(uintptr_t bits) {
  // The pointer was stored as these bits.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<const TvxJSONbase*>(bits);
}

// The number at bits (not zero) with all of its precision; EInvalidCast when it is none.
long double NumberAt(uintptr_t bits) {
  if ((bits & vxjson::ValueSlot::kTagMask) == 0)
    return Typed<TvxJSONnumber>(ObjectOf(bits))->AsExtended();
  if (!Packed::IsNumber(bits)) throw rtl::EInvalidCast();
  return Packed::Extended(bits);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TvxJSONbase* TvxJSONcustomlist::Item(int idx) const {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return nullptr;
  return fList[static_cast<std::size_t>(idx)].get();
}

std::unique_ptr<TvxJSONbase> TvxJSONcustomlist::SetItem(int idx, std::unique_ptr<TvxJSONbase> obj) {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return obj;
  fList[static_cast<std::size_t>(idx)] = std::move(obj);
  return nullptr;
}

int TvxJSONcustomlist::ReadCount() const { return static_cast<int>(fList.size()); }

TvxJSONbase* TvxJSONcustomlist::Member(const rtl::Variant& key) {
  if (key.IsNumeric()) return Item(vxjson::KeyToPosition(key));
  return this;
}

TvxJSONbase* TvxJSONcustomlist::EnumElement(int idx, WideString& ElName) const {
  ElName = vxjson::DecimalText(idx);
  return Item(idx);
}

int TvxJSONcustomlist::AddItem(std::unique_ptr<TvxJSONbase> obj) {
  if (obj == nullptr) return -1;
  fList.push_back(std::move(obj));
  return static_cast<int>(fList.size()) - 1;
}

void TvxJSONcustomlist::DeleteItem(int idx) {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return;
  const auto pos = static_cast<std::size_t>(idx);
  fList[pos].reset();
  if (pos + 1 != fList.size()) fList[pos] = std::move(fList.back());
  fList.pop_back();
}

int TvxJSONcustomlist::IndexOfItem(const TvxJSONbase* obj) const {
  for (std::size_t i = 0; i < fList.size(); ++i) {
    if (fList[i].Bits() == reinterpret_cast<uintptr_t>(obj)) return static_cast<int>(i);
  }
  return -1;
}

int32_t TvxJSONcustomlist::getInt(int idx) const {
  const uintptr_t bits = GetterBits(*this, idx);
  if (bits == 0) return 0;
  const double d = std::trunc(vxjson::NearestDouble(NumberAt(bits)));
  // The integer part must fit in 64 bits; the low 32 bits of it are the result.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) throw rtl::EInvalidOp();
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
}

WideString TvxJSONcustomlist::getString(int idx) const {
  const uintptr_t bits = GetterBits(*this, idx);
  if (bits == 0) return WideString();
  if ((bits & vxjson::ValueSlot::kTagMask) != 0) {
    if (Packed::IsBlock(bits)) {
      const std::string_view bytes(Packed::BlockBytes(bits), Packed::BlockSize(bits));
      if (Packed::BlockNonAscii(bits)) return rtl::DecodeUtf8(bytes);
      return WideString(bytes.begin(), bytes.end());
    }
    if (!Packed::IsString(bits)) throw rtl::EInvalidCast();
    char bytes[Packed::kStringBytes + 1];
    const std::size_t n = Packed::StringBytes(bits, bytes);
    return WideString(bytes, bytes + n);  // ASCII
  }
  return Typed<TvxJSONstring>(ObjectOf(bits))->Text();
}

WideString TvxJSONcustomlist::getWideString(int idx) const { return getString(idx); }

double TvxJSONcustomlist::getDouble(int idx) const {
  const uintptr_t bits = GetterBits(*this, idx);
  if (bits == 0) return 0;
  return vxjson::NearestDouble(NumberAt(bits));
}

bool TvxJSONcustomlist::getBoolean(int idx) const {
  const uintptr_t bits = GetterBits(*this, idx);
  if (bits == 0) return false;
  if (bits == Packed::kTrue || bits == Packed::kFalse) return bits == Packed::kTrue;
  if ((bits & vxjson::ValueSlot::kTagMask) != 0) throw rtl::EInvalidCast();
  return Typed<TvxJSONboolean>(ObjectOf(bits))->AsBoolean();
}

void TvxJSONcustomlist::ForEach(const TvxJSONFuncEnum& fnCallBack, void* pUserData) const {
  if (!fnCallBack) return;
  bool Continue = true;
  const int n = Count();  // elements added by the callback are not visited
  WideString name;
  for (int i = 0; i < n; ++i) {
    if (TvxJSONbase* e = EnumElement(i, name)) fnCallBack(name, e, pUserData, Continue);
    if (!Continue) break;
  }
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TvxJSONlist> TvxJSONlist::Generate() { return vxjson::MakePooled<TvxJSONlist>(); }

int TvxJSONlist::Add(std::unique_ptr<TvxJSONbase> obj) { return AddItem(std::move(obj)); }

int TvxJSONlist::Add(bool aboolean) { return AddItem(TvxJSONboolean::Generate(aboolean)); }

int TvxJSONlist::Add(double nmb) { return AddItem(TvxJSONnumber::Generate(nmb)); }

int TvxJSONlist::Add(int32_t inmb) { return AddItem(TvxJSONnumber::Generate(inmb)); }

int TvxJSONlist::Add(WideString s) { return AddItem(TvxJSONstring::Generate(std::move(s))); }

void TvxJSONlist::Delete(int idx) { DeleteItem(idx); }

int TvxJSONlist::IndexOf(const TvxJSONbase* obj) const { return IndexOfItem(obj); }

// ---------------------------------------------------------------------------------------------

namespace vxjson {

void ElementArray::Clear() noexcept {
  while (fCount > 0) pop_back();
  if (InBlock()) PoolRelease(fStore.heap, std::size_t{Capacity()} * sizeof(Slot));
  // The owner's word stays.
  fCapacity = (fCapacity & kFlagMask) | (InlineCapacity() << kFlagBits);
}

void ElementArray::Grow() { Reallocate(Capacity() < 4 ? 4 : std::size_t{Capacity()} * 2); }

void ElementArray::Reallocate(std::size_t capacity) {
  if (capacity > kMaxCapacity) throw std::bad_alloc();
  capacity = std::max<std::size_t>(capacity, kInline + 1);  // a block holds more than the array
  auto* data = static_cast<Slot*>(PoolAllocateNarrow(capacity * sizeof(Slot)));
  Slot* old = this->data();
  for (uint32_t i = 0; i < fCount; ++i) {
    ::new (static_cast<void*>(data + i)) Slot(std::move(old[i]));
    old[i].~Slot();
  }
  if (InBlock()) PoolRelease(old, std::size_t{Capacity()} * sizeof(Slot));
  fStore.heap = data;  // the first word only: the second stays the owner's, if claimed
  fCapacity = (fCapacity & kFlagMask) | static_cast<uint32_t>(capacity << kFlagBits);
}

}  // namespace vxjson
