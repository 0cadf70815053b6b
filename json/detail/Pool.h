#pragma once
// Fixed-size blocks for the values and name-index nodes of JSON trees. The reader makes one
// value per JSON value, so the general-purpose heap would dominate its time; blocks of 8-byte
// size classes come from per-thread free lists instead. Under AddressSanitizer every block is
// a plain heap allocation so that the sanitizers see each value.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VXJSON_POOL_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXJSON_POOL_PLAIN_HEAP 1
#endif
#endif

namespace vxjson {

// Blocks are multiples of this and aligned to it. A block whose size is a multiple of
// kPoolWideAlign is aligned to that too, as is anything the size of a type that needs it.
inline constexpr std::size_t kPoolGranule = 8;
inline constexpr std::size_t kPoolWideAlign = 16;
// Larger requests go to the general heap.
inline constexpr std::size_t kPoolMaxBlock = 256;
// The pool takes memory from the heap in slabs of this size and never gives it back, so a block
// stays valid whichever thread frees it, also after the thread that took it has ended.
inline constexpr std::size_t kPoolSlabSize = std::size_t{64} * 1024;

void* PoolAllocate(std::size_t size);
// size must be the size given to PoolAllocate.
void PoolRelease(void* p, std::size_t size) noexcept;

// Number of slabs taken from the heap so far (all threads); 0 when the pool uses the plain heap.
std::size_t PoolSlabCount() noexcept;

}  // namespace vxjson
