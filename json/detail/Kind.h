#pragma once
// Telling values apart: the one way the library's own code asks what a value is.
#include <typeinfo>

#include "json/detail/Access.h"
#include "json/detail/NumberValue.h"
#include "json/uVxJSON.h"

namespace vxjson::detail {

// The library class v is or derives from. The library's own classes are known by their exact
// type, which costs no call (the writer asks for every value, and for values ahead of it); a
// class derived by a user answers through the virtual Kind it inherits.
inline ValueKind KindOf(const TvxJSONbase& v) noexcept {
  const std::type_info& t = typeid(v);
  // Most frequent first: every member of an object is a pair.
  if (&t == &typeid(TvxJSONobjectmethod)) return ValueKind::Pair;
  if (&t == &typeid(TvxJSONstring)) return ValueKind::String;
  if (&t == &typeid(TvxJSONnumber) || &t == &typeid(DecimalNumber) || &t == &typeid(WideNumber)) {
    return ValueKind::Number;
  }
  if (&t == &typeid(TvxJSONlist)) return ValueKind::List;
  if (&t == &typeid(TvxJSONobject)) return ValueKind::Object;
  if (&t == &typeid(TvxJSONboolean)) return ValueKind::Boolean;
  if (&t == &typeid(TvxJSONnull)) return ValueKind::Null;
  return TvxJSONAccess::DeclaredKind(v);
}

// v as a pair, or null (also for null v).
inline TvxJSONobjectmethod* AsPair(TvxJSONbase* v) noexcept {
  return v != nullptr && KindOf(*v) == ValueKind::Pair ? static_cast<TvxJSONobjectmethod*>(v)
                                                       : nullptr;
}
inline const TvxJSONobjectmethod* AsPair(const TvxJSONbase* v) noexcept {
  return AsPair(const_cast<TvxJSONbase*>(v));
}

// The name and value of the pair that a slot of an object holds, with or without its object;
// both null when the slot holds anything else or nothing. Asking makes no pair object.
struct PairFields {
  NameRef* name = nullptr;
  ValueSlot* value = nullptr;
  explicit operator bool() const noexcept { return name != nullptr; }
};
inline PairFields FieldsOf(const ValueSlot& s) noexcept {
  if (s.IsPair()) {
    PairBlock* const block = s.Pair();
    return {&block->name, &block->value};
  }
  if (TvxJSONobjectmethod* pair = AsPair(s.Owned())) {
    return {&TvxJSONAccess::PairName(*pair), &TvxJSONAccess::PairValue(*pair)};
  }
  return {};
}
// The same for position idx of elements; none out of range.
inline PairFields FieldsAt(const ElementArray& elements, int idx) noexcept {
  if (idx < 0 || static_cast<std::size_t>(idx) >= elements.size()) return {};
  return FieldsOf(elements[static_cast<std::size_t>(idx)]);
}

}  // namespace vxjson::detail
