#pragma once
// The storage behind pairs' names and containers' elements. Part of the library's inner
// workings, not of its interface: json/uVxJSON.h includes this where TvxJSONbase is complete,
// and nothing else should.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "rtl/UString.h"

class TvxJSONbase;

namespace vxjson {

// The text of a pair's name, shared by the pairs that bear it: a reading gives every pair with
// the same name in its text one such block, so a name costs its heap storage once per reading
// rather than once per pair. Immutable; the count is atomic because pairs that share a name may
// end up in trees that different threads use.
class SharedName {
 public:
  explicit SharedName(rtl::UString text) noexcept : fText(std::move(text)) {}
  const rtl::UString& Text() const noexcept { return fText; }
  void Acquire() noexcept { fRefs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept { Release(1); }
  // Several references at once.
  void Acquire(uint32_t n) noexcept { fRefs.fetch_add(n, std::memory_order_relaxed); }
  void Release(uint32_t n) noexcept {
    if (fRefs.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }

  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  ~SharedName() = default;
  std::atomic<uint32_t> fRefs{1};
  rtl::UString fText;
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

  const rtl::UString& Text() const noexcept {
    const SharedName* n = Name();
    return n != nullptr ? n->Text() : Empty();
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
  static const rtl::UString& Empty() noexcept;
  uintptr_t fBits = 0;
};

}  // namespace vxjson

namespace vxjson {

// The elements of a container: an owning array of values, smaller than a std::vector of them
// and with its storage from the value pool, sized exactly when the reader fills it. Up to two
// elements (a point's coordinates, an object of two pairs) are kept in the array itself,
// without a block of their own.
class ElementArray {
 public:
  using Slot = std::unique_ptr<TvxJSONbase>;
  static constexpr uint32_t kInline = 2;

  ElementArray() noexcept = default;
  ~ElementArray() { clear(); }
  ElementArray(const ElementArray&) = delete;
  ElementArray& operator=(const ElementArray&) = delete;

  std::size_t size() const noexcept { return fCount; }
  bool empty() const noexcept { return fCount == 0; }
  Slot* data() noexcept { return fCapacity > kInline ? fStore.heap : InlineSlots(); }
  const Slot* data() const noexcept { return const_cast<ElementArray*>(this)->data(); }
  Slot* begin() noexcept { return data(); }
  Slot* end() noexcept { return data() + fCount; }
  const Slot* begin() const noexcept { return data(); }
  const Slot* end() const noexcept { return data() + fCount; }
  Slot& operator[](std::size_t i) noexcept { return data()[i]; }
  const Slot& operator[](std::size_t i) const noexcept { return data()[i]; }
  Slot& back() noexcept { return data()[fCount - 1]; }

  void reserve(std::size_t n) {
    if (n > fCapacity) Reallocate(n);
  }
  void push_back(Slot v) {
    if (fCount == fCapacity) Grow();
    ::new (static_cast<void*>(data() + fCount)) Slot(std::move(v));
    ++fCount;
  }
  void pop_back() noexcept { data()[--fCount].~Slot(); }
  // Takes ownership of n values, which must fit in the reserved room.
  void Adopt(TvxJSONbase* const* values, std::size_t n) noexcept {
    Slot* at = data() + fCount;
    for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void*>(at + i)) Slot(values[i]);
    fCount += static_cast<uint32_t>(n);
  }
  // Ends the array with nothing in it; values still held are freed.
  void clear() noexcept {
    if (fCount != 0 || fCapacity > kInline) Clear();
  }
  // The same when every slot has been released (holds null): nothing is left to destroy.
  void ClearReleased() noexcept {
    fCount = 0;
    clear();
  }

 private:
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
  uint32_t fCapacity = kInline;
};

}  // namespace vxjson
