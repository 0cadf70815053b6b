#pragma once
// Fixed-size blocks for the values and name-index nodes of JSON trees. The reader makes one
// value per JSON value, so the general-purpose heap would dominate its time; blocks of 8-byte
// size classes come from per-thread free lists instead. Under AddressSanitizer the pool runs as
// it ships, with every block that is not handed out poisoned, so a use after free or an
// overrun into a neighbouring block is still reported.
#include <cstddef>

namespace vxjson {

// Blocks are multiples of this and aligned to it. A block from PoolAllocate whose size is a
// multiple of kPoolWideAlign is aligned to that too, as is anything the size of a type that
// needs it.
inline constexpr std::size_t kPoolGranule = 8;
inline constexpr std::size_t kPoolWideAlign = 16;
// Larger requests go to the general heap.
inline constexpr std::size_t kPoolMaxBlock = 256;
// The pool takes memory from the heap in slabs of this size and never gives it back, so a block
// stays valid whichever thread frees it, also after the thread that took it has ended.
inline constexpr std::size_t kPoolSlabSize = std::size_t{64} * 1024;

void* PoolAllocate(std::size_t size);
// The same for what needs no more than the granule's alignment (the library's own final value
// classes, element arrays): such blocks pack without the padding a wide-aligned one may need.
void* PoolAllocateNarrow(std::size_t size);
// size must be the size given to PoolAllocate or PoolAllocateNarrow.
void PoolRelease(void* p, std::size_t size) noexcept;

// Number of slabs taken from the heap so far (all threads).
std::size_t PoolSlabCount() noexcept;

}  // namespace vxjson
