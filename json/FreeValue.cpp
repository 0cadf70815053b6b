// Freeing values: the destructors of containers and pairs, and FreeValue.
#include "json/FreeWork.h"

void TvxJSONFreeWork::Take(TvxJSONbase* v) noexcept {
  if (v == nullptr) return;
  if (v->HoldsNested()) {
    try {
      fPending.push_back(v);
      return;
    } catch (...) {
      // Out of memory for the list: free this one directly, which recurses only as deep as
      // the value is nested.
    }
  }
  delete v;
}

void TvxJSONFreeWork::Drain() noexcept {
  while (!fPending.empty()) {
    TvxJSONbase* v = fPending.back();
    fPending.pop_back();
    v->ReleaseValues(*this);
    delete v;  // owns nothing any more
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
  for (auto i = fList.size(); i-- > 0;) work.Take(fList[i].release());
  fList.clear();
}

void TvxJSONobjectmethod::ReleaseValues(TvxJSONFreeWork& work) noexcept {
  work.Take(FValue.release());
}

bool TvxJSONobjectmethod::HoldsNested() const noexcept {
  return FValue != nullptr && FValue->OwnsValues();
}

TvxJSONcustomlist::~TvxJSONcustomlist() { TvxJSONFreeWork::FreeElements(*this); }

TvxJSONobjectmethod::~TvxJSONobjectmethod() {
  FName.clear();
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
