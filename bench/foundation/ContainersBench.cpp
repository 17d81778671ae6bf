// Containers against their standard peers, measured in the same run. Each figure of interest
// is the ratio of a pair: PTableau/Append : Deque/Append, PTableau/Iterate : Vector/Iterate,
// and for each lookup pattern FSortedMap/<pattern> : StdMap/<pattern> and StdMapChaine/<pattern>
// (bench/foundation/container_ratios.py computes them).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"
#include "foundation/PTableau.h"

namespace {

constexpr int kAppends = 1000000;
constexpr int kKeys = 10000;

// The allocator keeps freed memory instead of giving it back to the system between
// iterations, whichever benchmark ran before: otherwise page faults, whose count depends on
// the allocator's adaptive thresholds and so on the order of the runs, dominate the appends.
const bool kAllocatorSteady = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  return true;
}();

void PTableauAppend(benchmark::State& state) {
  for (auto _ : state) {
    PTableau<int> array;
    for (int i = 0; i < kAppends; ++i) array.Add(i);
    benchmark::DoNotOptimize(array.Count());
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(PTableauAppend)->Name("PTableau/Append")->Unit(benchmark::kMillisecond);

void DequeAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::deque<int> deque;
    for (int i = 0; i < kAppends; ++i) deque.push_back(i);
    benchmark::DoNotOptimize(deque.size());
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(DequeAppend)->Name("Deque/Append")->Unit(benchmark::kMillisecond);

template <class Container>
void Iterate(benchmark::State& state, const Container& container) {
  for (auto _ : state) {
    long long sum = 0;
    for (const int& value : container) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PTableauIterate(benchmark::State& state) {
  PTableau<int> array;
  for (int i = 0; i < state.range(0); ++i) array.Add(i);
  Iterate(state, array);
}
BENCHMARK(PTableauIterate)
    ->Name("PTableau/Iterate")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(kAppends)
    ->Unit(benchmark::kMicrosecond);

void VectorIterate(benchmark::State& state) {
  std::vector<int> vector;
  for (int i = 0; i < state.range(0); ++i) vector.push_back(i);
  Iterate(state, vector);
}
BENCHMARK(VectorIterate)
    ->Name("Vector/Iterate")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(kAppends)
    ->Unit(benchmark::kMicrosecond);

// kKeys distinct names of 6 to 14 letters and digits, in random order.
std::vector<std::string> RandomNames() {
  std::mt19937 random(42);
  std::map<std::string, int> distinct;
  std::vector<std::string> names;
  while (names.size() < kKeys) {
    std::string name(6 + random() % 9, ' ');
    for (char& c : name) c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"[random() % 37];
    if (distinct.emplace(name, 0).second) names.push_back(name);
  }
  return names;
}

// The keys looked up, by pattern: a random existing key, the next key in order after the
// previous lookup, or the same key again.
enum class Pattern { kRandom, kNeighbour, kRepeated };

std::vector<std::string> Lookups(Pattern pattern) {
  std::vector<std::string> names = RandomNames();
  if (pattern == Pattern::kNeighbour) {
    std::map<std::string, int> sorted;
    for (const std::string& name : names) sorted.emplace(name, 0);
    names.clear();
    for (const auto& entry : sorted) names.push_back(entry.first);
  } else if (pattern == Pattern::kRepeated) {
    names.assign(names.size(), names[names.size() / 3]);
  }
  return names;
}

void SortedMapLookup(benchmark::State& state, Pattern pattern) {
  FSortedMap<Chaine, int> map;
  for (const std::string& name : RandomNames()) map[name.c_str()] = 1;
  std::vector<Chaine> keys;
  for (const std::string& name : Lookups(pattern)) keys.emplace_back(name.c_str());
  for (auto _ : state) {
    int found = 0;
    for (const Chaine& key : keys) found += *map.Lookup(key);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK_CAPTURE(SortedMapLookup, Random, Pattern::kRandom)
    ->Name("FSortedMap/Random")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SortedMapLookup, Neighbour, Pattern::kNeighbour)
    ->Name("FSortedMap/Neighbour")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SortedMapLookup, Repeated, Pattern::kRepeated)
    ->Name("FSortedMap/Repeated")
    ->Unit(benchmark::kMicrosecond);

void StdMapLookup(benchmark::State& state, Pattern pattern) {
  std::map<std::string, int> map;
  for (const std::string& name : RandomNames()) map[name] = 1;
  const std::vector<std::string> keys = Lookups(pattern);
  for (auto _ : state) {
    int found = 0;
    for (const std::string& key : keys) found += map.find(key)->second;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK_CAPTURE(StdMapLookup, Random, Pattern::kRandom)->Name("StdMap/Random")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StdMapLookup, Neighbour, Pattern::kNeighbour)
    ->Name("StdMap/Neighbour")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StdMapLookup, Repeated, Pattern::kRepeated)
    ->Name("StdMap/Repeated")
    ->Unit(benchmark::kMicrosecond);

// std::map with the same Chaine keys: the text is one indirection away from the tree's node,
// as it is from a sorted map's element.
void StdMapChaineLookup(benchmark::State& state, Pattern pattern) {
  std::map<Chaine, int> map;
  for (const std::string& name : RandomNames()) map[name.c_str()] = 1;
  std::vector<Chaine> keys;
  for (const std::string& name : Lookups(pattern)) keys.emplace_back(name.c_str());
  for (auto _ : state) {
    int found = 0;
    for (const Chaine& key : keys) found += map.find(key)->second;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK_CAPTURE(StdMapChaineLookup, Random, Pattern::kRandom)
    ->Name("StdMapChaine/Random")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StdMapChaineLookup, Neighbour, Pattern::kNeighbour)
    ->Name("StdMapChaine/Neighbour")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StdMapChaineLookup, Repeated, Pattern::kRepeated)
    ->Name("StdMapChaine/Repeated")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
