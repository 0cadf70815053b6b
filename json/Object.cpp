// Objects and their name/value pairs. With UseHash the name index maps every name to the
// position of the first pair bearing it; every operation that moves or renames pairs restores
// that before it returns.
#include "json/detail/Access.h"
#include "json/detail/Kind.h"
#include "json/detail/Pool.h"
#include "json/detail/Positions.h"
#include "json/uVxJSON.h"

namespace vxjson {

NameRef::NameRef(WideString text) {
  if (!text.empty()) fBits = reinterpret_cast<uintptr_t>(new SharedName(std::move(text)));
}

const WideString& NameRef::Empty() noexcept {
  static const WideString empty;
  return empty;
}

}  // namespace vxjson

std::unique_ptr<TvxJSONobjectmethod> TvxJSONobjectmethod::Generate(
    WideString aname, std::unique_ptr<TvxJSONbase> aobj) {
  auto pair = vxjson::MakePooled<TvxJSONobjectmethod>();
  pair->FName = vxjson::NameRef(std::move(aname));
  pair->FValue = std::move(aobj);
  return pair;
}

void TvxJSONobjectmethod::SetName(WideString aname) {
  if (FName.Flag()) {
    throw rtl::Exception(
        "This name/value pair belongs to an object; rename it through "
        "TvxJSONobject::SetNameAt so that the object's name index stays correct");
  }
  FName = vxjson::NameRef(std::move(aname));
}

// ---------------------------------------------------------------------------------------------

TvxJSONobjectmethod* TvxJSONobject::PairAt(int idx) const {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return nullptr;
  return vxjson::detail::AsPair(fList[static_cast<std::size_t>(idx)].Owned());
}

TvxJSONobject::TvxJSONobject(bool bUseHash) : FUseHash(bUseHash) {}

std::unique_ptr<TvxJSONobject> TvxJSONobject::Generate(bool AUseHash) {
  return vxjson::MakePooled<TvxJSONobject>(AUseHash);
}

TvxJSONbase* TvxJSONobject::Member(const rtl::Variant& key) {
  if (key.IsText()) return OldGetField(key.ToString());
  if (key.IsNumeric()) return Item(vxjson::KeyToPosition(key));
  return this;
}

TvxJSONbase* TvxJSONobject::EnumElement(int idx, WideString& ElName) const {
  ElName = NameAt(idx);
  return ElName.empty() ? nullptr : OldGetField(ElName);
}

std::unique_ptr<TvxJSONbase> TvxJSONobject::SetItem(int idx, std::unique_ptr<TvxJSONbase> obj) {
  if (idx < 0 || idx >= Count()) return obj;
  if (TvxJSONobjectmethod* pair = vxjson::detail::AsPair(obj.get())) pair->MarkHeld();
  fList[static_cast<std::size_t>(idx)] = std::move(obj);
  if (FUseHash) RebuildIndex();
  return nullptr;
}

const TvxBalTree& TvxJSONobject::HashTable() const {
  if (FUseHash) return Index();
  static const TvxBalTree empty;  // never changed, so threads may share it
  return empty;
}

TvxBalTree& TvxJSONobject::Index() const {
  if (ht == nullptr) {
    auto index = std::make_unique<TvxBalTree>();
    for (std::size_t i = 0; i < fList.size(); ++i) {
      const TvxJSONbase* e = fList[i].Owned();
      if (const TvxJSONobjectmethod* pair = vxjson::detail::AsPair(e)) {
        // A repeated name keeps its first position.
        index->Insert(pair->Name(), static_cast<int32_t>(i));
      }
    }
    ht = std::move(index);
  }
  return *ht;
}

void TvxJSONobject::RebuildIndex() {
  if (ht == nullptr) return;  // built from the pairs when first needed
  TvxBalTree& index = *ht;
  index.Clear();
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const TvxJSONbase* e = fList[i].Owned();
    if (const TvxJSONobjectmethod* pair = vxjson::detail::AsPair(e)) {
      index.Insert(pair->Name(),
                   static_cast<int32_t>(i));  // a repeated name keeps its first position
    }
  }
}

int TvxJSONobject::Add(WideString aname, std::unique_ptr<TvxJSONbase> aobj) {
  if (aobj == nullptr) return -1;
  auto pair = TvxJSONobjectmethod::Generate(std::move(aname), std::move(aobj));
  pair->MarkHeld();
  TvxJSONobjectmethod& added = *pair;
  const int pos = AddItem(std::move(pair));
  if (FUseHash && ht != nullptr) {
    try {
      ht->Insert(added.Name(), pos);
    } catch (...) {
      fList.pop_back();  // keeps the index and the pairs in step
      throw;
    }
  }
  return pos;
}

int TvxJSONobject::Add(WideString aname, bool aboolean) {
  return Add(std::move(aname), TvxJSONboolean::Generate(aboolean));
}

int TvxJSONobject::Add(WideString aname, double nmb) {
  return Add(std::move(aname), TvxJSONnumber::Generate(nmb));
}

int TvxJSONobject::Add(WideString aname, int32_t inmb) {
  return Add(std::move(aname), TvxJSONnumber::Generate(inmb));
}

int TvxJSONobject::Add(WideString aname, WideString s) {
  return Add(std::move(aname), TvxJSONstring::Generate(std::move(s)));
}

int TvxJSONobject::IndexOfName(rtl::UStringView aname) const {
  if (FUseHash) return Index().IndexOf(aname);
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const TvxJSONobjectmethod* pair = vxjson::detail::AsPair(fList[i].Owned());
    if (pair != nullptr && pair->Name() == aname) return static_cast<int>(i);
  }
  return -1;
}

TvxJSONbase* TvxJSONobject::OldGetField(rtl::UStringView nm) const {
  const TvxJSONobjectmethod* pair = PairAt(IndexOfName(nm));
  return pair != nullptr ? pair->FValue.get() : nullptr;
}

WideString TvxJSONobject::NameAt(int idx) const {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return WideString();
  const vxjson::ValueSlot& e = fList[static_cast<std::size_t>(idx)];
  if (e == nullptr) return WideString();  // a position holding nothing
  const TvxJSONobjectmethod* pair = vxjson::detail::AsPair(e.Owned());
  if (pair == nullptr) throw rtl::EInvalidCast();
  return pair->Name();
}

TvxJSONbase* TvxJSONobject::ValueAt(int idx) const {
  const WideString name = NameAt(idx);
  return name.empty() ? nullptr : OldGetField(name);
}

void TvxJSONobject::SetNameAt(int idx, WideString aname) {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return;
  const vxjson::ValueSlot& e = fList[static_cast<std::size_t>(idx)];
  if (e == nullptr) return;
  TvxJSONobjectmethod* pair = vxjson::detail::AsPair(e.Owned());
  if (pair == nullptr) throw rtl::EInvalidCast();
  pair->FName = vxjson::NameRef(std::move(aname));
  if (FUseHash) RebuildIndex();
}

void TvxJSONobject::Delete(int idx) {
  if (idx < 0 || idx >= Count()) return;
  DeleteItem(idx);
  if (FUseHash) RebuildIndex();
}

int TvxJSONobject::IndexOfObject(const TvxJSONbase* aobj) const {
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const TvxJSONobjectmethod* pair = vxjson::detail::AsPair(fList[i].Owned());
    if (pair != nullptr && pair->FValue.Bits() == reinterpret_cast<uintptr_t>(aobj)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::unique_ptr<TvxJSONbase> TvxJSONobject::OldSetField(rtl::UStringView nm,
                                                        std::unique_ptr<TvxJSONbase> AValue) {
  TvxJSONobjectmethod* pair = PairAt(IndexOfName(nm));
  if (pair == nullptr) return AValue;
  std::unique_ptr<TvxJSONbase> held = pair->FValue.Take();  // may fail: nothing changed then
  pair->FValue = std::move(AValue);
  return held;
}

int32_t TvxJSONobject::getInt(rtl::UStringView nm) const { return getInt(IndexOfName(nm)); }

WideString TvxJSONobject::getString(rtl::UStringView nm) const {
  return getString(IndexOfName(nm));
}

WideString TvxJSONobject::getWideString(rtl::UStringView nm) const {
  return getWideString(IndexOfName(nm));
}

double TvxJSONobject::getDouble(rtl::UStringView nm) const { return getDouble(IndexOfName(nm)); }

bool TvxJSONobject::getBoolean(rtl::UStringView nm) const { return getBoolean(IndexOfName(nm)); }
