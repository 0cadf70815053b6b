#pragma once
// The storage behind pairs' names and containers' elements. Part of the library's inner
// workings, not of its interface: json/uVxJSON.h includes this where TvxJSONbase is complete,
// and nothing else should.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "rtl/UString.h"

class TvxJSONbase;

namespace vxjson {

// The text of a pair's name, shared by the pairs that bear it: a reading gives every pair with
// the same name in its text one such block, so a name costs its storage once per reading rather
// than once per pair. A name read from UTF-8 keeps its bytes (well-formed UTF-8) in the block,
// after this head; its UTF-16 text is made on the first call of Text() and kept. A name made
// from UTF-16 text keeps that text alone. The count is atomic, and so is the making of the text,
// because pairs that share a name may end up in trees that different threads use.
class SharedName {
 public:
  // A name of n bytes (n > 0) of well-formed UTF-8; ascii: all of them ASCII.
  static SharedName* FromBytes(const char* p, std::size_t n, bool ascii);
  // A name of UTF-16 text (not empty).
  static SharedName* FromText(rtl::UString text);

  // The name in UTF-16, made now if it is kept as bytes.
  const rtl::UString& Text() const {
    if (const rtl::UString* w = fWide.load(std::memory_order_acquire)) return *w;
    return Widen();
  }
  // The text in UTF-16 without keeping it.
  rtl::UString Copy() const;
  // The bytes when the name keeps them (else empty): ASCII, or (Ascii() false) UTF-8.
  std::string_view Bytes() const noexcept {
    return {reinterpret_cast<const char*>(this + 1), fSize};
  }
  bool Ascii() const noexcept { return fAscii; }
  // This name against s, in the index's order (UTF-16 code units, unsigned, the shorter prefix
  // first): negative, zero or positive. The name is not widened.
  int Compare(rtl::UStringView s) const;

  void Acquire() noexcept { fRefs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept { Release(1); }
  // Several references at once.
  void Acquire(uint32_t n) noexcept { fRefs.fetch_add(n, std::memory_order_relaxed); }
  void Release(uint32_t n) noexcept {
    if (fRefs.fetch_sub(n, std::memory_order_acq_rel) == n) Destroy();
  }

 private:
  SharedName(uint32_t size, bool ascii, rtl::UString* wide) noexcept
      : fSize(size), fAscii(ascii), fWide(wide) {}
  ~SharedName() = default;
  void Destroy() noexcept;
  const rtl::UString& Widen() const;

  std::atomic<uint32_t> fRefs{1};
  uint32_t fSize;  // bytes after the head; 0 for a name kept as UTF-16
  bool fAscii;
  mutable std::atomic<rtl::UString*> fWide;
};

// One reference to a SharedName; none stands for the empty name. Names are at least two-byte
// aligned, so the pointer's lowest bit is free: the holder keeps a flag of its own there (a
// pair: whether an object holds it), which belongs to the holder, not to the name. Copies and
// moves start with the flag clear, and assignment leaves it as it was.
class NameRef {
 public:
  NameRef() noexcept = default;
  explicit NameRef(rtl::UString text);
  // Takes over one reference that the caller holds.
  explicit NameRef(SharedName* adopted) noexcept : fBits(reinterpret_cast<uintptr_t>(adopted)) {}
  NameRef(const NameRef& o) noexcept : fBits(reinterpret_cast<uintptr_t>(o.Name())) {
    if (SharedName* n = Name()) n->Acquire();
  }
  NameRef(NameRef&& o) noexcept : fBits(reinterpret_cast<uintptr_t>(o.Name())) { o.fBits &= kFlag; }
  NameRef& operator=(NameRef o) noexcept {
    const uintptr_t mine = fBits & ~kFlag;
    fBits = reinterpret_cast<uintptr_t>(o.Name()) | (fBits & kFlag);
    o.fBits = mine;  // o releases the name held until now
    return *this;
  }
  ~NameRef() { reset(); }

  // The name in UTF-16: made and kept on the first call for a name kept as bytes.
  const rtl::UString& Text() const {
    const SharedName* n = Name();
    return n != nullptr ? n->Text() : EmptyText();
  }
  // The shared name, null for the empty name.
  const SharedName* Shared() const noexcept { return Name(); }
  // Against s, as SharedName::Compare.
  int Compare(rtl::UStringView s) const {
    const SharedName* n = Name();
    if (n != nullptr) return n->Compare(s);
    return s.empty() ? 0 : -1;
  }
  bool Equals(rtl::UStringView s) const {
    const SharedName* n = Name();
    if (n == nullptr) return s.empty();
    if (n->Ascii() && n->Bytes().size() != s.size()) return false;
    return n->Compare(s) == 0;
  }
  bool Equals(const NameRef& o) const {
    const SharedName* a = Name();
    const SharedName* b = o.Name();
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // Bytes are well-formed UTF-8, one form for each text.
    if (!a->Bytes().empty() && !b->Bytes().empty()) return a->Bytes() == b->Bytes();
    return a->Bytes().empty() ? b->Compare(a->Text()) == 0 : a->Compare(b->Text()) == 0;
  }
  bool Empty() const noexcept { return Name() == nullptr; }
  // The name in UTF-16 without keeping it.
  rtl::UString Copy() const {
    const SharedName* n = Name();
    return n != nullptr ? n->Copy() : rtl::UString();
  }
  void reset() noexcept {
    if (SharedName* n = Name()) n->Release();
    fBits &= kFlag;
  }

  // Hands the reference held over to the caller (null for the empty name); the name is empty
  // from now on.
  SharedName* Detach() noexcept {
    SharedName* const n = Name();
    fBits &= kFlag;
    return n;
  }

  bool Flag() const noexcept { return (fBits & kFlag) != 0; }
  void SetFlag(bool on) noexcept { fBits = (fBits & ~kFlag) | (on ? kFlag : 0); }

 private:
  static constexpr uintptr_t kFlag = 1;
  static_assert(alignof(SharedName) > kFlag);
  // The pointer was stored as these bits with the flag beside it.
  SharedName* Name() const noexcept {
    return reinterpret_cast<SharedName*>(fBits & ~kFlag);  // NOLINT(performance-no-int-to-ptr)
  }
  static const rtl::UString& EmptyText() noexcept;
  uintptr_t fBits = 0;
};

}  // namespace vxjson

namespace vxjson {

struct PairBlock;

// Where a container keeps an element and a pair its value: a value object of its own (null for
// none), or, without an object, a number, a boolean or null packed in the eight bytes
// themselves, a string's bytes in a pooled block of their own, or (in an object) a pair kept
// without its object (PairBlock). Values are at least eight-aligned, so a pointer's three lowest
// bits are zero; a packed value (detail::Packed, json/detail/NumberValue.h) has one of them set.
// The interface hands out value objects (Item, ObjValue, Member...): the first such access makes
// the object a packed value stands for and keeps it from then on, so the slot changes though its
// tree is only looked at. The library's own readings of a tree (the writer, the typed getters,
// freeing) take packed values as they are.
class ValueSlot {
 public:
  static constexpr uintptr_t kTagMask = 7;
  // A PairBlock's address with this tag. The packed booleans and null share the tag but lie
  // below any address.
  static constexpr uintptr_t kPairTag = 4;
  static constexpr uintptr_t kLowestPair = 0x100;
  // A string's block (detail::Packed::IsBlock): bit 0 set and bits 58 to 62 clear.
  static constexpr uintptr_t kBlockMask = (uintptr_t{0x1F} << 58) | 1;
  static bool IsBlock(uintptr_t bits) noexcept { return (bits & kBlockMask) == 1; }

  ValueSlot() noexcept = default;
  // Takes ownership.
  explicit ValueSlot(TvxJSONbase* owned) noexcept : fBits(reinterpret_cast<uintptr_t>(owned)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): stands where a std::unique_ptr stood
  ValueSlot(std::unique_ptr<TvxJSONbase> owned) noexcept : ValueSlot(owned.release()) {}
  ValueSlot(ValueSlot&& o) noexcept : fBits(o.fBits) { o.fBits = 0; }
  ValueSlot& operator=(ValueSlot&& o) noexcept {
    ValueSlot old(std::move(*this));  // freed once the new value is in
    fBits = o.fBits;
    o.fBits = 0;
    return *this;
  }
  ValueSlot& operator=(std::unique_ptr<TvxJSONbase> owned) noexcept {
    return *this = ValueSlot(std::move(owned));
  }
  ValueSlot(const ValueSlot&) = delete;
  ValueSlot& operator=(const ValueSlot&) = delete;
  ~ValueSlot() {
    if (!IsPacked()) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer was stored as these bits
      if (fBits != 0) delete reinterpret_cast<TvxJSONbase*>(fBits);
    } else if (IsBlock(fBits)) {
      FreeBlock(fBits);
    } else if (IsPair()) {
      FreePair(Pair());
    }
  }
  // The slot that owns pair, a block from PoolAllocateNarrow.
  static ValueSlot OfPair(PairBlock* pair) noexcept {
    return FromBits(reinterpret_cast<uintptr_t>(pair) | kPairTag);
  }

  // The slot of these bits (as Bits gives them): a packed value, or ownership of the pointer.
  static ValueSlot FromBits(uintptr_t bits) noexcept {
    ValueSlot s;
    s.fBits = bits;
    return s;
  }
  // The bits kept: a pointer, zero for nothing, or a packed value.
  uintptr_t Bits() const noexcept { return fBits; }
  // A packed value or a pair without its object: no value object held.
  bool IsPacked() const noexcept { return (fBits & kTagMask) != 0; }
  bool IsPair() const noexcept { return (fBits & kTagMask) == kPairTag && fBits >= kLowestPair; }
  // The pair held without its object (IsPair).
  PairBlock* Pair() const noexcept { return PairOf(fBits); }
  // The same for a slot's bits.
  static PairBlock* PairOf(uintptr_t bits) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer was stored as these bits
    return reinterpret_cast<PairBlock*>(bits & ~kTagMask);
  }
  bool operator==(std::nullptr_t) const noexcept { return fBits == 0; }
  // The value object held; null for none and for a packed value.
  TvxJSONbase* Owned() const noexcept {
    // The pointer was stored as these bits.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return IsPacked() ? nullptr : reinterpret_cast<TvxJSONbase*>(fBits);
  }
  // The value as an object, made now (and kept) when the slot holds it packed; may throw
  // std::bad_alloc, leaving the slot as it was.
  TvxJSONbase* get() const {
    if (IsPacked()) return Materialise();
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<TvxJSONbase*>(fBits);
  }
  // The value handed over as an object (made now for a packed value); the slot is empty then.
  std::unique_ptr<TvxJSONbase> Take() {
    TvxJSONbase* const v = get();
    fBits = 0;
    return std::unique_ptr<TvxJSONbase>(v);
  }
  // Hands over the value object held (null for none or a packed value, which is dropped, or a
  // pair without its object, which the caller has taken over by its bits); the slot is empty
  // then.
  TvxJSONbase* ReleaseOwned() noexcept {
    TvxJSONbase* const v = Owned();
    if (IsBlock(fBits)) FreeBlock(fBits);
    fBits = 0;
    return v;
  }
  // Empties the slot without freeing anything: the caller has taken over (or freed) what its
  // bits held.
  void Forget() noexcept { fBits = 0; }
  void reset() noexcept { *this = ValueSlot(); }

 private:
  [[gnu::noinline]] TvxJSONbase* Materialise() const;
  [[gnu::noinline]] static void FreePair(PairBlock* pair) noexcept;
  [[gnu::noinline]] static void FreeBlock(uintptr_t bits) noexcept;
  // Mutable: making a packed value's object is no change of the value.
  mutable uintptr_t fBits = 0;
};

static_assert(sizeof(ValueSlot) == sizeof(void*));

// A pair read into an object, kept in the object's slot without a pair object until the
// interface hands the pair out (ValueSlot::get makes it then, in place): two thirds of the room.
// The name's flag is unused here; the object holds the pair anyway.
struct PairBlock {
  NameRef name;
  ValueSlot value;
};
static_assert(sizeof(PairBlock) == 2 * sizeof(void*));

// The elements of a container: an owning array of values, smaller than a std::vector of them
// and with its storage from the value pool, sized exactly when the reader fills it. Up to two
// elements (a point's coordinates, an object of two pairs) are kept in the array itself,
// without a block of their own. The owner may keep a flag here, and claim the array's second
// word for itself (OwnerWord): up to one element is kept in the array then.
class ElementArray {
 public:
  using Slot = ValueSlot;
  static constexpr uint32_t kInline = 2;
  static constexpr std::size_t kMaxCapacity = (uint32_t{1} << 30) - 1;

  ElementArray() noexcept = default;
  ~ElementArray() { clear(); }
  ElementArray(const ElementArray&) = delete;
  ElementArray& operator=(const ElementArray&) = delete;

  std::size_t size() const noexcept { return fCount; }
  bool empty() const noexcept { return fCount == 0; }
  Slot* data() noexcept { return InBlock() ? fStore.heap : InlineSlots(); }
  const Slot* data() const noexcept { return const_cast<ElementArray*>(this)->data(); }
  Slot* begin() noexcept { return data(); }
  Slot* end() noexcept { return data() + fCount; }
  const Slot* begin() const noexcept { return data(); }
  const Slot* end() const noexcept { return data() + fCount; }
  Slot& operator[](std::size_t i) noexcept { return data()[i]; }
  const Slot& operator[](std::size_t i) const noexcept { return data()[i]; }
  Slot& back() noexcept { return data()[fCount - 1]; }

  void push_back(Slot v) {
    if (fCount == Capacity()) Grow();
    ::new (static_cast<void*>(data() + fCount)) Slot(std::move(v));
    ++fCount;
  }
  void pop_back() noexcept { data()[--fCount].~Slot(); }
  // Takes ownership of n slots' bits (ValueSlot::Bits) into an array that holds none yet and
  // has never had a block or an owner's word: the reader's way, without moving anything.
  // May throw std::bad_alloc, leaving the array as it was (the bits stay the caller's).
  // Inline in json/detail/ElementArrayPool.h, which the library's own sources include.
  inline void AdoptFresh(const uintptr_t* bits, std::size_t n);
  // Ends the array with nothing in it; values still held are freed.
  void clear() noexcept {
    if (fCount != 0 || InBlock()) Clear();
  }
  // The same when no slot holds anything to free any more (each is empty, or packed without a
  // block): nothing is left to destroy.
  // Inline in json/detail/ElementArrayPool.h.
  inline void ClearReleased() noexcept;

  // The owner's flag, false until set.
  bool OwnerFlag() const noexcept { return (fCapacity & kOwnerFlag) != 0; }
  void SetOwnerFlag(bool on) noexcept {
    fCapacity = (fCapacity & ~kOwnerFlag) | (on ? kOwnerFlag : 0);
  }
  // The owner's word, claimed by ClaimOwnerWord (zero then), or null while it is not. It stays
  // the owner's whatever happens to the elements, until the array ends.
  uintptr_t* OwnerWord() noexcept { return (fCapacity & kOwnerWord) != 0 ? SecondWord() : nullptr; }
  const uintptr_t* OwnerWord() const noexcept {
    return const_cast<ElementArray*>(this)->OwnerWord();
  }
  // May throw std::bad_alloc (when two elements move to a block), leaving the array as it was.
  uintptr_t& ClaimOwnerWord() {
    if (uintptr_t* w = OwnerWord()) return *w;
    if (Capacity() == kInline && fCount == kInline) Reallocate(4);
    if (!InBlock()) fCapacity = (fCapacity & kOwnerFlag) | (1u << kFlagBits);
    fCapacity |= kOwnerWord;
    *SecondWord() = 0;
    return *SecondWord();
  }

 private:
  // The capacity above two flags: whether the slots are in a block is one comparison.
  static constexpr uint32_t kOwnerFlag = 1;
  static constexpr uint32_t kOwnerWord = 2;
  static constexpr unsigned kFlagBits = 2;
  static constexpr uint32_t kFlagMask = (1u << kFlagBits) - 1;
  // Slots the array holds room for, in itself (kInline, or one with the owner's word claimed) or
  // in its block.
  uint32_t Capacity() const noexcept { return fCapacity >> kFlagBits; }
  bool InBlock() const noexcept { return fCapacity >= (kInline + 1) << kFlagBits; }
  uint32_t InlineCapacity() const noexcept { return (fCapacity & kOwnerWord) != 0 ? 1 : kInline; }
  uintptr_t* SecondWord() noexcept {
    return reinterpret_cast<uintptr_t*>(fStore.inline_ + sizeof(Slot));
  }
  void Grow();
  void Clear() noexcept;
  void Reallocate(std::size_t capacity);
  Slot* InlineSlots() noexcept { return reinterpret_cast<Slot*>(fStore.inline_); }

  // The block of more than kInline slots, or the slots themselves.
  union Store {
    Slot* heap;
    alignas(Slot) unsigned char inline_[kInline * sizeof(Slot)];
  } fStore{};
  uint32_t fCount = 0;
  uint32_t fCapacity = kInline << kFlagBits;
};

}  // namespace vxjson
