// Per-thread slabs of fixed-size blocks, each slab with free lists of its own, carved from
// never-returned heap memory.
//
// A thread owns the slabs it cuts blocks from: only it changes their free lists and counts, so
// neither needs atomic operations. A block freed on another thread joins that thread's own
// list of blocks from elsewhere, and stays counted as live in its slab; since no slab is ever
// given back, this is safe. When a thread ends, its blocks from elsewhere go to shared orphan
// lists per size class, its slabs with nothing live in them to a shared stock of empty slabs,
// and the others lose their owner: the next thread to free a block into one takes it over.
//
// Under AddressSanitizer a slab starts poisoned but for its head; a block is unpoisoned while
// it is handed out, and poisoned again when it comes back (its link to the next free block
// included, which the pool itself unpoisons for the moment it reads or writes it).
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
using pool::kSlabHead;
using pool::Poison;
using pool::Slab;
using pool::SlabList;
using pool::tCache;
using pool::ThreadCache;
using pool::Unpoison;
static_assert(kPoolSlabSize % kPoolWideAlign == 0 && (kPoolSlabSize & (kPoolSlabSize - 1)) == 0);
static_assert(kSlabHead + kPoolMaxBlock <= kPoolSlabSize);

// The current slab of a thread that has none yet: no free blocks, no room.
constinit Slab gNoSlab{};

// A thread's cache before its first block, and (ended) gEnded's.
constexpr ThreadCache NewCache(bool ended) {
  return {.current = &gNoSlab,
          .bump = nullptr,
          .bumpEnd = nullptr,
          .elsewhere = {},
          .partial = {nullptr, nullptr, 0},
          .full = {nullptr, nullptr, 0},
          .empty = {nullptr, nullptr, 0},
          .flushRegistered = ended,
          .ended = ended};
}
// The owner of the slabs that a thread takes after it has handed its holdings on (a destructor
// of another thread-local object making values): no thread, so whatever is freed in them goes to
// the freeing thread's blocks from elsewhere.
constinit ThreadCache gEnded = NewCache(true);

// A thread keeps this many empty slabs for itself; more go to the shared stock, so a thread
// that frees what others read does not hoard them.
constexpr std::size_t kKeptEmpty = 16;

// The link of a free (poisoned) block of another slab, read and written with the block
// poisoned around it.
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
  Slab* emptyStock = nullptr;  // empty slabs no thread owns, linked through next
  std::atomic<FreeBlock*> orphans[kLists];
};

Registry& TheRegistry() {
  static Registry* const registry = new Registry();
  return *registry;
}

void Append(SlabList& list, Slab* s) noexcept {
  s->next = nullptr;
  s->prev = list.last;
  if (list.last != nullptr) {
    list.last->next = s;
  } else {
    list.first = s;
  }
  list.last = s;
  ++list.count;
}

void Remove(SlabList& list, Slab* s) noexcept {
  (s->prev != nullptr ? s->prev->next : list.first) = s->next;
  (s->next != nullptr ? s->next->prev : list.last) = s->prev;
  s->prev = s->next = nullptr;
  --list.count;
}

SlabList& ListOf(ThreadCache& cache, Slab* s) noexcept {
  switch (s->state) {
    case pool::kPartial:
      return cache.partial;
    case pool::kFull:
      return cache.full;
    default:
      return cache.empty;
  }
}

// All of the slab's blocks are free again: new ones are cut from its beginning.
void Reset(Slab* s) noexcept {
  for (std::uint16_t& head : s->free) head = 0;
  s->bump = reinterpret_cast<char*>(s) + kSlabHead;
  s->cut = 0;
}

// Gives an empty slab to the shared stock; the registry's lock is held.
void ToStock(Registry& reg, Slab* s) noexcept {
  Reset(s);
  s->state = pool::kEmpty;
  s->owner.store(nullptr, std::memory_order_relaxed);
  s->next = reg.emptyStock;
  reg.emptyStock = s;
}

// Asks take for a block from the list of blocks that only narrow requests can use, when the
// request is one, and then from the list of the size class.
template <class Take>
inline void* NarrowFirst(bool narrow, std::size_t cls, Take take) {
  if (narrow) {
    if (void* p = take(cls + kClasses)) return p;
  }
  return take(cls);
}

void Push(std::atomic<FreeBlock*>& list, FreeBlock* head, FreeBlock* tail) noexcept {
  FreeBlock* expected = list.load(std::memory_order_relaxed);
  do {
    SetNext(tail, expected);
  } while (!list.compare_exchange_weak(expected, head, std::memory_order_release,
                                       std::memory_order_relaxed));
}

// Hands what the ending thread holds to the registry.
struct ThreadExitFlush {
  ThreadExitFlush() = default;
  ThreadExitFlush(const ThreadExitFlush&) = delete;
  ThreadExitFlush& operator=(const ThreadExitFlush&) = delete;
  ~ThreadExitFlush() {
    ThreadCache& cache = tCache;
    Registry& reg = TheRegistry();
    for (std::size_t list = 0; list < kLists; ++list) {
      FreeBlock* head = cache.elsewhere[list];
      if (head == nullptr) continue;
      FreeBlock* tail = head;
      while (FreeBlock* next = NextOf(tail)) tail = next;
      Push(reg.orphans[list], head, tail);
      cache.elsewhere[list] = nullptr;
    }
    if (cache.current != &gNoSlab) {
      cache.current->bump = cache.bump;
      cache.current->state = pool::kPartial;
      Append(cache.partial, cache.current);
    }
    cache.current = &gNoSlab;
    cache.bump = cache.bumpEnd = nullptr;
    cache.ended = true;
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (SlabList* list : {&cache.partial, &cache.full, &cache.empty}) {
      while (Slab* s = list->first) {
        Remove(*list, s);
        if (s->live == 0) {
          ToStock(reg, s);
        } else {
          s->state = pool::kNoOwner;
          // What this thread wrote in the slab is seen by the one that takes it over.
          s->owner.store(nullptr, std::memory_order_release);
        }
      }
    }
  }
};

// Makes the orphan list `list` this thread's list of blocks from elsewhere and returns its
// first block, or null.
inline void* AdoptOrphans(Registry& reg, ThreadCache& cache, std::size_t list,
                          std::size_t bytes) noexcept {
  if (reg.orphans[list].load(std::memory_order_relaxed) == nullptr) return nullptr;
  // Taking the whole list at once needs no protection against reuse of a head.
  FreeBlock* head = reg.orphans[list].exchange(nullptr, std::memory_order_acquire);
  if (head == nullptr) return nullptr;
  cache.elsewhere[list] = NextOf(head);
  Unpoison(head, bytes);
  return head;
}

inline void* PopElsewhere(ThreadCache& cache, std::size_t list, std::size_t bytes) noexcept {
  FreeBlock* block = cache.elsewhere[list];
  if (block == nullptr) return nullptr;
  Unpoison(block, bytes);
  cache.elsewhere[list] = block->next;
  return block;
}

void MakeCurrent(ThreadCache& cache, Slab* s) noexcept {
  s->state = pool::kCurrent;
  cache.current = s;
  cache.bump = s->bump;
  cache.bumpEnd = reinterpret_cast<char*>(s) + kPoolSlabSize;
}

bool CanServe(const Slab* s, std::size_t cls, std::size_t bytes, bool narrow) noexcept {
  if (s->free[cls] != 0 || (narrow && s->free[cls + kClasses] != 0)) return true;
  const char* end = reinterpret_cast<const char*>(s) + kPoolSlabSize;
  return static_cast<std::size_t>(end - s->bump) >= bytes + kPoolWideAlign;
}

// A slab for the current one to give way to: one of this thread's empty ones, one of its
// partial ones that can serve the request, one from the shared stock or a new one.
Slab* NextSlab(ThreadCache& cache, std::size_t cls, std::size_t bytes, bool narrow) {
  // The slab emptied last was, in a tree freed from its end, the one that held its beginning.
  if (Slab* s = cache.empty.last) {
    Remove(cache.empty, s);
    return s;
  }
  // A few tries: a partial slab that cannot serve this class waits for a request it can.
  for (int tries = 0; tries < 3 && cache.partial.first != nullptr; ++tries) {
    Slab* s = cache.partial.first;
    Remove(cache.partial, s);
    if (CanServe(s, cls, bytes, narrow)) return s;
    Append(cache.partial, s);
  }
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  Slab* s = reg.emptyStock;
  if (s != nullptr) {
    reg.emptyStock = s->next;
    s->next = nullptr;
  } else {
    reg.slabs.push_back(nullptr);  // room first, so a failure below leaves nothing behind
    void* memory;
    try {
      memory = ::operator new (kPoolSlabSize, std::align_val_t{kPoolSlabSize});
    } catch (...) {
      reg.slabs.pop_back();
      throw;
    }
    reg.slabs.back() = memory;
    s = ::new (memory) Slab();
    Poison(static_cast<char*>(memory) + kSlabHead, kPoolSlabSize - kSlabHead);
    Reset(s);
  }
  s->owner.store(cache.ended ? &gEnded : &cache, std::memory_order_relaxed);
  return s;
}

// The thread's holdings go to the registry when it ends.
void EnsureFlush(ThreadCache& cache) {
  if (cache.flushRegistered) return;
  static thread_local ThreadExitFlush flush;
  (void)flush;
  cache.flushRegistered = true;
}

}  // namespace

constinit thread_local pool::ThreadCache pool::tCache = NewCache(false);

void* pool::AllocateRest(std::size_t size, bool narrowRequest) {
  if (size > kPoolMaxBlock) return ::operator new(size);
  const std::size_t cls = ClassOf(size);
  const std::size_t bytes = (cls + 1) * kPoolGranule;
  ThreadCache& cache = tCache;
  const bool narrow = narrowRequest && bytes % kPoolWideAlign == 0;
  if (void* p = NarrowFirst(narrow, cls,
                            [&](std::size_t list) { return PopElsewhere(cache, list, bytes); })) {
    return p;
  }
  EnsureFlush(cache);
  Registry& reg = TheRegistry();
  if (void* p = NarrowFirst(
          narrow, cls, [&](std::size_t list) { return AdoptOrphans(reg, cache, list, bytes); })) {
    return p;
  }
  // The current slab gives way.
  Slab* const old = cache.current;
  Slab* const next = NextSlab(cache, cls, bytes, narrow);
  if (old != &gNoSlab) {
    old->bump = cache.bump;
    const bool room = static_cast<std::size_t>(cache.bumpEnd - cache.bump) >= kPoolGranule;
    if (old->live < old->cut || room) {
      old->state = kPartial;
      Append(cache.partial, old);
    } else {
      old->state = kFull;
      Append(cache.full, old);
    }
  }
  MakeCurrent(cache, next);
  if (void* p =
          NarrowFirst(narrow, cls, [&](std::size_t list) { return PopFree(cache, list, bytes); })) {
    return p;
  }
  if (void* p = Cut(cache, bytes, !narrow && bytes % kPoolWideAlign == 0)) return p;
  // Not reached: a slab from the partial list was checked, and the others are empty.
  return AllocateRest(size, narrowRequest);
}

void pool::SlabChanged(ThreadCache& cache, Slab* s) noexcept {
  if (s == cache.current) {
    if (s->live == 0) {
      Reset(s);
      cache.bump = s->bump;
    }
    return;
  }
  SlabList& from = ListOf(cache, s);
  if (s->live != 0) {  // a full slab has a free block again
    Remove(from, s);
    s->state = kPartial;
    Append(cache.partial, s);
    return;
  }
  Remove(from, s);
  if (cache.empty.count < kKeptEmpty && !cache.ended) {
    Reset(s);
    s->state = kEmpty;
    Append(cache.empty, s);
    return;
  }
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  ToStock(reg, s);
}

void pool::ReleaseElsewhere(void* p, std::size_t list, std::size_t bytes) noexcept {
  ThreadCache& cache = tCache;
  Slab* const s = SlabOf(p);
  auto* block = static_cast<FreeBlock*>(p);
  ThreadCache* expected = nullptr;
  if (!cache.ended) EnsureFlush(cache);
  if (!cache.ended && s->owner.load(std::memory_order_relaxed) == nullptr &&
      s->owner.compare_exchange_strong(expected, &cache, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
    // A slab whose thread has ended: this thread takes it over, with this block free in it.
    s->state = kPartial;
    Append(cache.partial, s);
    PoolRelease(p, bytes);
    return;
  }
  if (cache.ended) {
    block->next = nullptr;
    Poison(block, bytes);
    Push(TheRegistry().orphans[list], block, block);
    return;
  }
  block->next = cache.elsewhere[list];
  cache.elsewhere[list] = block;
  Poison(block, bytes);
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

static_assert(sizeof(TvxJSONobject) <= vxjson::kPoolMaxBlock, "objects should come from the pool");
static_assert(sizeof(TvxBalNode) <= vxjson::kPoolMaxBlock);
