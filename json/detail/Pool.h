#pragma once
// Fixed-size blocks for the values and name-index nodes of JSON trees. The reader makes one
// value per JSON value, so the general-purpose heap would dominate its time; blocks of 8-byte
// size classes come from per-thread slabs instead. Each slab keeps the free lists of its own
// blocks, and a slab whose blocks have all come back starts again from its beginning: a tree
// read after others were freed is laid out in text order, as one read on a fresh heap is, so
// walking it reads memory forwards. Under AddressSanitizer the pool runs as it ships, with
// every block that is not handed out poisoned, so a use after free or an overrun into a
// neighbouring block is still reported.
//
// Taking a block and giving one back are inline here: the reader and the freeing of a tree do
// little else per value than that.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// The pool takes memory from the heap in slabs of this size, aligned to it, and never gives it
// back, so a block stays valid whichever thread frees it, also after the thread that took it has
// ended. (Twice this, with its alignment, would exceed what the C library serves from its heap
// rather than by mapping pages of its own.)
inline constexpr std::size_t kPoolSlabSize = std::size_t{32} * 1024;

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

struct ThreadCache;

// The head of a slab. Only the thread that owns the slab reads or changes anything but `owner`;
// a slab changes hands through the registry's lock or the compare-exchange of `owner`.
struct Slab {
  // Null: a slab left by a thread that ended while some of its blocks were still out; the
  // first thread to give one back takes it over.
  std::atomic<ThreadCache*> owner{nullptr};
  Slab* prev = nullptr;  // in the owner's list of slabs in the same state
  Slab* next = nullptr;
  char* bump = nullptr;    // where new blocks are cut, while it is not the owner's current slab
  std::uint32_t live = 0;  // blocks handed out by the owner and not given back to it
  std::uint32_t cut = 0;   // blocks cut from the slab since it was last empty
  std::uint8_t state = 0;  // a SlabState
  // The first free block of each list, in granules from the slab's start (0: none); a free
  // block holds the next one's place the same way.
  std::uint16_t free[kLists] = {};
};

enum SlabState : std::uint8_t { kCurrent, kPartial, kFull, kEmpty, kNoOwner };

inline constexpr std::size_t kSlabHead =
    (sizeof(Slab) + kPoolWideAlign - 1) / kPoolWideAlign * kPoolWideAlign;
static_assert(kPoolSlabSize / kPoolGranule <= 0xFFFF, "places in a slab fit 16 bits");

struct FreeBlock {
  FreeBlock* next;
};

struct SlabList {
  Slab* first;
  Slab* last;
  std::size_t count;
};

// Trivially constructible and destructible, so access needs no guard.
struct ThreadCache {
  Slab* current;  // where blocks are taken first; a slab with nothing in it before the first
  char* bump;     // the current slab's place for new blocks, and its end
  char* bumpEnd;
  // Blocks of slabs that another thread owns, given back here; they count as live in their slab.
  FreeBlock* elsewhere[kLists];
  SlabList partial;  // slabs with free blocks or room, taken in turn
  SlabList full;
  SlabList empty;
  bool flushRegistered;
  bool ended;  // the thread is ending: what it gives back from now on goes to the registry
};

extern constinit thread_local ThreadCache tCache;

constexpr std::size_t ClassOf(std::size_t size) noexcept {
  return size == 0 ? 0 : (size - 1) / kPoolGranule;
}

// Where p lies in its slab, in bytes from the slab's head.
inline std::size_t PlaceInSlab(const void* p) noexcept {
  return reinterpret_cast<std::uintptr_t>(p) & (kPoolSlabSize - 1);
}

inline Slab* SlabOf(const void* p) noexcept {
  // By stepping back, not by masking the address: the compiler keeps track of the pointer.
  return reinterpret_cast<Slab*>(static_cast<char*>(const_cast<void*>(p)) - PlaceInSlab(p));
}

// The first block of free list `list` (of blocks of `bytes`) of the current slab, or null.
inline void* PopFree(ThreadCache& cache, std::size_t list, std::size_t bytes) noexcept {
  Slab* const slab = cache.current;
  const std::uint16_t at = slab->free[list];
  if (at == 0) return nullptr;
  char* const block = reinterpret_cast<char*>(slab) + std::size_t{at} * kPoolGranule;
  Unpoison(block, bytes);
  std::uint16_t next;
  std::memcpy(&next, block, sizeof next);
  slab->free[list] = next;
  ++slab->live;
  return block;
}

// A block of `bytes` cut from the current slab, or null when it has no room.
inline void* Cut(ThreadCache& cache, std::size_t bytes, bool wide) noexcept {
  char* p = cache.bump;
  if (wide) {
    p += (kPoolWideAlign - reinterpret_cast<std::uintptr_t>(p) % kPoolWideAlign) % kPoolWideAlign;
  }
  if (p > cache.bumpEnd || static_cast<std::size_t>(cache.bumpEnd - p) < bytes) return nullptr;
  cache.bump = p + bytes;
  Slab* const slab = cache.current;
  ++slab->live;
  ++slab->cut;
  Unpoison(p, bytes);
  return p;
}

// What PoolAllocate and PoolAllocateNarrow do when the current slab cannot serve the request.
void* AllocateRest(std::size_t size, bool narrow);
// What PoolRelease does with a block of a slab that is not this thread's, or one that empties
// a slab or refills a full one.
void ReleaseElsewhere(void* p, std::size_t list, std::size_t bytes) noexcept;
void SlabChanged(ThreadCache& cache, Slab* slab) noexcept;

}  // namespace pool

inline void* PoolAllocate(std::size_t size) {
  if (size <= kPoolMaxBlock) {
    const std::size_t cls = pool::ClassOf(size);
    const std::size_t bytes = (cls + 1) * kPoolGranule;
    pool::ThreadCache& cache = pool::tCache;
    if (void* p = pool::PopFree(cache, cls, bytes)) return p;
    // Slabs start wide-aligned; a wide size class keeps its blocks so.
    if (void* p = pool::Cut(cache, bytes, bytes % kPoolWideAlign == 0)) return p;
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
    if (void* p = pool::Cut(cache, bytes, false)) return p;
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
  pool::Slab* const slab = pool::SlabOf(p);
  if (slab->owner.load(std::memory_order_relaxed) != &cache) {
    pool::ReleaseElsewhere(p, list, bytes);
    return;
  }
  const auto at = static_cast<std::uint16_t>(pool::PlaceInSlab(p) / kPoolGranule);
  std::memcpy(p, &slab->free[list], sizeof at);
  slab->free[list] = at;
  pool::Poison(p, bytes);
  if (--slab->live == 0 || slab->state == pool::kFull) pool::SlabChanged(cache, slab);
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
