// Per-thread free lists of fixed-size blocks carved from shared, never-returned slabs.
//
// A block freed on another thread simply joins that thread's free list; since no slab is ever
// given back, this is safe. When a thread ends, its free lists go to a shared orphan list per
// size class that other threads adopt when their own list runs dry.
//
// Under AddressSanitizer a slab starts poisoned; a block is unpoisoned while it is handed out,
// and poisoned again when it comes back (its link to the next free block included, which the
// pool itself unpoisons for the moment it reads or writes it).
#include "json/detail/Pool.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "json/uVxJSON.h"

namespace vxjson {
namespace {

using pool::FreeBlock;
using pool::kClasses;
using pool::kLists;
using pool::Poison;
using pool::tCache;
using pool::ThreadCache;
using pool::Unpoison;
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kPoolWideAlign,
              "slabs from operator new must be aligned to the block granule");
static_assert(kPoolSlabSize % kPoolWideAlign == 0);

// The link of a free (poisoned) block, read and written with the block poisoned around it.
inline FreeBlock* NextOf(FreeBlock* b) noexcept {
  Unpoison(b, sizeof(FreeBlock));
  FreeBlock* next = b->next;
  Poison(b, sizeof(FreeBlock));
  return next;
}
inline void SetNext(FreeBlock* b, FreeBlock* next) noexcept {
  Unpoison(b, sizeof(FreeBlock));
  b->next = next;
  Poison(b, sizeof(FreeBlock));
}

// Never destroyed: slabs must outlive every static and thread-local destructor that may still
// free values, and they stay reachable from here for leak checkers.
struct Registry {
  std::mutex mutex;
  std::vector<void*> slabs;
  std::atomic<FreeBlock*> orphans[kLists];
};

Registry& TheRegistry() {
  static Registry* const registry = new Registry();
  return *registry;
}

// Hands the ending thread's free blocks to the orphan lists.
struct ThreadExitFlush {
  ThreadExitFlush() = default;
  ThreadExitFlush(const ThreadExitFlush&) = delete;
  ThreadExitFlush& operator=(const ThreadExitFlush&) = delete;
  ~ThreadExitFlush() {
    Registry& reg = TheRegistry();
    for (std::size_t cls = 0; cls < kLists; ++cls) {
      FreeBlock* head = tCache.free[cls];
      if (head == nullptr) continue;
      FreeBlock* tail = head;
      while (FreeBlock* next = NextOf(tail)) tail = next;
      FreeBlock* expected = reg.orphans[cls].load(std::memory_order_relaxed);
      do {
        SetNext(tail, expected);
      } while (!reg.orphans[cls].compare_exchange_weak(expected, head, std::memory_order_release,
                                                       std::memory_order_relaxed));
      tCache.free[cls] = nullptr;
    }
    // The rest of the current slab is given up; it is less than one slab per thread.
    tCache.bump = tCache.bumpEnd = nullptr;
  }
};

// Makes the orphan list `list` this thread's free list and returns its first block, or null.
inline void* AdoptOrphans(Registry& reg, ThreadCache& cache, std::size_t list,
                          std::size_t bytes) noexcept {
  if (reg.orphans[list].load(std::memory_order_relaxed) == nullptr) return nullptr;
  // Taking the whole list at once needs no protection against reuse of a head.
  FreeBlock* head = reg.orphans[list].exchange(nullptr, std::memory_order_acquire);
  if (head == nullptr) return nullptr;
  cache.free[list] = NextOf(head);
  Unpoison(head, bytes);
  return head;
}

// Called with this thread's free lists for the request empty; a narrow request may also take
// the orphans that only narrow requests can use.
[[gnu::noinline]] void* AllocateSlow(std::size_t cls, bool narrow) {
  ThreadCache& cache = tCache;
  if (!cache.flushRegistered) {
    static thread_local ThreadExitFlush flush;
    (void)flush;
    cache.flushRegistered = true;
  }
  Registry& reg = TheRegistry();
  const std::size_t bytes = (cls + 1) * kPoolGranule;
  if (narrow) {
    if (void* p = AdoptOrphans(reg, cache, cls + kClasses, bytes)) return p;
  }
  if (void* p = AdoptOrphans(reg, cache, cls, bytes)) return p;
  char* slab;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.slabs.push_back(nullptr);  // room first, so a failure below leaves nothing behind
    try {
      slab = static_cast<char*>(::operator new(kPoolSlabSize));
    } catch (...) {
      reg.slabs.pop_back();
      throw;
    }
    reg.slabs.back() = slab;
  }
  Poison(slab + bytes, kPoolSlabSize - bytes);
  cache.bump = slab + bytes;
  cache.bumpEnd = slab + kPoolSlabSize;
  return slab;
}

}  // namespace

namespace {

// A block of `bytes` from the current slab, aligned as asked, or null.
inline void* Bump(ThreadCache& cache, std::size_t bytes, bool wide) noexcept {
  char* p = cache.bump;
  // Slabs start wide-aligned; a wide size class keeps its blocks so.
  if (wide && bytes % kPoolWideAlign == 0) {
    p += (kPoolWideAlign - reinterpret_cast<std::uintptr_t>(p) % kPoolWideAlign) % kPoolWideAlign;
  }
  if (p <= cache.bumpEnd && static_cast<std::size_t>(cache.bumpEnd - p) >= bytes) {
    cache.bump = p + bytes;
    Unpoison(p, bytes);
    return p;
  }
  return nullptr;
}

}  // namespace

constinit thread_local pool::ThreadCache pool::tCache{};

void* pool::AllocateRest(std::size_t size, bool narrow) {
  if (size > kPoolMaxBlock) return ::operator new(size);
  const std::size_t cls = ClassOf(size);
  const std::size_t bytes = (cls + 1) * kPoolGranule;
  ThreadCache& cache = tCache;
  // The free lists for the request are empty.
  narrow = narrow && bytes % kPoolWideAlign == 0;
  if (void* p = Bump(cache, bytes, !narrow)) return p;
  return AllocateSlow(cls, narrow);
}

std::size_t PoolSlabCount() noexcept {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.slabs.size();
}

}  // namespace vxjson

// The value classes and the index nodes take their storage here.

void* TvxJSONbase::operator new(std::size_t size) { return vxjson::PoolAllocate(size); }

void TvxJSONbase::operator delete(void* p, std::size_t size) noexcept {
  vxjson::PoolRelease(p, size);
}

void* TvxBalNode::operator new(std::size_t size) { return vxjson::PoolAllocate(size); }

void TvxBalNode::operator delete(void* p, std::size_t size) noexcept {
  vxjson::PoolRelease(p, size);
}

void* vxjson::SharedName::operator new(std::size_t size) { return vxjson::PoolAllocate(size); }

void vxjson::SharedName::operator delete(void* p, std::size_t size) noexcept {
  vxjson::PoolRelease(p, size);
}

static_assert(sizeof(TvxJSONobject) <= vxjson::kPoolMaxBlock, "objects should come from the pool");
static_assert(sizeof(TvxBalNode) <= vxjson::kPoolMaxBlock);
