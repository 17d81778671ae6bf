// The index model's hot paths, each beside a peer of the same shape on standard containers:
// Encode and Decode of a three-segment index against joining and splitting std::strings;
// IsStrongerThan and GetMissingIndexesIn of two sets of 119 indexes (the most keys a file
// can hold) against the same nested search over std::string keys.
//
// Counter "allocs": heap allocations (every malloc, operator new included) per iteration,
// counted by this program's own malloc. BM_DecodeAllocations also counts the blocks of the
// process-wide block storage (short texts) that one Decode takes, by decoding into fresh
// indexes that stay alive.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/BlockStorage.h"
#include "foundation/VSharedObject.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"

extern "C" void* __libc_malloc(std::size_t size);

namespace {
std::atomic<long> g_allocations{0};
}

extern "C" void* malloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

constexpr const char* kThreeSegments = "-CLIENT_CODE[2]{10}*,INVOICE_DATE,AMOUNT{8}%%DM";

void CountAllocations(benchmark::State& state, long before) {
  const long allocations = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations),
                                                benchmark::Counter::kAvgIterations);
}

void BM_IndexDecode(benchmark::State& state) {
  const Chaine text(kThreeSegments);
  VIxIndex index;
  const long before = g_allocations.load();
  for (auto _ : state) {
    index.Decode(text);
    benchmark::DoNotOptimize(index);
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_IndexDecode);

// Heap allocations and storage blocks per Decode of the three-segment text into a fresh index.
void BM_DecodeAllocations(benchmark::State& state) {
  static VSharedObject<BlockStorage> storage("BlockStorage V2");
  const Chaine text(kThreeSegments);
  constexpr int kIndexes = 1000;
  double heap = 0;
  double blocks = 0;
  for (auto _ : state) {
    std::vector<VIxIndex> indexes(kIndexes);
    const long heapBefore = g_allocations.load();
    const std::uint32_t blocksBefore = storage.Get() != nullptr ? storage.Get()->BlocksInUse() : 0;
    for (VIxIndex& index : indexes) index.Decode(text);
    heap = static_cast<double>(g_allocations.load() - heapBefore) / kIndexes;
    if (storage.Get() != nullptr)
      blocks = static_cast<double>(storage.Get()->BlocksInUse() - blocksBefore) / kIndexes;
  }
  state.counters["heap_allocs_per_decode"] = heap;
  state.counters["blocks_per_decode"] = blocks;
}
BENCHMARK(BM_DecodeAllocations)->Iterations(20);

void BM_PeerSplitStdString(benchmark::State& state) {
  const std::string text(kThreeSegments);
  std::vector<std::string> pieces;
  const long before = g_allocations.load();
  for (auto _ : state) {
    pieces.clear();
    const std::size_t marker = text.find("%%");
    const std::string list = text.substr(0, marker);
    std::size_t start = 0;
    for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
      pieces.push_back(list.substr(start, comma - start));
    pieces.push_back(list.substr(start));
    benchmark::DoNotOptimize(pieces);
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_PeerSplitStdString);

void BM_IndexEncode(benchmark::State& state) {
  VIxIndex index;
  index.Decode(Chaine(kThreeSegments));
  const long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(index.Encode());
  CountAllocations(state, before);
}
BENCHMARK(BM_IndexEncode);

void BM_PeerJoinStdString(benchmark::State& state) {
  const std::vector<std::string> pieces = {"-CLIENT_CODE[2]{10}*", "INVOICE_DATE", "AMOUNT{8}"};
  const long before = g_allocations.load();
  for (auto _ : state) {
    std::string text = pieces[0];
    for (std::size_t i = 1; i < pieces.size(); ++i) (text += ',') += pieces[i];
    text += "%%DM";
    benchmark::DoNotOptimize(text);
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_PeerJoinStdString);

constexpr int kFileKeys = 119;

// 119 two-segment indexes; `shift` renames the last ones so that a few are missing.
VIxIndexSet FileSet(int shift) {
  VIxIndexSet set;
  for (int i = 0; i < kFileKeys; ++i) {
    VIxIndex index(false, true);
    const int n = i + (i >= kFileKeys - 4 ? shift : 0);
    index.Add(VIxSegment(Chaine::Format("VARIABLE_%03d", n), 0, 0, false, false));
    index.Add(VIxSegment(Chaine("DATE"), 0, 0, true, false));
    set.Add(index);
  }
  return set;
}

std::vector<std::string> PeerKeys(int shift) {
  std::vector<std::string> keys;
  for (int i = 0; i < kFileKeys; ++i) {
    const int n = i + (i >= kFileKeys - 4 ? shift : 0);
    keys.push_back("VARIABLE_" + std::to_string(1000 + n).substr(1) + ",-DATE");
  }
  return keys;
}

void BM_SetIsStrongerThan(benchmark::State& state) {
  const VIxIndexSet mine = FileSet(0);
  const VIxIndexSet other = FileSet(0);
  for (auto _ : state) benchmark::DoNotOptimize(mine.IsStrongerThan(other));
}
BENCHMARK(BM_SetIsStrongerThan);

void BM_SetGetMissingIndexesIn(benchmark::State& state) {
  const VIxIndexSet mine = FileSet(0);
  const VIxIndexSet other = FileSet(1000);
  for (auto _ : state) benchmark::DoNotOptimize(mine.GetMissingIndexesIn(other));
}
BENCHMARK(BM_SetGetMissingIndexesIn);

// The same nested search as the set comparison, over std::string keys compared whole.
void BM_PeerNestedSearchStdString(benchmark::State& state) {
  const std::vector<std::string> mine = PeerKeys(0);
  const std::vector<std::string> other = PeerKeys(0);
  for (auto _ : state) {
    bool all = true;
    for (const std::string& wanted : other) {
      bool found = false;
      for (const std::string& key : mine) {
        if (key == wanted) {
          found = true;
          break;
        }
      }
      all = all && found;
    }
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_PeerNestedSearchStdString);

}  // namespace
