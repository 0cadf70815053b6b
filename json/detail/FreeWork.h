#pragma once
// Freeing a tree without recursion: a value that could free more than one level below it is
// not deleted at once but emptied onto a work list first, so the depth of a document never
// reaches the call stack. Leaves are deleted straight away, so flat containers need no list,
// and the library's own leaf classes and pairs without a virtual call each.
#include <vector>

#include "json/uVxJSON.h"

struct TvxJSONFreeWork {
  TvxJSONFreeWork() = default;
  TvxJSONFreeWork(const TvxJSONFreeWork&) = delete;
  TvxJSONFreeWork& operator=(const TvxJSONFreeWork&) = delete;
  ~TvxJSONFreeWork() { Drain(); }

  // Takes ownership of v (may be null).
  void Take(TvxJSONbase* v) noexcept;
  // Frees everything taken so far.
  void Drain() noexcept;

  // The elements of c, last position first; c is left empty.
  static void FreeElements(TvxJSONcustomlist& c) noexcept;

 private:
  std::vector<TvxJSONbase*> fPending;
};
