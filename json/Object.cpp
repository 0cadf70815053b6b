// Objects and their name/value pairs. With UseHash the name index maps every name to the
// position of the first pair bearing it; every operation that moves or renames pairs restores
// that before it returns.
#include <cstring>
#include <typeinfo>

#include "json/detail/Access.h"
#include "json/detail/Kind.h"
#include "json/detail/Pool.h"
#include "json/detail/Positions.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"
#include "rtl/Utf8Step.h"

namespace vxjson {

// Puts the header and a copy of the bytes in one pool block, the bytes right behind the header. n
// must not be 0, because a stored size of 0 marks the wide form that FromText makes.
SharedName* SharedName::FromBytes(const char* p, std::size_t n, bool ascii) {
  // fSize has 32 bits, so a longer name is decoded at once and kept in the wide form.
  if (n > UINT32_MAX) return FromText(ascii ? WideString(p, p + n) : rtl::DecodeUtf8({p, n}));
  void* const block = PoolAllocateNarrow(sizeof(SharedName) + n);
  auto* name = ::new (block) SharedName(static_cast<uint32_t>(n), ascii, nullptr);
  std::memcpy(static_cast<char*>(block) + sizeof(SharedName), p, n);
  return name;
}

// Builds the WideString in the same block, behind the header, and points fWide at it from the
// start. The size of 0 tells the other methods that there are no bytes to read.
SharedName* SharedName::FromText(WideString text) {
  void* const block = PoolAllocateNarrow(sizeof(SharedName) + sizeof(WideString));
  auto* wide = ::new (static_cast<char*>(block) + sizeof(SharedName)) WideString(std::move(text));
  return ::new (block) SharedName(0, false, wide);
}

void SharedName::Destroy() noexcept {
  WideString* const wide = fWide.load(std::memory_order_acquire);
  // The pool must get back the size that was asked for: a name of 5 bytes returns
  // sizeof(SharedName) + 5, a wide one the header plus a WideString. It is worked out before the
  // destructor ends the fields.
  const std::size_t size = sizeof(SharedName) + (fSize != 0 ? fSize : sizeof(WideString));
  if (fSize == 0) {
    wide->~WideString();  // in this block
  } else if (wide != nullptr) {
    // Here the wide text came from Widen and has a block of its own, which is released apart from
    // the name's.
    wide->~WideString();
    PoolRelease(wide, sizeof(WideString));
  }
  this->~SharedName();
  PoolRelease(this, size);
}

// Makes a fresh text for the caller and leaves fWide as it is, whereas Widen keeps its result in
// the name.
WideString SharedName::Copy() const {
  if (fSize == 0) return *fWide.load(std::memory_order_acquire);
  const std::string_view bytes = Bytes();
  if (fAscii) return WideString(bytes.begin(), bytes.end());
  return rtl::DecodeUtf8(bytes);
}

// Makes the wide text and keeps it in fWide, so the reference returned lasts as long as the name.
// Threads may race here: each prepares a text, and one exchange decides whose stays.
const WideString& SharedName::Widen() const {
  void* const block = PoolAllocateNarrow(sizeof(WideString));
  WideString* mine;
  try {
    mine = ::new (block) WideString(Copy());
  } catch (...) {
    PoolRelease(block, sizeof(WideString));
    throw;
  }
  // Another thread may have made it meanwhile: the first one made is kept.
  WideString* expected = nullptr;
  // When the exchange fails, it puts the pointer already there into expected. Acquire ordering
  // then makes the other thread's finished text visible before it is read.
  if (fWide.compare_exchange_strong(expected, mine, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return *mine;
  }
  // This text was not published, so it can go at once; references to the kept one stay valid.
  mine->~WideString();
  PoolRelease(mine, sizeof(WideString));
  return *expected;
}

// Orders by UTF-16 unit in each form, without building a wide text, so a name sorts the same
// however it is stored. For example, U+1F600 starts with the unit D83D and comes before U+FF5E,
// although its code point is larger.
int SharedName::Compare(rtl::UStringView s) const {
  if (fSize == 0) return rtl::UStringView(*fWide.load(std::memory_order_acquire)).compare(s);
  const char* p = reinterpret_cast<const char*>(this + 1);
  const char* const end = p + fSize;
  std::size_t i = 0;
  if (fAscii) {
    for (; p != end; ++p, ++i) {
      // s is a proper prefix of the name, so the name comes after it: "ab" against "a" stops at i
      // = 1 and gives 1.
      if (i == s.size()) return 1;
      const auto c = static_cast<char16_t>(static_cast<unsigned char>(*p));
      if (c != s[i]) return c < s[i] ? -1 : 1;
    }
    return i == s.size() ? 0 : -1;
  }
  // UTF-8, well-formed: code point by code point, each as its UTF-16 units.
  while (p != end) {
    char16_t units[2];
    char16_t* last = units;
    if (static_cast<unsigned char>(*p) < 0x80) {
      *last++ = static_cast<char16_t>(*p++);
    } else {
      char32_t cp;
      p = rtl::Utf8Step(p, end, cp);
      last = rtl::AppendUtf16(cp, last);
    }
    for (const char16_t* u = units; u != last; ++u, ++i) {
      if (i == s.size()) return 1;
      if (*u != s[i]) return *u < s[i] ? -1 : 1;
    }
  }
  return i == s.size() ? 0 : -1;
}

// An empty text gets no SharedName, and fBits keeps its initial value.
NameRef::NameRef(WideString text) {
  if (!text.empty()) fBits = reinterpret_cast<uintptr_t>(SharedName::FromText(std::move(text)));
}

const WideString& NameRef::EmptyText() noexcept {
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

// The check comes before the assignment, so a refused rename leaves the pair unchanged.
void TvxJSONobjectmethod::SetName(WideString aname) {
  if (FName.Flag()) {
    throw rtl::Exception(
        "This name/value pair belongs to an object; rename it through "
        "TvxJSONobject::SetNameAt so that the object's name index stays correct");
  }
  FName = vxjson::NameRef(std::move(aname));
}

// ---------------------------------------------------------------------------------------------

TvxJSONobject::TvxJSONobject(bool bUseHash) { fList.SetOwnerFlag(bUseHash); }

std::unique_ptr<TvxJSONobject> TvxJSONobject::Generate(bool AUseHash) {
  return vxjson::MakePooled<TvxJSONobject>(AUseHash);
}

// A text key gives the value of the pair with that name, but a number gives the element at that
// position, which is the pair itself. Other keys give this object.
TvxJSONbase* TvxJSONobject::Member(const rtl::Variant& key) {
  if (key.IsText()) return OldGetField(key.ToString());
  if (key.IsNumeric()) return Item(vxjson::KeyToPosition(key));
  return this;
}

// Looks the value up by name, not by position: with pairs a=1 and a=2, idx 1 gives the name "a"
// and the value 1. An empty name gives null.
TvxJSONbase* TvxJSONobject::EnumElement(int idx, WideString& ElName) const {
  ElName = NameAt(idx);
  return ElName.empty() ? nullptr : OldGetField(ElName);
}

// Ownership shows in the result: a position out of range hands obj back, and null means it was
// taken and the former element dropped.
std::unique_ptr<TvxJSONbase> TvxJSONobject::SetItem(int idx, std::unique_ptr<TvxJSONbase> obj) {
  if (idx < 0 || idx >= Count()) return obj;
  // Marked as Add does it, so that SetName refuses to rename the pair behind the index.
  if (TvxJSONobjectmethod* pair = vxjson::detail::AsPair(obj.get())) pair->MarkHeld();
  fList[static_cast<std::size_t>(idx)] = std::move(obj);
  // The new pair may bring another name, and the one replaced may have hidden a later pair with
  // the same name.
  if (UseHash()) RebuildIndex();
  return nullptr;
}

const TvxBalTree& TvxJSONobject::HashTable() const {
  if (UseHash()) return Index();
  static const TvxBalTree empty;  // never changed, so threads may share it
  return empty;
}

TvxBalTree& TvxJSONobject::Index() const {
  if (IndexTree() == nullptr) {
    // The index is no change of the object (it was mutable before it moved here). Claiming its
    // word may move the pairs, not renumber them.
    uintptr_t& home = const_cast<vxjson::ElementArray&>(fList).ClaimOwnerWord();
    // Filled while still owned here and stored only when complete: if an insertion throws, the
    // tree is freed and no partial index is left behind.
    auto index = std::make_unique<TvxBalTree>();
    for (std::size_t i = 0; i < fList.size(); ++i) {
      // Elements that are no pairs get no entry but still count as positions.
      if (const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(fList[i])) {
        // A repeated name keeps its first position.
        index->Insert(*pair.name, static_cast<int32_t>(i));
      }
    }
    home = reinterpret_cast<uintptr_t>(index.release());
  }
  return *IndexTree();
}

// Starts afresh instead of patching entries, since one change can shift many positions or make a
// later duplicate the first. Its cost grows with the number of pairs.
void TvxJSONobject::RebuildIndex() {
  if (IndexTree() == nullptr) return;  // built from the pairs when first needed
  TvxBalTree& index = *IndexTree();
  index.Clear();
  for (std::size_t i = 0; i < fList.size(); ++i) {
    if (const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(fList[i])) {
      index.Insert(*pair.name, static_cast<int32_t>(i));  // a repeated name keeps its first
    }
  }
}

// Returns the new position, or -1 for a null value, which adds nothing. Repeated names are
// accepted: adding "a" twice to an empty object returns 0 and then 1, while a look-up of "a" still
// finds 0.
int TvxJSONobject::Add(WideString aname, std::unique_ptr<TvxJSONbase> aobj) {
  if (aobj == nullptr) return -1;
  auto pair = TvxJSONobjectmethod::Generate(std::move(aname), std::move(aobj));
  pair->MarkHeld();
  // pair is empty once it has moved into the list, so the name is reached through this reference
  // afterwards.
  TvxJSONobjectmethod& added = *pair;
  const int pos = AddItem(std::move(pair));
  if (TvxBalTree* const index = IndexTree()) {  // built only with UseHash
    try {
      index->Insert(added.FName, pos);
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

// The scan stops at the first match, which agrees with the index, where a repeated name keeps its
// first position.
int TvxJSONobject::IndexOfName(rtl::UStringView aname) const {
  if (UseHash()) return Index().IndexOf(aname);
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(fList[i]);
    if (pair && pair.name->Equals(aname)) return static_cast<int>(i);
  }
  return -1;
}

// Takes a stored name as it is, so ValueAt need not make a text to search for.
int TvxJSONobject::IndexOfName(const vxjson::NameRef& name) const {
  if (UseHash()) return Index().IndexOf(name);
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(fList[i]);
    if (pair && pair.name->Equals(name)) return static_cast<int>(i);
  }
  return -1;
}

// The object keeps ownership of the value returned. A name not found gives null, as does a pair
// that holds no value.
TvxJSONbase* TvxJSONobject::OldGetField(rtl::UStringView nm) const {
  const vxjson::detail::PairFields pair = vxjson::detail::FieldsAt(fList, IndexOfName(nm));
  return pair ? pair.value->get() : nullptr;
}

// A position out of range, an empty slot and a pair with an empty name give the same empty text.
// An element that is no pair throws.
WideString TvxJSONobject::NameAt(int idx) const {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return WideString();
  const vxjson::ValueSlot& e = fList[static_cast<std::size_t>(idx)];
  if (e == nullptr) return WideString();  // a position holding nothing
  const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(e);
  if (!pair) throw rtl::EInvalidCast();
  return pair.name->Copy();
}

// The position only selects a name, and the value comes from the first pair with that name: for
// a=1 and a=2, position 1 gives 1.
TvxJSONbase* TvxJSONobject::ValueAt(int idx) const {
  vxjson::detail::PairFields pair;
  // Compares the exact type, so an instance of a derived class takes the other branch and goes
  // through Item.
  if (typeid(*this) == typeid(TvxJSONobject)) {
    // The library's own object answers from its slots: no pair object is made.
    if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return nullptr;
    const vxjson::ValueSlot& e = fList[static_cast<std::size_t>(idx)];
    if (e == nullptr) return nullptr;
    pair = vxjson::detail::FieldsOf(e);
    if (!pair) throw rtl::EInvalidCast();
  } else {
    TvxJSONbase* const e = Item(idx);  // as a derived class gives it
    if (e == nullptr) return nullptr;
    TvxJSONobjectmethod* const p = vxjson::detail::AsPair(e);
    if (p == nullptr) throw rtl::EInvalidCast();
    pair = {&p->FName, &p->FValue};
  }
  // A pair with an empty name gives null here even when it holds a value.
  if (pair.name->Empty()) return nullptr;
  // The first pair bearing the name, which may come before this one.
  const vxjson::detail::PairFields first = vxjson::detail::FieldsAt(fList, IndexOfName(*pair.name));
  return first ? first.value->get() : nullptr;
}

// Writes the name straight into the pair, past the refusal in SetName, and so has to bring the
// index up to date itself.
void TvxJSONobject::SetNameAt(int idx, WideString aname) {
  if (idx < 0 || static_cast<std::size_t>(idx) >= fList.size()) return;
  const vxjson::ValueSlot& e = fList[static_cast<std::size_t>(idx)];
  if (e == nullptr) return;
  const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(e);
  if (!pair) throw rtl::EInvalidCast();
  *pair.name = vxjson::NameRef(std::move(aname));
  // Both the old and the new name may change their first position: in a, b, a, renaming position 0
  // to c moves "a" to position 2.
  if (UseHash()) RebuildIndex();
}

void TvxJSONobject::Delete(int idx) {
  if (idx < 0 || idx >= Count()) return;
  DeleteItem(idx);
  // The pairs behind the deleted one move down by one, so their indexed positions no longer hold.
  if (UseHash()) RebuildIndex();
}

// Finds a value by identity, not by content, and compares the slot's bits, so no value object is
// made for the search. The address of a pair itself is not looked for.
int TvxJSONobject::IndexOfObject(const TvxJSONbase* aobj) const {
  for (std::size_t i = 0; i < fList.size(); ++i) {
    const vxjson::detail::PairFields pair = vxjson::detail::FieldsOf(fList[i]);
    if (pair && pair.value->Bits() == reinterpret_cast<uintptr_t>(aobj)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Returns the former value when the name is found, and AValue itself when it is not, so the caller
// owns whatever comes back. Name and position stay the same, so the index needs no update.
std::unique_ptr<TvxJSONbase> TvxJSONobject::OldSetField(rtl::UStringView nm,
                                                        std::unique_ptr<TvxJSONbase> AValue) {
  const vxjson::detail::PairFields pair = vxjson::detail::FieldsAt(fList, IndexOfName(nm));
  if (!pair) return AValue;
  std::unique_ptr<TvxJSONbase> held = pair.value->Take();  // may fail: nothing changed then
  *pair.value = std::move(AValue);
  return held;
}

// This getter and the named ones below turn the name into a position, the first one for a repeated
// name, and leave a missing name (-1) to the overload that takes a position.
int32_t TvxJSONobject::getInt(rtl::UStringView nm) const { return getInt(IndexOfName(nm)); }

WideString TvxJSONobject::getString(rtl::UStringView nm) const {
  return getString(IndexOfName(nm));
}

WideString TvxJSONobject::getWideString(rtl::UStringView nm) const {
  return getWideString(IndexOfName(nm));
}

double TvxJSONobject::getDouble(rtl::UStringView nm) const { return getDouble(IndexOfName(nm)); }

bool TvxJSONobject::getBoolean(rtl::UStringView nm) const { return getBoolean(IndexOfName(nm)); }
