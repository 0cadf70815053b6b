// Freeing values: the destructors of containers and pairs, and FreeValue.
#include "json/detail/ElementArrayPool.h"
#include "json/detail/FreeWork.h"
#include "json/detail/NumberValue.h"
#include "json/detail/Pool.h"

#include <new>
#include <typeinfo>

namespace {

// Destroys and frees a value whose exact class is T, one of the library's own, without a
// virtual call. Their storage is the pool's, given back here without a call.
template <class T>
inline void Dispose(TvxJSONbase* v) noexcept {
  T* t = static_cast<T*>(v);
  t->T::~T();
  vxjson::PoolRelease(t, sizeof(T));
}

}  // namespace

[[gnu::always_inline]] inline TvxJSONbase* TvxJSONFreeWork::FreeLeaves(TvxJSONbase* v) noexcept {
  while (v != nullptr) {
    // Trees are mostly the library's own classes; anything else (a class derived from them)
    // is left to Defer.
    const std::type_info& type = typeid(*v);
    if (&type == &typeid(TvxJSONobjectmethod)) {
      // A pair goes at once and its value takes its place.
      auto* pair = static_cast<TvxJSONobjectmethod*>(v);
      v = Release(pair->FValue);
      if (vxjson::SharedName* name = pair->FName.Detach()) DropName(name);
      // The pair holds nothing now, so its destructor, a call, would do nothing: its storage
      // goes back as it is.
      vxjson::PoolRelease(pair, sizeof(TvxJSONobjectmethod));
      continue;
    }
    if (&type == &typeid(vxjson::detail::DecimalNumber)) {
      Dispose<vxjson::detail::DecimalNumber>(v);
    } else if (&type == &typeid(TvxJSONstring)) {
      Dispose<TvxJSONstring>(v);
    } else if (&type == &typeid(TvxJSONnumber)) {
      Dispose<TvxJSONnumber>(v);
    } else if (&type == &typeid(TvxJSONboolean)) {
      Dispose<TvxJSONboolean>(v);
    } else if (&type == &typeid(TvxJSONnull)) {
      Dispose<TvxJSONnull>(v);
    } else if (&type == &typeid(vxjson::detail::WideNumber)) {
      Dispose<vxjson::detail::WideNumber>(v);
    } else {
      return v;
    }
    return nullptr;
  }
  return nullptr;
}

void TvxJSONFreeWork::Defer(TvxJSONbase* v) noexcept {
  // The library's own containers without a virtual call: an empty one goes at once, any other
  // waits on the list.
  const std::type_info& type = typeid(*v);
  const bool list = &type == &typeid(TvxJSONlist);
  if (list || &type == &typeid(TvxJSONobject)) {
    const std::size_t n = static_cast<TvxJSONcustomlist*>(v)->fList.size();
    if (n == 0) {
      if (list) return Dispose<TvxJSONlist>(v);
      return Dispose<TvxJSONobject>(v);
    }
    if (Push({v, n, true, true})) return;
  } else if (!v->HoldsNested()) {
    delete v;
    return;
  } else if (Push({v, 0, false, true})) {
    return;
  }
  // Out of memory for the list: free this one directly, which recurses only as deep as the
  // value is nested.
  delete v;
}

void TvxJSONFreeWork::Take(TvxJSONbase* v) noexcept {
  if (TvxJSONbase* rest = FreeLeaves(v)) Defer(rest);
}

bool TvxJSONFreeWork::Grow() noexcept {
  const std::size_t capacity = fCapacity == 0 ? 32 : fCapacity * 2;
  std::unique_ptr<Pending[]> stack(new (std::nothrow) Pending[capacity]);
  if (stack == nullptr) return false;
  for (std::size_t i = 0; i < fSize; ++i) stack[i] = fStack[i];
  fStack = std::move(stack);
  fCapacity = capacity;
  return true;
}

[[gnu::always_inline]] inline TvxJSONbase* TvxJSONFreeWork::FreeList(TvxJSONbase* v) noexcept {
  if (&typeid(*v) != &typeid(TvxJSONlist)) return v;
  // A list holds no pair without its object: only objects are read with them.
  auto& elements = static_cast<TvxJSONlist*>(v)->fList;
  vxjson::ElementArray::Slot* const slots = elements.data();
  std::size_t i = elements.size();
  while (i > 0) {
    const uintptr_t bits = slots[--i].Bits();
    if ((bits & vxjson::ValueSlot::kTagMask) != 0) {
      if ((bits & 1) != 0) DropBlock(bits);  // only a string's block needs freeing
      continue;
    }
    TvxJSONbase* const rest = FreeLeaves(slots[i].Owned());
    if (rest == nullptr) continue;
    // v waits on the list with what is left of it; rest goes before it.
    if (!Push({v, i, true, true})) {
      for (std::size_t j = i; j < elements.size(); ++j) slots[j].Forget();  // freed or in rest
      delete v;  // out of memory for the list: recurses only as deep as v is nested
    }
    return rest;
  }
  elements.ClearReleased();
  Dispose<TvxJSONlist>(v);
  return nullptr;
}

[[gnu::flatten]] void TvxJSONFreeWork::Drain() noexcept {
  while (fSize > 0) {
    const std::size_t at = fSize - 1;
    Pending& top = fStack[at];
    TvxJSONbase* const v = top.value;
    if (!top.own) {
      --fSize;
      v->ReleaseValues(*this);
      delete v;  // owns nothing any more
      continue;
    }
    auto& elements = static_cast<TvxJSONcustomlist*>(v)->fList;
    // Read once: the compiler cannot tell the stores of freeing from the array's fields.
    vxjson::ElementArray::Slot* const slots = elements.data();
    std::size_t i = top.next;
    TvxJSONbase* rest = nullptr;
    while (i > 0) {
      rest = FreeLeaves(Open(slots[--i]));
      if (rest != nullptr) rest = FreeList(rest);
      if (rest != nullptr) break;
    }
    if (rest != nullptr) {
      fStack[at].next = i;  // FreeList may have moved the list
      Defer(rest);          // what it puts on the list goes before the elements ahead of it
      continue;
    }
    const bool dispose = top.dispose;
    --fSize;
    elements.ClearReleased();
    if (!dispose) continue;
    if (&typeid(*v) == &typeid(TvxJSONlist)) {
      Dispose<TvxJSONlist>(v);
    } else {
      Dispose<TvxJSONobject>(v);
    }
  }
}

void TvxJSONFreeWork::FreeElements(TvxJSONcustomlist& c) noexcept {
  if (c.fList.empty()) return;
  TvxJSONFreeWork work;
  if (!work.Push({&c, c.fList.size(), true, false})) c.ReleaseValues(work);  // in any order
  work.Drain();
}

void TvxJSONcustomlist::ReleaseValues(TvxJSONFreeWork& work) noexcept {
  // From the last position down, so nothing is moved while the container empties.
  for (auto i = fList.size(); i-- > 0;) {
    work.Take(work.Open(fList[i]));
  }
  fList.ClearReleased();
}

void TvxJSONobjectmethod::ReleaseValues(TvxJSONFreeWork& work) noexcept {
  work.Take(TvxJSONFreeWork::Release(FValue));
}

bool TvxJSONobjectmethod::HoldsNested() const noexcept {
  const TvxJSONbase* const v = FValue.Owned();
  return v != nullptr && v->OwnsValues();
}

void TvxJSONcustomlist::FreeElements(TvxJSONcustomlist& c) noexcept {
  TvxJSONFreeWork::FreeElements(c);
}

TvxJSONobjectmethod::~TvxJSONobjectmethod() {
  FName.reset();
  if (TvxJSONbase* const v = FValue.ReleaseOwned()) FreeValue(v);
}

TvxJSONobject::~TvxJSONobject() {
  // The pairs go first, the name index after them.
  TvxJSONFreeWork::FreeElements(*this);
  delete IndexTree();
}

void FreeValue(TvxJSONbase* v) noexcept {
  TvxJSONFreeWork work;
  work.Take(v);
}
