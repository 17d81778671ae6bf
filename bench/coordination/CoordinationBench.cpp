// The coordination files' costs, each beside a peer in the same run, on the file system of
// TMPDIR (else /tmp):
// - Lock then Unlock of a free lock against the same sequence of platform calls made bare
//   (open, names, write, close, delete), and against a bare create-write-unlink cycle of POSIX
//   calls without any exclusion, and the two name lookups alone;
// - IsLockedByAnyone on a free lock (a whole take and release);
// - IsValid and GetOldestIndex over stamp files of 10 to 10000 lines, against reading the same
//   values as time stamps in a plain loop (the floor of any walk);
// - VIxDicoLock::GetLockInfos over dictionaries of 1, 50 and 500 tables, against as many bare
//   Lock and Unlock cycles.
// bench/coordination/coordination_ratios.py turns a JSON run into the ratios and slopes.

#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/LockFileSteps.h"
#include "coordination/VIxDicoLock.h"
#include "coordination/VIxIndexStamp.h"
#include "coordination/VIxLock.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "tests/support/LockHolderNames.h"

namespace {

// The sizes of the cost curves: stamp lines from 10 to 10000, tables from 1 to 500.
void StampLineCounts(benchmark::internal::Benchmark* benchmark) {
  for (int lines : {10, 30, 100, 300, 1000, 3000, 10000}) benchmark->Arg(lines);
  benchmark->Complexity(benchmark::oN);
}
void TableCounts(benchmark::internal::Benchmark* benchmark) {
  for (int tables : {1, 10, 50, 100, 250, 500}) benchmark->Arg(tables);
  benchmark->Complexity(benchmark::oN);
}

// A folder of this run's own under TMPDIR, removed at exit.
const std::string& BenchFolder() {
  static const struct Folder {
    std::string path;
    Folder() {
      const char* base = std::getenv("TMPDIR");
      path = std::string(base != nullptr ? base : "/tmp") + "/coordination-bench-" + std::to_string(getpid());
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

std::string BenchFile(const std::string& name) { return BenchFolder() + "/" + name; }

// --- The lock cycle ------------------------------------------------------------------------

void BM_LockUnlock(benchmark::State& state) {
  VIxLock lock(BenchFile("CLIENT.BTR").c_str());
  for (auto _ : state) {
    if (!lock.Lock()) {
      state.SkipWithError("Lock failed");
      break;
    }
    lock.Unlock();
  }
}
BENCHMARK(BM_LockUnlock);

// What Lock and Unlock call, in the same order, without the object around them.
void BM_LockUnlockBareCalls(benchmark::State& state) {
  const std::string path = BenchFile("BARE.ilk");
  for (auto _ : state) {
    HANDLE file = TakeLockFile(path, state);
    if (file == INVALID_HANDLE_VALUE) break;
    WriteAndRelease(file, path, LockHolderNames::OfThisProcess().LockFileText());
  }
}
BENCHMARK(BM_LockUnlockBareCalls);

// Create or truncate, write the names, close, unlink: no exclusion at all.
void BM_CreateWriteUnlink(benchmark::State& state) {
  const std::string path = BenchFile("UNLOCKED.ilk");
  const char names[] = "MACHINE=PC07\r\nUSER=martin\r\n";
  for (auto _ : state) {
    if (!CreateWithText(path, names, state)) break;
    unlink(path.c_str());
  }
}
BENCHMARK(BM_CreateWriteUnlink);

// The two name lookups of every Lock, which no cycle without names pays.
void BM_NameLookups(benchmark::State& state) {
  for (auto _ : state) {
    LockHolderNames names = LockHolderNames::OfThisProcess();
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_NameLookups);

void BM_IsLockedByAnyoneFree(benchmark::State& state) {
  VIxLock lock(BenchFile("PROBED.BTR").c_str());
  for (auto _ : state) benchmark::DoNotOptimize(lock.IsLockedByAnyone());
}
BENCHMARK(BM_IsLockedByAnyoneFree);

// --- The stamp file ------------------------------------------------------------------------

constexpr int kIndexesInFile = 16;

std::string StampValue(int daysAgo) {
  VTimeStamp at;
  at.Set(VTimeStamp::eNow);
  at.AddCount(-daysAgo, VTimeStamp::eDay);
  return static_cast<const char*>(at.FormatIso8601(VTimeZone(VTimeZone::kUtcId)));
}

std::string LineName(int line) { return "CODE" + std::to_string(line) + ",-DATE%%DM"; }

// A stamp file of `lines` lines, one stamp a day older than the one before, so that the last
// of the file's indexes is the oldest; the data file's path.
std::string WriteStampFile(int lines) {
  const std::string dataFile = BenchFile("STAMPS" + std::to_string(lines) + ".BTR");
  std::string text = "[Stamp]\r\n";
  for (int line = 0; line < lines; ++line) text += LineName(line) + "=" + StampValue(line % 3650) + "\r\n";
  FILE* file = std::fopen(BenchFile("STAMPS" + std::to_string(lines) + ".ist").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return dataFile;
}

// The data file's indexes: every lines / kIndexesInFile-th line's.
VIxIndexSet FileIndexes(int lines) {
  VIxIndexSet indexes;
  for (int i = 0; i < kIndexesInFile; ++i) {
    VIxIndex index(false, false);
    index.Decode(LineName(i * lines / kIndexesInFile).c_str());
    indexes.Add(index);
  }
  return indexes;
}

void BM_StampIsValid(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  VIxIndexStamp stamp(WriteStampFile(lines).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(stamp.IsValid());
  state.SetComplexityN(lines);
}
BENCHMARK(BM_StampIsValid)->Apply(StampLineCounts);

void BM_StampGetOldestIndex(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  VIxIndexStamp stamp(WriteStampFile(lines).c_str());
  const VIxIndexSet indexes = FileIndexes(lines);
  VIxIndex oldest;
  for (auto _ : state) benchmark::DoNotOptimize(stamp.GetOldestIndex(oldest, indexes));
  state.SetComplexityN(lines);
}
BENCHMARK(BM_StampGetOldestIndex)->Apply(StampLineCounts);

// The floor of any walk over the stamps: the same values read as time stamps from a vector.
void BM_ParseStampValues(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::vector<std::string> values;
  for (int line = 0; line < lines; ++line) values.push_back(StampValue(line % 3650));
  const VTimeZone utc(VTimeZone::kUtcId);
  for (auto _ : state) {
    for (const std::string& value : values) {
      VTimeStamp stamp;
      benchmark::DoNotOptimize(stamp.ParseIso8601(value.c_str(), utc));
    }
  }
  state.SetComplexityN(lines);
}
BENCHMARK(BM_ParseStampValues)->Apply(StampLineCounts);

// --- The folder overview -------------------------------------------------------------------

// A dossier of `tables` tables, open.
DDicoHandler& Dossier(int tables) {
  static std::vector<std::unique_ptr<DDicoHandler>> handlers;
  const std::string folder = BenchFile("dossier" + std::to_string(tables));
  std::filesystem::create_directories(folder);
  DDicoBuilder builder;
  for (int table = 0; table < tables; ++table) {
    const std::string name = "T" + std::to_string(table);
    builder.AddTable(name.c_str(), (name + ".DAT").c_str(), 10);
  }
  builder.Save(folder.c_str());
  handlers.push_back(std::make_unique<DDicoHandler>());
  handlers.back()->Open(folder.c_str());
  return *handlers.back();
}

void BM_GetLockInfos(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  const VIxDicoLock overview(&Dossier(tables));
  for (auto _ : state) {
    if (overview.GetLockInfos().Count() != 0) {
      state.SkipWithError("a lock is held");
      break;
    }
  }
  state.SetComplexityN(tables);
}
BENCHMARK(BM_GetLockInfos)->Apply(TableCounts);

// As many bare Lock and Unlock cycles on one object as the dictionary has tables.
void BM_LockUnlockCycles(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  VIxLock lock(BenchFile("CYCLES.BTR").c_str());
  for (auto _ : state) {
    for (int table = 0; table < tables; ++table) {
      lock.Lock();
      lock.Unlock();
    }
  }
  state.SetComplexityN(tables);
}
BENCHMARK(BM_LockUnlockCycles)->Apply(TableCounts);

}  // namespace
