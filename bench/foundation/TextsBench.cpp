// Texts and their block storage against their peers, measured in the same run. The figures
// of interest are the ratios of pairs (bench/foundation/text_ratios.py):
//   Chaine/CopyDestroy      : Atomic/IncrementDecrement   (goal <= 1.2)
//   Chaine/Copy20           : StdString/Copy20            (goal <= 0.35)
//   Blocks/Batch1000        : Malloc/Batch1000            (goal <= 1.0)
//   Blocks/Pair             : Malloc/Pair                 (goal <= 2.0)
//   Blocks/Pair/threads:4   : Malloc/Pair/threads:4       (reported: one lock for the process)

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/BlockStorage.h"
#include "foundation/Chaine.h"

namespace {

constexpr int kBatch = 1000;
constexpr std::size_t kBlockBytes = BlockStorage::kPayloadBytes + sizeof(TextBufferHeader);
const char kTwentyBytes[] = "ABCDEFGHIJKLMNOPQRST";

void ChaineCopyDestroy(benchmark::State& state) {
  const Chaine source("a short text");
  for (auto _ : state) {
    Chaine copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(ChaineCopyDestroy)->Name("Chaine/CopyDestroy");

// What a copy and a destruction must at least do: one atomic increment and one decrement
// whose result is tested.
void AtomicIncrementDecrement(benchmark::State& state) {
  std::atomic<std::int32_t> count{1};
  for (auto _ : state) {
    count.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(count);
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) std::abort();
  }
}
BENCHMARK(AtomicIncrementDecrement)->Name("Atomic/IncrementDecrement");

void ChaineCopy20(benchmark::State& state) {
  const Chaine source(kTwentyBytes);
  for (auto _ : state) {
    Chaine copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(ChaineCopy20)->Name("Chaine/Copy20");

void StdStringCopy20(benchmark::State& state) {
  const std::string source(kTwentyBytes);
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(StdStringCopy20)->Name("StdString/Copy20");

void BlocksBatch(benchmark::State& state) {
  BlockStorage& storage = *TextBuffer::ProcessStorage();
  std::vector<TextBufferHeader*> blocks(kBatch);
  for (auto _ : state) {
    for (auto& block : blocks) block = storage.Allocate();
    benchmark::DoNotOptimize(blocks.data());
    for (auto* block : blocks) storage.Release(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BlocksBatch)->Name("Blocks/Batch1000");

void MallocBatch(benchmark::State& state) {
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (auto& block : blocks) block = std::malloc(kBlockBytes);
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MallocBatch)->Name("Malloc/Batch1000");

void BlocksPair(benchmark::State& state) {
  BlockStorage& storage = *TextBuffer::ProcessStorage();
  for (auto _ : state) {
    TextBufferHeader* block = storage.Allocate();
    benchmark::DoNotOptimize(block);
    storage.Release(block);
  }
}
BENCHMARK(BlocksPair)->Name("Blocks/Pair");
BENCHMARK(BlocksPair)->Name("Blocks/Pair")->Threads(4)->UseRealTime();

void MallocPair(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(kBlockBytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(MallocPair)->Name("Malloc/Pair");
BENCHMARK(MallocPair)->Name("Malloc/Pair")->Threads(4)->UseRealTime();

}  // namespace
