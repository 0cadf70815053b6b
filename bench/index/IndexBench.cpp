// The object name index against std::map, for look-ups and for filling, at object sizes from
// a handful of members to very large objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/uVxJSON.h"

namespace {

// Member names as services use them, in an order unrelated to their sort order.
std::vector<WideString> Names(int n) {
  std::vector<WideString> names;
  names.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string s = "name_" + std::to_string(i);
    names.emplace_back(s.begin(), s.end());
  }
  std::mt19937 rng(42);
  std::shuffle(names.begin(), names.end(), rng);
  return names;
}

// Look-ups in an order different from the insertion order.
std::vector<WideString> Probes(const std::vector<WideString>& names) {
  std::vector<WideString> probes = names;
  std::mt19937 rng(7);
  std::shuffle(probes.begin(), probes.end(), rng);
  return probes;
}

void BM_TreeLookup(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  const auto probes = Probes(names);
  TvxBalTree tree;
  for (std::size_t i = 0; i < names.size(); ++i) tree.Insert(names[i], static_cast<int32_t>(i));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.IndexOf(probes[i]));
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MapLookup(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  const auto probes = Probes(names);
  std::map<std::u16string, int> map;
  for (std::size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i));
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(probes[i]);
    benchmark::DoNotOptimize(it == map.end() ? -1 : it->second);
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Filling an empty index with every name, as the reader does for each object.
void BM_TreeInsert(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TvxBalTree tree;
    for (std::size_t i = 0; i < names.size(); ++i) tree.Insert(names[i], static_cast<int32_t>(i));
    benchmark::DoNotOptimize(tree.Root());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapInsert(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::map<std::u16string, int> map;
    for (std::size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_TreeLookup)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapLookup)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_TreeInsert)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapInsert)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace
