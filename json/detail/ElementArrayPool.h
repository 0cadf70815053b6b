#pragma once
// The element array's steps that take a block from the value pool or give one back, inline for
// the reader and the freeing of trees, which take them once per container. Apart from
// json/detail/Storage.h because the pool is no part of what the installed headers show.
#include <cstddef>
#include <cstdint>
#include <new>

#include "json/detail/Pool.h"
#include "json/uVxJSON.h"

namespace vxjson {

inline void ElementArray::AdoptFresh(const uintptr_t* bits, std::size_t n) {
  Slot* at = InlineSlots();
  if (n > kInline) {
    if (n > kMaxCapacity) throw std::bad_alloc();
    at = static_cast<Slot*>(PoolAllocateNarrow(n * sizeof(Slot)));
    fStore.heap = at;
    fCapacity = (fCapacity & kFlagMask) | static_cast<uint32_t>(n << kFlagBits);
  }
  for (std::size_t i = 0; i < n; ++i)
    ::new (static_cast<void*>(at + i)) Slot(Slot::FromBits(bits[i]));
  fCount = static_cast<uint32_t>(n);
}

inline void ElementArray::ClearReleased() noexcept {
  fCount = 0;
  if (!InBlock()) return;
  PoolRelease(fStore.heap, std::size_t{Capacity()} * sizeof(Slot));
  fCapacity = (fCapacity & kFlagMask) | (InlineCapacity() << kFlagBits);
}

}  // namespace vxjson
