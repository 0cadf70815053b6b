#pragma once
// Freeing a tree without recursion: a value that could free more than one level below it is
// not deleted at once but put on a work list, so the depth of a document never reaches the call
// stack. Leaves are deleted straight away, and the library's own leaf classes and pairs without
// a virtual call each; so is a list of such leaves, where it is met, without a turn on the list.
//
// The library's own containers are emptied from their last element down, each nested container
// in full before the element ahead of it: a tree goes back to the pool in the reverse of its
// order in the text. A slab that empties is cut afresh anyway; in one that still holds other
// values, the next reading, which takes the most recently freed blocks first, then lays its
// values out in the order of its text again, and a walk over it reads memory forwards.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "json/detail/NumberValue.h"
#include "json/detail/Pool.h"
#include "json/uVxJSON.h"

struct TvxJSONFreeWork {
  TvxJSONFreeWork() = default;
  TvxJSONFreeWork(const TvxJSONFreeWork&) = delete;
  TvxJSONFreeWork& operator=(const TvxJSONFreeWork&) = delete;
  ~TvxJSONFreeWork() {
    Drain();
    ReleaseNames();
  }

  // Takes ownership of v (may be null).
  void Take(TvxJSONbase* v) noexcept;
  // Frees everything taken so far.
  void Drain() noexcept;

  // The elements of c, last position first; c is left empty.
  static void FreeElements(TvxJSONcustomlist& c) noexcept;

  // The value object that slot s of a container holds, taken over; a string's block and a pair
  // kept without its object go at once, and the pair's value's object comes back. The slot is
  // left as it is, to be dropped without destruction.
  TvxJSONbase* Open(vxjson::ValueSlot& s) noexcept {
    if (!s.IsPacked()) return s.Owned();
    if (!s.IsPair()) {
      if ((s.Bits() & 1) != 0) DropBlock(s.Bits());
      return nullptr;
    }
    vxjson::PairBlock* const pair = s.Pair();
    TvxJSONbase* const v = Release(pair->value);
    if (vxjson::SharedName* name = pair->name.Detach()) DropName(name);
    vxjson::PoolRelease(pair, sizeof(vxjson::PairBlock));  // holds nothing now
    return v;
  }
  // The value object of a pair's slot, taken over, the slot left empty; a string's block goes
  // at once. (ValueSlot::ReleaseOwned without its call.)
  static TvxJSONbase* Release(vxjson::ValueSlot& s) noexcept {
    TvxJSONbase* const v = s.Owned();
    DropBlock(s.Bits());
    s.Forget();
    return v;
  }

 private:
  // A value waiting to be freed. For one of the library's containers, `next` is the number of
  // its elements still held; any other class is emptied through its ReleaseValues. A container
  // that its own destructor empties is left to it (`dispose` false).
  struct Pending {
    TvxJSONbase* value;
    std::size_t next;
    bool own;
    bool dispose;
  };
  // Frees v if it is a leaf, or a pair of a name and a leaf (also through pairs of pairs), and
  // returns null; otherwise returns what is left to free.
  TvxJSONbase* FreeLeaves(TvxJSONbase* v) noexcept;
  // Frees v whole if it is a list of the library's own that holds only what FreeLeaves frees
  // (a point's coordinates), and returns null; when it holds more, puts it on the list and
  // returns what is left of the element it stopped at. Anything else is returned as it
  // is. (Objects go on the list at once: their pairs hold containers more often, and trying them
  // first was slower.)
  TvxJSONbase* FreeList(TvxJSONbase* v) noexcept;
  // Puts what FreeLeaves left on the list, or frees it when it holds nothing nested.
  void Defer(TvxJSONbase* v) noexcept;
  // False when there is no memory for the entry.
  bool Push(const Pending& p) noexcept {
    if (fSize == fCapacity && !Grow()) return false;
    fStack[fSize++] = p;
    return true;
  }
  bool Grow() noexcept;

  // Frees the block of a string kept in a slot's bits; nothing for any other bits.
  static void DropBlock(uintptr_t bits) noexcept {
    using vxjson::detail::Packed;
    if (Packed::IsBlock(bits)) Packed::FreeBlock(bits);
  }

  // The names of the pairs freed are given back here, several references to a name in one
  // step when it comes again (the pairs of an object, of the objects alike in a list): a
  // reference each would cost an atomic operation per pair.
  void DropName(vxjson::SharedName* n) noexcept {
    if (!fNamesUsed) {
      // Set up on the first pair only: most freeings are of a value or two.
      for (vxjson::SharedName*& slot : fNames) slot = nullptr;
      fNamesUsed = true;
    }
    const auto i = static_cast<std::size_t>(
        (reinterpret_cast<uintptr_t>(n) * 0x9E3779B97F4A7C15ULL) >> (64 - kNameSlotBits));
    if (fNames[i] == n && fNameRefs[i] < UINT32_MAX) {
      ++fNameRefs[i];
      return;
    }
    if (fNames[i] != nullptr) fNames[i]->Release(fNameRefs[i]);
    fNames[i] = n;
    fNameRefs[i] = 1;
  }
  void ReleaseNames() noexcept {
    if (!fNamesUsed) return;
    for (std::size_t i = 0; i < kNameSlots; ++i) {
      if (fNames[i] != nullptr) fNames[i]->Release(fNameRefs[i]);
      fNames[i] = nullptr;
    }
  }
  // Room for the names of objects of many members (records of dozens of fields).
  static constexpr unsigned kNameSlotBits = 7;
  static constexpr std::size_t kNameSlots = std::size_t{1} << kNameSlotBits;
  bool fNamesUsed = false;
  vxjson::SharedName* fNames[kNameSlots];
  uint32_t fNameRefs[kNameSlots];

  std::unique_ptr<Pending[]> fStack;
  std::size_t fSize = 0;
  std::size_t fCapacity = 0;
};
