// The storage engine against plain SQLite on the same data, in the same run, with the same
// journal (WAL) and synchronous (FULL) settings and SQLite's default page cache.
//
//   btrieve_bench [--btrv_records=N] [Google Benchmark flags]
//
// N records of 100 bytes (default 100000): a 4-byte integer id at offset 0, a 20-byte text
// at offset 4, filler after. Each benchmark reports its peer's time in the same iterations
// and the ratio as counters:
// - CreateIndex: Create Index on the 20-byte text (duplicates allowed) against SQLite's
//   CREATE INDEX on substr() of the same bytes (goal: ratio_sqlite <= 1.1) and against
//   std::sort of the extracted keys (goal: ratio_sort <= 6); the median_ ratios compare the
//   median iterations.
// - Insert: N records in one transaction against a prepared-statement insert loop (goal:
//   rate_ratio >= 0.8).
// - InsertCommitted: 500 inserts, each committed (and flushed) on its own, against the same
//   loop without a transaction: the cost of the engine's commits and flushes (goal:
//   rate_ratio >= 0.8).
// - GetEqual: a lookup through a unique integer key against a lookup through an index on an
//   integer column (goal: ratio_sqlite <= 1.2).
// - StallWhileBuilding, StallWhileBuildingFromAnotherProcess: the worst latency of Stat and of
//   Get Equal on another thread, or in another process, while a key is built (goal: under
//   50 ms).
// - DuplicateWalk: Get First then Get Next (and Get Last then Get Previous) through N records
//   that share one key value against the same walk through a unique key (goal: ratio_forward
//   and ratio_backward <= 1.5).
// - OwnedOpen: Open with the owner, Stat and Close of a file with an owner against the same
//   cycle on a file without one, after a first Open with the owner (goal: ratio <= 1.2).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/btrieve/BtrvBenchData.h"
#include "platform/btrieve/btrcall.h"

using namespace btrv_bench;

namespace {

// Each iteration measures the three builds; the engine and SQLite alternate which goes first,
// so that neither always meets the other's checkpoint or a cold page cache.
void CreateIndex(benchmark::State& state) {
  DataSet& data = DataSet::Get();
  Engine engine;
  if (engine.Open(data.enginePath) != 0) state.SkipWithError("open failed");
  sqlite3* db = PlainOpen(data.plainPath);
  double ours = 0, plain = 0, sort = 0;
  std::vector<double> oursTimes, plainTimes, sortTimes;
  bool oursFirst = true;
  auto buildOurs = [&] {
    const auto start = Clock::now();
    if (engine.CreateTextKey() != 0) state.SkipWithError("Create Index failed");
    const double elapsed = Seconds(start);
    ours += elapsed;
    oursTimes.push_back(elapsed);
    state.SetIterationTime(elapsed);
    engine.DropTextKey();
  };
  auto buildPlain = [&] {
    const auto start = Clock::now();
    sqlite3_exec(db, "CREATE INDEX t_text ON t(substr(data, 5, 20))", nullptr, nullptr, nullptr);
    const double elapsed = Seconds(start);
    plain += elapsed;
    plainTimes.push_back(elapsed);
    sqlite3_exec(db, "DROP INDEX t_text", nullptr, nullptr, nullptr);
  };
  for (auto _ : state) {
    Alternately(oursFirst, buildOurs, buildPlain);
    const auto start = Clock::now();
    std::vector<std::pair<std::array<char, kTextLength>, std::uint32_t>> keys(data.records.size());
    for (std::uint32_t i = 0; i < data.records.size(); ++i) {
      std::memcpy(keys[i].first.data(), data.records[i].data() + kTextOffset, kTextLength);
      keys[i].second = i;
    }
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
    sort += Seconds(start);
    sortTimes.push_back(Seconds(start));
  }
  engine.Close();
  sqlite3_close(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["sqlite_ms"] = plain / n * 1e3;
  state.counters["sort_ms"] = sort / n * 1e3;
  state.counters["ratio_sqlite"] = ours / plain;
  state.counters["ratio_sort"] = ours / sort;
  // Medians: less disturbed by other work on the machine than the means.
  state.counters["median_ratio_sqlite"] = Median(oursTimes) / Median(plainTimes);
  state.counters["median_ratio_sort"] = Median(oursTimes) / Median(sortTimes);
}

void Insert(benchmark::State& state) {
  std::vector<std::string> records = DataSet::Get().records;
  const std::string enginePath = Folder() + "/INSERT.DAT";
  const std::string plainPath = Folder() + "/insert.db";
  double ours = 0, plain = 0;
  for (auto _ : state) {
    Engine::Create(enginePath, false);
    Engine engine;
    engine.Open(enginePath);
    const auto start = Clock::now();
    EngineFill(engine, records);
    const double oursNow = Seconds(start);
    ours += oursNow;
    state.SetIterationTime(oursNow);
    engine.Close();
    plain += PlainInsertSeconds(plainPath, records, true);
  }
  state.counters["ours_rate"] = benchmark::Counter(static_cast<double>(records.size()) * state.iterations() / ours);
  state.counters["sqlite_rate"] = benchmark::Counter(static_cast<double>(records.size()) * state.iterations() /
                                                     plain);
  state.counters["rate_ratio"] = plain / ours;
}

// Each insert is its own commit, so both sides flush the WAL once per record; the engine and
// SQLite alternate which goes first.
void InsertCommitted(benchmark::State& state) {
  constexpr std::size_t kInserts = 500;
  std::vector<std::string> records = DataSet::Get().records;
  records.resize(std::min(records.size(), kInserts));
  const std::string enginePath = Folder() + "/COMMITS.DAT";
  const std::string plainPath = Folder() + "/commits.db";
  double ours = 0, plain = 0;
  bool oursFirst = true;
  auto insertOurs = [&] {
    Engine::Create(enginePath, false);
    Engine engine;
    engine.Open(enginePath);
    const auto start = Clock::now();
    for (std::string& record : records) {
      if (engine.Insert(record) != 0) state.SkipWithError("Insert failed");
    }
    const double elapsed = Seconds(start);
    ours += elapsed;
    state.SetIterationTime(elapsed);
    engine.Close();
  };
  auto insertPlain = [&] { plain += PlainInsertSeconds(plainPath, records, false); };
  for (auto _ : state) Alternately(oursFirst, insertOurs, insertPlain);
  const double inserts = static_cast<double>(records.size()) * state.iterations();
  state.counters["ours_rate"] = benchmark::Counter(inserts / ours);
  state.counters["sqlite_rate"] = benchmark::Counter(inserts / plain);
  state.counters["rate_ratio"] = plain / ours;
}

void GetEqual(benchmark::State& state) {
  DataSet& data = DataSet::Get();
  Engine engine;
  engine.Open(data.enginePath);
  sqlite3* db = PlainOpen(data.plainPath);
  sqlite3_stmt* lookup = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM t WHERE k = ?1", -1, &lookup, nullptr);
  constexpr int kLookups = 20000;
  std::mt19937 random(3);
  std::vector<std::uint32_t> ids(kLookups);
  for (auto& id : ids) id = random() % recordCount;
  unsigned char record[kRecordLength];
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (std::uint32_t id : ids) {
      if (engine.GetEqual(id, record) != 0) state.SkipWithError("Get Equal failed");
    }
    const double oursNow = Seconds(start);
    ours += oursNow;
    state.SetIterationTime(oursNow);
    start = Clock::now();
    for (std::uint32_t id : ids) {
      sqlite3_bind_int64(lookup, 1, id);
      if (sqlite3_step(lookup) == SQLITE_ROW) std::memcpy(record, sqlite3_column_blob(lookup, 0), kRecordLength);
      sqlite3_reset(lookup);
    }
    plain += Seconds(start);
    benchmark::DoNotOptimize(record);
  }
  sqlite3_finalize(lookup);
  sqlite3_close(db);
  engine.Close();
  const double lookups = static_cast<double>(kLookups) * state.iterations();
  state.counters["ours_us"] = ours / lookups * 1e6;
  state.counters["sqlite_us"] = plain / lookups * 1e6;
  state.counters["ratio_sqlite"] = ours / plain;
}

void StallWhileBuilding(benchmark::State& state) {
  DataSet& data = DataSet::Get();
  double worstStat = 0, worstGet = 0;
  long probes = 0;
  for (auto _ : state) {
    Engine builder;
    builder.Open(data.enginePath);
    std::atomic<bool> building{true};
    std::thread reader([&] {
      Engine engine;
      engine.Open(data.enginePath);
      unsigned char buffer[1920];
      std::mt19937 random(5);
      while (building.load()) {
        auto start = Clock::now();
        if (engine.Stat(buffer) != 0) break;
        worstStat = std::max(worstStat, Seconds(start));
        start = Clock::now();
        if (engine.GetEqual(random() % recordCount, buffer) != 0) break;
        worstGet = std::max(worstGet, Seconds(start));
        ++probes;
      }
      engine.Close();
    });
    auto start = Clock::now();
    if (builder.CreateTextKey() != 0) state.SkipWithError("Create Index failed");
    state.SetIterationTime(Seconds(start));
    building = false;
    reader.join();
    builder.DropTextKey();
    builder.Close();
  }
  state.counters["worst_stat_ms"] = worstStat * 1e3;
  state.counters["worst_get_ms"] = worstGet * 1e3;
  state.counters["probes"] = static_cast<double>(probes);
}

// The same from another process: the child probes until the parent has built the key, then
// sends its worst latencies (microseconds) through a pipe.
void StallWhileBuildingFromAnotherProcess(benchmark::State& state) {
  DataSet& data = DataSet::Get();
  std::uint64_t worst[2] = {0, 0};
  for (auto _ : state) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) state.SkipWithError("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
      Engine engine;
      engine.Open(data.enginePath);
      unsigned char buffer[1920];
      std::mt19937 random(5);
      std::uint64_t childWorst[2] = {0, 0};
      const char ready = 1;
      if (write(fromChild[1], &ready, 1) != 1) _exit(1);
      fcntl(toChild[0], F_SETFL, O_NONBLOCK);
      char done = 0;
      while (read(toChild[0], &done, 1) != 1) {
        auto start = Clock::now();
        engine.Stat(buffer);
        childWorst[0] = std::max<std::uint64_t>(childWorst[0], static_cast<std::uint64_t>(Seconds(start) * 1e6));
        start = Clock::now();
        engine.GetEqual(random() % recordCount, buffer);
        childWorst[1] = std::max<std::uint64_t>(childWorst[1], static_cast<std::uint64_t>(Seconds(start) * 1e6));
      }
      engine.Close();
      _exit(write(fromChild[1], childWorst, sizeof childWorst) == sizeof childWorst ? 0 : 1);
    }
    char ready = 0;
    if (read(fromChild[0], &ready, 1) != 1) state.SkipWithError("child did not start");
    Engine builder;
    builder.Open(data.enginePath);
    auto start = Clock::now();
    if (builder.CreateTextKey() != 0) state.SkipWithError("Create Index failed");
    state.SetIterationTime(Seconds(start));
    const char done = 1;
    if (write(toChild[1], &done, 1) != 1) state.SkipWithError("pipe failed");
    std::uint64_t childWorst[2] = {0, 0};
    if (read(fromChild[0], childWorst, sizeof childWorst) != sizeof childWorst) state.SkipWithError("no report");
    waitpid(child, nullptr, 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    worst[0] = std::max(worst[0], childWorst[0]);
    worst[1] = std::max(worst[1], childWorst[1]);
    builder.DropTextKey();
    builder.Close();
  }
  state.counters["worst_stat_ms"] = static_cast<double>(worst[0]) / 1e3;
  state.counters["worst_get_ms"] = static_cast<double>(worst[1]) / 1e3;
}

void DuplicateWalk(benchmark::State& state) {
  std::vector<std::string> records = DataSet::Get().records;
  const std::string path = Folder() + "/WALK.DAT";
  Engine::Create(path, true, true);
  Engine engine;
  engine.Open(path);
  EngineFill(engine, records);
  double same[2] = {0, 0}, unique[2] = {0, 0};
  for (auto _ : state) {
    double iteration = 0;
    for (bool backwards : {false, true}) {
      auto start = Clock::now();
      if (engine.Walk(1, backwards) != recordCount) state.SkipWithError("walk through the shared value failed");
      same[backwards] += Seconds(start);
      iteration += Seconds(start);
      start = Clock::now();
      if (engine.Walk(0, backwards) != recordCount) state.SkipWithError("walk through the unique key failed");
      unique[backwards] += Seconds(start);
    }
    state.SetIterationTime(iteration);
  }
  engine.Close();
  const double steps = static_cast<double>(recordCount) * state.iterations();
  state.counters["same_value_ns"] = same[0] / steps * 1e9;
  state.counters["unique_ns"] = unique[0] / steps * 1e9;
  state.counters["ratio_forward"] = same[0] / unique[0];
  state.counters["ratio_backward"] = same[1] / unique[1];
}

void OwnedOpen(benchmark::State& state) {
  const std::string owned = Folder() + "/OWNED.DAT";
  const std::string plain = Folder() + "/PLAIN.DAT";
  for (const std::string& path : {owned, plain}) Engine::Create(path, true);
  Engine engine;
  engine.Open(owned);
  engine.SetOwner("KEEPER");
  engine.Close();
  engine.Open(owned, "KEEPER");  // the first Open with the owner verifies its hash
  engine.Close();
  constexpr int kCycles = 200;
  unsigned char stat[1920];
  double withOwner = 0, without = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kCycles; ++i) {
      if (engine.Open(owned, "KEEPER") != 0 || engine.Stat(stat) != 0) state.SkipWithError("owned cycle failed");
      engine.Close();
    }
    withOwner += Seconds(start);
    state.SetIterationTime(Seconds(start));
    start = Clock::now();
    for (int i = 0; i < kCycles; ++i) {
      if (engine.Open(plain) != 0 || engine.Stat(stat) != 0) state.SkipWithError("plain cycle failed");
      engine.Close();
    }
    without += Seconds(start);
  }
  const double cycles = static_cast<double>(kCycles) * state.iterations();
  state.counters["owned_us"] = withOwner / cycles * 1e6;
  state.counters["plain_us"] = without / cycles * 1e6;
  state.counters["ratio"] = withOwner / without;
}

}  // namespace

BENCHMARK(CreateIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(Insert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(InsertCommitted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(GetEqual)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StallWhileBuilding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StallWhileBuildingFromAnotherProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DuplicateWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OwnedOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  const std::string child = "--btrv_build_memory=";
  if (argc == 2 && std::string(argv[1]).rfind(child, 0) == 0) {
    const std::string how = std::string(argv[1]).substr(child.size());
    return RunBuildMemoryChild(how.substr(0, how.find(':')), how.substr(how.find(':') + 1));
  }
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::string flag = "--btrv_records=";
    if (argument.rfind(flag, 0) == 0) {
      recordCount = static_cast<std::uint32_t>(std::stoul(argument.substr(flag.size())));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
