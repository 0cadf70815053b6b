// Freeing values: the destructors of containers and pairs, and FreeValue.
#include "json/detail/FreeWork.h"
#include "json/detail/NumberValue.h"
#include "json/detail/Pool.h"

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

void TvxJSONFreeWork::Take(TvxJSONbase* v) noexcept {
  while (v != nullptr) {
    // Trees are mostly the library's own classes; anything else (a class derived from them)
    // takes the general path below.
    const std::type_info& type = typeid(*v);
    if (&type == &typeid(TvxJSONstring)) return Dispose<TvxJSONstring>(v);
    if (&type == &typeid(TvxJSONnumber)) return Dispose<TvxJSONnumber>(v);
    if (&type == &typeid(vxjson::detail::DecimalNumber)) {
      return Dispose<vxjson::detail::DecimalNumber>(v);
    }
    if (&type == &typeid(vxjson::detail::WideNumber)) {
      return Dispose<vxjson::detail::WideNumber>(v);
    }
    if (&type == &typeid(TvxJSONboolean)) return Dispose<TvxJSONboolean>(v);
    if (&type == &typeid(TvxJSONnull)) return Dispose<TvxJSONnull>(v);
    if (&type != &typeid(TvxJSONobjectmethod)) break;
    // A pair goes at once and its value takes its place.
    auto* pair = static_cast<TvxJSONobjectmethod*>(v);
    v = pair->FValue.release();
    Dispose<TvxJSONobjectmethod>(pair);
  }
  if (v == nullptr) return;
  // The library's own containers without a virtual call: an empty one goes at once, any other
  // waits on the list.
  const std::type_info& type = typeid(*v);
  if (&type == &typeid(TvxJSONlist) || &type == &typeid(TvxJSONobject)) {
    if (static_cast<TvxJSONcustomlist*>(v)->fList.empty()) {
      if (&type == &typeid(TvxJSONlist)) return Dispose<TvxJSONlist>(v);
      return Dispose<TvxJSONobject>(v);
    }
  } else if (!v->HoldsNested()) {
    delete v;
    return;
  }
  try {
    fPending.push_back(v);
    return;
  } catch (...) {
    // Out of memory for the list: free this one directly, which recurses only as deep as the
    // value is nested.
  }
  delete v;
}

void TvxJSONFreeWork::Drain() noexcept {
  while (!fPending.empty()) {
    TvxJSONbase* v = fPending.back();
    fPending.pop_back();
    const std::type_info& type = typeid(*v);
    if (&type == &typeid(TvxJSONlist)) {
      static_cast<TvxJSONcustomlist*>(v)->TvxJSONcustomlist::ReleaseValues(*this);
      Dispose<TvxJSONlist>(v);
    } else if (&type == &typeid(TvxJSONobject)) {
      static_cast<TvxJSONcustomlist*>(v)->TvxJSONcustomlist::ReleaseValues(*this);
      Dispose<TvxJSONobject>(v);
    } else {
      v->ReleaseValues(*this);
      delete v;  // owns nothing any more
    }
  }
}

void TvxJSONFreeWork::FreeElements(TvxJSONcustomlist& c) noexcept {
  if (c.fList.empty()) return;
  TvxJSONFreeWork work;
  c.ReleaseValues(work);
  work.Drain();
}

void TvxJSONcustomlist::ReleaseValues(TvxJSONFreeWork& work) noexcept {
  // From the last position down, so nothing is moved while the container empties.
  for (auto i = fList.size(); i-- > 0;) {
    if (i != 0) __builtin_prefetch(fList[i - 1].get());  // elements lie anywhere in the pool
    work.Take(fList[i].release());
  }
  fList.ClearReleased();
}

void TvxJSONobjectmethod::ReleaseValues(TvxJSONFreeWork& work) noexcept {
  work.Take(FValue.release());
}

bool TvxJSONobjectmethod::HoldsNested() const noexcept {
  return FValue != nullptr && FValue->OwnsValues();
}

TvxJSONcustomlist::~TvxJSONcustomlist() { TvxJSONFreeWork::FreeElements(*this); }

TvxJSONobjectmethod::~TvxJSONobjectmethod() {
  FName.reset();
  if (FValue == nullptr) return;
  TvxJSONFreeWork work;
  work.Take(FValue.release());
}

TvxJSONobject::~TvxJSONobject() {
  // The pairs go first; the name index is freed with the object's members afterwards.
  TvxJSONFreeWork::FreeElements(*this);
}

void FreeValue(TvxJSONbase* v) noexcept {
  TvxJSONFreeWork work;
  work.Take(v);
}
