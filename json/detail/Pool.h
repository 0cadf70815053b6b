#pragma once
// Fixed-size blocks for the values and name-index nodes of JSON trees. The reader makes one
// value per JSON value, so the general-purpose heap would dominate its time; blocks of 8-byte
// size classes come from per-thread free lists instead. Under AddressSanitizer the pool runs as
// it ships, with every block that is not handed out poisoned, so a use after free or an
// overrun into a neighbouring block is still reported.
//
// Taking a block from a free list and giving one back are inline here: the reader and the
// freeing of a tree do little else per value than that.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VXJSON_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXJSON_POOL_POISON 1
#endif
#endif
#if defined(VXJSON_POOL_POISON)
#include <sanitizer/asan_interface.h>
#endif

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

namespace pool {

#if defined(VXJSON_POOL_POISON)
inline void Poison(const void* p, std::size_t n) noexcept { ASAN_POISON_MEMORY_REGION(p, n); }
inline void Unpoison(const void* p, std::size_t n) noexcept { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void Poison(const void*, std::size_t) noexcept {}
inline void Unpoison(const void*, std::size_t) noexcept {}
#endif

inline constexpr std::size_t kClasses = kPoolMaxBlock / kPoolGranule;
// Free lists: one per size class, and for the classes whose blocks are kept wide-aligned a
// second one, past kClasses, for blocks of that size that are not (PoolAllocateNarrow's).
inline constexpr std::size_t kLists = 2 * kClasses;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially constructible and destructible, so access needs no guard.
struct ThreadCache {
  FreeBlock* free[kLists];
  char* bump;
  char* bumpEnd;
  bool flushRegistered;
};

extern constinit thread_local ThreadCache tCache;

constexpr std::size_t ClassOf(std::size_t size) noexcept {
  return size == 0 ? 0 : (size - 1) / kPoolGranule;
}

// The first block of free list `list` (of blocks of `bytes`), or null.
inline void* PopFree(ThreadCache& cache, std::size_t list, std::size_t bytes) noexcept {
  FreeBlock* block = cache.free[list];
  if (block == nullptr) return nullptr;
  Unpoison(block, bytes);
  FreeBlock* next = block->next;
  cache.free[list] = next;
  // Freed blocks come back in no particular order; the next one is likely not cached.
  __builtin_prefetch(next);
  return block;
}

// What PoolAllocate and PoolAllocateNarrow do when the free list is empty.
void* AllocateRest(std::size_t size, bool narrow);

}  // namespace pool

inline void* PoolAllocate(std::size_t size) {
  if (size <= kPoolMaxBlock) {
    const std::size_t cls = pool::ClassOf(size);
    if (void* p = pool::PopFree(pool::tCache, cls, (cls + 1) * kPoolGranule)) return p;
  }
  return pool::AllocateRest(size, false);
}

inline void* PoolAllocateNarrow(std::size_t size) {
  if (size <= kPoolMaxBlock) {
    const std::size_t cls = pool::ClassOf(size);
    const std::size_t bytes = (cls + 1) * kPoolGranule;
    pool::ThreadCache& cache = pool::tCache;
    // A wide-aligned class keeps narrow blocks apart; wide ones serve narrow requests too.
    if (bytes % kPoolWideAlign == 0) {
      if (void* p = pool::PopFree(cache, cls + pool::kClasses, bytes)) return p;
    }
    if (void* p = pool::PopFree(cache, cls, bytes)) return p;
  }
  return pool::AllocateRest(size, true);
}

inline void PoolRelease(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  // Unsized: clang does not enable sized deallocation by default.
  if (size > kPoolMaxBlock) {
    ::operator delete(p);
    return;
  }
  const std::size_t cls = pool::ClassOf(size);
  const std::size_t bytes = (cls + 1) * kPoolGranule;
  // A block of a wide-aligned class that is not wide-aligned can only serve narrow requests.
  const bool narrow =
      bytes % kPoolWideAlign == 0 && reinterpret_cast<std::uintptr_t>(p) % kPoolWideAlign != 0;
  const std::size_t list = narrow ? cls + pool::kClasses : cls;
  pool::ThreadCache& cache = pool::tCache;
  auto* block = static_cast<pool::FreeBlock*>(p);
  block->next = cache.free[list];
  cache.free[list] = block;
  pool::Poison(block, bytes);
}

// A value of one of the library's own classes, made with storage from the inline narrow path: the
// class is known exactly here, while the base class's operator new, which serves classes derived
// by users as well, takes the wide-aligned path through a call. The base's sized operator delete
// gives the block back whichever way it came.
template <class T, class... Args>
std::unique_ptr<T> MakePooled(Args&&... args) {
  static_assert(alignof(T) <= kPoolGranule, "narrow blocks are aligned to the granule only");
  void* const p = PoolAllocateNarrow(sizeof(T));
  if constexpr (std::is_nothrow_constructible_v<T, Args...>) {
    return std::unique_ptr<T>(::new (p) T(std::forward<Args>(args)...));
  } else {
    try {
      return std::unique_ptr<T>(::new (p) T(std::forward<Args>(args)...));
    } catch (...) {
      PoolRelease(p, sizeof(T));
      throw;
    }
  }
}

}  // namespace vxjson
