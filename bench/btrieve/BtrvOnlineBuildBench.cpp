// Key builds that leave the file open to its writers, against today's build of the same key on
// the same file in the same run: the key made as one SQLite index in one write transaction
// (BtrvSchema::AddKey on a connection of its own), which is what Create Index ran before keys
// were built online, and which holds the file's write lock from start to end.
//
//   btrieve_bench --benchmark_filter=Online [--btrv_records=N]
//
// The file: N records of the data set (BtrvBenchData.h), key 0 on the id; the key built is the
// 20-byte text, duplicates allowed. Each benchmark reports its peer in the same iterations:
// - OnlineBuild: Create Index on a file nobody else has open against today's build
//   (goal: ratio <= 0.8).
// - OnlineBuildWithWriters: four writer processes and one writer thread of the building
//   process insert, update and delete records without pause, each timing every write, while
//   Create Index runs, while today's build runs, and with no build (the floor): the builds'
//   times (goal: ratio <= 0.8), and the writers' worst wait and 99th percentile in each
//   (goal during Create Index: worst under 50 ms, 99th percentile at most 10 ms).
// - BuildMemory: the peak resident memory of a process that builds the key, above what it
//   held before, for Create Index and for today's build (goal: at most 128 MB at 3e6 and 1e7
//   records; the build spills sorted runs past 64 MiB).
// - ProgressCost: Create Index publishing its progress against the same build publishing
//   nothing (VORMAK_BTRV_BUILD_PUBLISH_MS=0) (goal: ratio <= 1.05), and the longest time the
//   progress that another thread reads stands still while a build publishes (goal: at most
//   500 ms).
// - StopLatency: the time from BTRVSTOPBUILD to Create Index's return, stopped while it scans
//   and while it writes (goal: under 100 ms).
// - BuiltKeyUse: Get Equal, a walk by Get Next and 500 single inserts through the key made
//   by Create Index against the same key made by today's build (goal: ratios <= 1.1).
//
// 3e6 and 1e7 records take minutes (filling the file first); CI builds this program but
// does not run it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/btrieve/BtrvBenchData.h"
#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvKeyFunction.h"
#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvStatement.h"
#include "platform/btrieve/btrcall.h"

using namespace btrv_bench;

namespace {

constexpr int kWriterProcesses = 4;
constexpr std::chrono::milliseconds kSettle{500};

// The file of these benchmarks, filled once without holding its records in memory.
const std::string& OnlinePath() {
  static const std::string path = [] {
    const std::string file = Folder() + "/ONLINE.DAT";
    Engine::Create(file, true);
    Engine engine;
    engine.Open(file);
    std::mt19937 random(42);
    Transaction(BTRV_OP_BEGIN_TRANSACTION);
    for (std::uint32_t id = 0; id < recordCount; ++id) {
      std::string record = MakeRecord(id, random);
      engine.Insert(record);
    }
    Transaction(BTRV_OP_END_TRANSACTION);
    engine.Close();
    return file;
  }();
  return path;
}

// The same busy wait as the engine's: from 25 microseconds, doubling, to 2 ms, for 5 s.
int WaitLikeTheEngine(void*, int attempt) {
  if (attempt > 2600) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(std::min(25 << std::min(attempt, 7), 2000)));
  return 1;
}

// Today's build of key 1 on the text: one write transaction that adds the key as an index.
// Returns its seconds, or a negative number when it failed.
double TodayBuild(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_handler(db, &WaitLikeTheEngine, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  BtrvKeyFunction::Register(db);
  const std::string blocks = Engine::TextKeyBlock();
  BtrvKey key;
  std::size_t consumed = 0;
  BtrvKey::Parse(reinterpret_cast<const unsigned char*>(blocks.data()), blocks.size(), kRecordLength, key, consumed);
  key.SetNumber(1);
  const auto start = Clock::now();
  bool built = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  std::int64_t next = 0;
  if (built) {
    BtrvStatement number;
    built = number.Prepare(db, "SELECT next_index FROM btrv_file WHERE id = 1") == SQLITE_OK &&
            number.Step() == SQLITE_ROW;
    if (built) next = sqlite3_column_int64(number.Get(), 0);
  }
  built = built && BtrvSchema::AddKey(db, key, next) == 0 &&
          sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const double elapsed = Seconds(start);
  sqlite3_close(db);
  return built ? elapsed : -1;
}

// Create Index through BTRCALL; its seconds, or a negative number when it failed.
double OnlineBuild(Engine& engine) {
  const auto start = Clock::now();
  const short status = engine.CreateTextKey();
  return status == 0 ? Seconds(start) : -1;
}

struct Write {
  std::int64_t start;     // nanoseconds of the steady clock, which every process shares
  std::int64_t duration;  // nanoseconds
};

// Inserts, updates and deletes without pause through `engine` until `stop` says so, each timed.
std::vector<Write> WriteUntil(Engine& engine, unsigned writer, const std::function<bool()>& stop) {
  std::mt19937 random(100 + writer);
  std::vector<Write> writes;
  std::uint32_t next = 0x10000000u + writer * 0x01000000u;
  unsigned char data[kRecordLength];
  for (unsigned i = 0; !stop(); ++i) {
    std::string record = MakeRecord(next, random);
    if (i % 3 != 0 && engine.GetEqual(random() % recordCount, data) != 0) continue;
    if (i % 3 == 1) std::memcpy(record.data(), data, 4);
    const auto start = Clock::now();
    const short status = i % 3 == 0 ? engine.Insert(record) : i % 3 == 1 ? engine.Update(record) : engine.Delete();
    const auto end = Clock::now();
    if (i % 3 == 0 && status == 0) ++next;
    writes.push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count(),
                      std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()});
  }
  return writes;
}

// Four writer processes and one writer thread of this process on the file, from construction
// to Stop, which gathers every write they timed.
class Writers {
 public:
  explicit Writers(const std::string& path) {
    for (int writer = 1; writer <= kWriterProcesses; ++writer) {
      int stop[2], report[2];
      if (pipe(stop) != 0 || pipe(report) != 0) continue;
      const pid_t child = fork();
      if (child == 0) {
        Engine engine;
        engine.Open(path);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char byte = 0;
        const std::vector<Write> writes = WriteUntil(engine, static_cast<unsigned>(writer),
                                                     [&] { return read(stop[0], &byte, 1) == 1; });
        const std::size_t bytes = writes.size() * sizeof(Write);
        const std::uint64_t count = writes.size();
        bool sent = write(report[1], &count, sizeof count) == sizeof count;
        for (std::size_t done = 0; sent && done < bytes;) {
          const ssize_t put = write(report[1], reinterpret_cast<const char*>(writes.data()) + done, bytes - done);
          sent = put > 0;
          done += sent ? static_cast<std::size_t>(put) : 0;
        }
        _exit(sent ? 0 : 1);
      }
      close(stop[0]);
      close(report[1]);
      children_.push_back({child, stop[1], report[0]});
    }
    thread_ = std::thread([this, path] {
      Engine engine;
      engine.Open(path);
      own_ = WriteUntil(engine, 0, [this] { return stop_.load(); });
      engine.Close();
    });
  }

  std::vector<Write> Stop() {
    stop_ = true;
    thread_.join();
    std::vector<Write> all = own_;
    for (const Child& child : children_) {
      const char byte = 1;
      if (write(child.stop, &byte, 1) != 1) continue;
      std::uint64_t count = 0;
      if (read(child.report, &count, sizeof count) == sizeof count) {
        std::vector<Write> writes(count);
        const std::size_t bytes = count * sizeof(Write);
        std::size_t done = 0;
        while (done < bytes) {
          const ssize_t got = read(child.report, reinterpret_cast<char*>(writes.data()) + done, bytes - done);
          if (got <= 0) break;
          done += static_cast<std::size_t>(got);
        }
        writes.resize(done / sizeof(Write));
        all.insert(all.end(), writes.begin(), writes.end());
      }
      waitpid(child.pid, nullptr, 0);
      close(child.stop);
      close(child.report);
    }
    return all;
  }

 private:
  struct Child {
    pid_t pid;
    int stop;
    int report;
  };
  std::vector<Child> children_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<Write> own_;
};

std::int64_t Nanoseconds(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The writes that started between `from` and `to`, in milliseconds, sorted.
std::vector<double> WaitsBetween(const std::vector<Write>& writes, Clock::time_point from, Clock::time_point to) {
  std::vector<double> waits;
  for (const Write& write : writes) {
    if (write.start >= Nanoseconds(from) && write.start < Nanoseconds(to)) waits.push_back(write.duration / 1e6);
  }
  std::sort(waits.begin(), waits.end());
  return waits;
}

double Worst(const std::vector<double>& sorted) { return sorted.empty() ? 0 : sorted.back(); }
double Percentile99(const std::vector<double>& sorted) {
  return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

void OnlineBuildSolo(benchmark::State& state) {
  const std::string& path = OnlinePath();
  Engine engine;
  engine.Open(path);
  std::vector<double> ours, today;
  bool oursFirst = true;
  for (auto _ : state) {
    Alternately(
        oursFirst,
        [&] {
          ours.push_back(OnlineBuild(engine));
          state.SetIterationTime(std::max(ours.back(), 1e-6));
          engine.DropTextKey();
        },
        [&] {
          today.push_back(TodayBuild(path));
          engine.DropTextKey();
        });
    if (ours.back() < 0 || today.back() < 0) state.SkipWithError("a build failed");
  }
  engine.Close();
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["today_ms"] = Median(today) * 1e3;
  state.counters["ratio"] = Median(ours) / Median(today);
}

// The writers start each iteration as fresh processes, before this process opens the file:
// a forked child must not inherit the parent's connections (nor share its lock descriptors).
void OnlineBuildWithWriters(benchmark::State& state) {
  const std::string& path = OnlinePath();
  std::vector<double> ours, today;
  std::vector<double> oursWaits, todayWaits, floorWaits;
  bool oursFirst = true;
  for (auto _ : state) {
    Writers writers(path);
    Engine engine;
    engine.Open(path);
    std::this_thread::sleep_for(kSettle);
    const auto floorEnd = Clock::now();
    Clock::time_point oursStart, oursEnd, todayStart, todayEnd;
    Alternately(
        oursFirst,
        [&] {
          oursStart = Clock::now();
          ours.push_back(OnlineBuild(engine));
          oursEnd = Clock::now();
          state.SetIterationTime(std::max(ours.back(), 1e-6));
          std::this_thread::sleep_for(kSettle);
          engine.DropTextKey();
          std::this_thread::sleep_for(kSettle);
        },
        [&] {
          todayStart = Clock::now();
          today.push_back(TodayBuild(path));
          todayEnd = Clock::now();
          std::this_thread::sleep_for(kSettle);
          engine.DropTextKey();
          std::this_thread::sleep_for(kSettle);
        });
    engine.Close();
    const std::vector<Write> writes = writers.Stop();
    if (ours.back() < 0 || today.back() < 0) state.SkipWithError("a build failed");
    const auto during = [&](Clock::time_point from, Clock::time_point to, std::vector<double>& into) {
      const std::vector<double> waits = WaitsBetween(writes, from, to);
      into.insert(into.end(), waits.begin(), waits.end());
    };
    during(oursStart, oursEnd, oursWaits);
    during(todayStart, todayEnd, todayWaits);
    during(floorEnd - kSettle / 2, floorEnd - std::chrono::milliseconds(50), floorWaits);
  }
  for (auto* waits : {&oursWaits, &todayWaits, &floorWaits}) std::sort(waits->begin(), waits->end());
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["today_ms"] = Median(today) * 1e3;
  state.counters["ratio"] = Median(ours) / Median(today);
  state.counters["writes_during_ours"] = static_cast<double>(oursWaits.size());
  state.counters["worst_ours_ms"] = Worst(oursWaits);
  state.counters["p99_ours_ms"] = Percentile99(oursWaits);
  state.counters["worst_today_ms"] = Worst(todayWaits);
  state.counters["p99_today_ms"] = Percentile99(todayWaits);
  state.counters["worst_floor_ms"] = Worst(floorWaits);
  state.counters["p99_floor_ms"] = Percentile99(floorWaits);
}

// The resident memory of this process in kB, now (VmRSS) or at its peak (VmHWM).
long MemoryKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

// A fresh process (this program run again) builds the key and says how far its peak memory
// rose above what it held just before: a forked child would reuse its parent's freed heap,
// resident already, and show less.
int btrv_bench::RunBuildMemoryChild(const std::string& how, const std::string& path) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const long before = MemoryKb("VmRSS");
  bool built = false;
  if (how == "ours") {
    Engine engine;
    built = engine.Open(path) == 0 && engine.CreateTextKey() == 0;
  } else {
    built = TodayBuild(path) >= 0;
  }
  const long peak = MemoryKb("VmHWM");
  std::printf("%.3f\n", built ? (peak - before) / 1024.0 : -1.0);
  return built ? 0 : 1;
}

namespace {

// Runs the build `how` ("ours" or "today") of key 1 on `path` in a fresh process, then drops
// the key; the rise of its peak memory in MB (negative on failure).
double PeakGrowthMb(const std::string& how, const std::string& path) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  const std::string command = std::string(self) + " --btrv_build_memory=" + how + ":" + path;
  double growth = -1;
  if (FILE* child = popen(command.c_str(), "r")) {
    if (std::fscanf(child, "%lf", &growth) != 1) growth = -1;
    if (pclose(child) != 0) growth = -1;
  }
  Engine engine;
  engine.Open(path);
  engine.DropTextKey();
  engine.Close();
  return growth;
}

void BuildMemory(benchmark::State& state) {
  const std::string& path = OnlinePath();
  double ours = 0, today = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double oursNow = PeakGrowthMb("ours", path);
    state.SetIterationTime(Seconds(start));
    const double todayNow = PeakGrowthMb("today", path);
    if (oursNow < 0 || todayNow < 0) state.SkipWithError("a build failed");
    ours = std::max(ours, oursNow);
    today = std::max(today, todayNow);
  }
  state.counters["ours_peak_mb"] = ours;
  state.counters["today_peak_mb"] = today;
  state.counters["ratio_to_128mb"] = ours / 128;
}

// Sets VORMAK_BTRV_BUILD_PUBLISH_MS for a scope, or clears it.
class Publication {
 public:
  explicit Publication(const char* milliseconds) {
    if (milliseconds) {
      setenv("VORMAK_BTRV_BUILD_PUBLISH_MS", milliseconds, 1);
    } else {
      unsetenv("VORMAK_BTRV_BUILD_PUBLISH_MS");
    }
  }
  ~Publication() { unsetenv("VORMAK_BTRV_BUILD_PUBLISH_MS"); }
};

void ProgressCost(benchmark::State& state) {
  const std::string& path = OnlinePath();
  Engine engine;
  engine.Open(path);
  std::vector<double> publishing, silent;
  double stillest = 0;
  bool publishingFirst = true;
  for (auto _ : state) {
    Alternately(
        publishingFirst,
        [&] {
          Publication publication(nullptr);
          std::atomic<bool> building{true};
          // Another thread reads the progress as a watcher would, and times how long it stands still.
          std::thread watcher([&] {
            BTRV_BUILD_PROGRESS last{}, now{};
            auto since = Clock::now();
            while (building.load()) {
              BTRVBUILDPROGRESS(path.c_str(), &now);
              if (now.phase != BTRV_BUILD_NONE &&
                  (now.phase != last.phase || now.done != last.done || last.phase == BTRV_BUILD_NONE)) {
                if (last.phase != BTRV_BUILD_NONE) stillest = std::max(stillest, Seconds(since));
                since = Clock::now();
                last = now;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
          });
          publishing.push_back(OnlineBuild(engine));
          building = false;
          watcher.join();
          state.SetIterationTime(std::max(publishing.back(), 1e-6));
          engine.DropTextKey();
        },
        [&] {
          Publication publication("0");
          silent.push_back(OnlineBuild(engine));
          engine.DropTextKey();
        });
    if (publishing.back() < 0 || silent.back() < 0) state.SkipWithError("a build failed");
  }
  engine.Close();
  state.counters["publishing_ms"] = Median(publishing) * 1e3;
  state.counters["silent_ms"] = Median(silent) * 1e3;
  state.counters["ratio"] = Median(publishing) / Median(silent);
  state.counters["longest_still_ms"] = stillest * 1e3;
}

void StopLatency(benchmark::State& state) {
  const std::string& path = OnlinePath();
  double worst[2] = {0, 0};
  int stops[2] = {0, 0};
  int iteration = 0;
  for (auto _ : state) {
    const int phase = iteration++ % 2 == 0 ? BTRV_BUILD_SCANNING : BTRV_BUILD_WRITING;
    Publication publication("1");  // each chunk shows its phase at once
    Engine engine;
    engine.Open(path);
    std::atomic<bool> done{false};
    short status = -1;
    Clock::time_point returned;
    std::thread builder([&] {
      status = engine.CreateTextKey();
      returned = Clock::now();
      done = true;
    });
    BTRV_BUILD_PROGRESS progress{};
    while (!done.load() && (BTRVBUILDPROGRESS(path.c_str(), &progress), progress.phase != phase)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto asked = Clock::now();
    const bool stopping = !done.load() && BTRVSTOPBUILD(path.c_str()) == 0;
    builder.join();
    state.SetIterationTime(std::max(Seconds(asked), 1e-6));
    if (stopping && status == BTRV_STATUS_BUILD_STOPPED) {
      const int slot = phase == BTRV_BUILD_SCANNING ? 0 : 1;
      worst[slot] = std::max(worst[slot], std::chrono::duration<double>(returned - asked).count());
      ++stops[slot];
    } else {
      engine.DropTextKey();  // the build ended before the stop came
    }
    engine.Close();
  }
  state.counters["stop_scanning_ms"] = worst[0] * 1e3;
  state.counters["stop_writing_ms"] = worst[1] * 1e3;
  state.counters["stops_scanning"] = stops[0];
  state.counters["stops_writing"] = stops[1];
}

// Get Equal on the text of 20000 random records, a walk through every record, and 500
// inserts each committed alone, through key 1; seconds of each.
struct KeyUse {
  double get = 0;
  double walk = 0;
  double insert = 0;
};

KeyUse UseTextKey(Engine& engine, std::mt19937& random) {
  KeyUse use;
  unsigned char data[kRecordLength];
  std::vector<std::string> texts;
  std::mt19937 records(42);
  for (std::uint32_t id = 0; id < recordCount; ++id) {
    const std::string record = MakeRecord(id, records);
    if (random() % std::max<std::uint32_t>(1, recordCount / 20000) == 0)
      texts.push_back(record.substr(kTextOffset, kTextLength));
  }
  auto start = Clock::now();
  for (const std::string& text : texts)
    engine.GetEqualOn(1, reinterpret_cast<const unsigned char*>(text.data()), kTextLength, data);
  use.get = Seconds(start);
  start = Clock::now();
  engine.Walk(1, false);
  use.walk = Seconds(start);
  start = Clock::now();
  for (int i = 0; i < 500; ++i) {
    std::string record = MakeRecord(0x20000000u + static_cast<std::uint32_t>(random() % 0x1000000), random);
    engine.Insert(record);
  }
  use.insert = Seconds(start);
  return use;
}

void BuiltKeyUse(benchmark::State& state) {
  const std::string& path = OnlinePath();
  Engine engine;
  engine.Open(path);
  std::mt19937 random(9);
  KeyUse ours, today;
  bool oursFirst = true;
  for (auto _ : state) {
    Alternately(
        oursFirst,
        [&] {
          engine.CreateTextKey();
          const KeyUse use = UseTextKey(engine, random);
          ours = {ours.get + use.get, ours.walk + use.walk, ours.insert + use.insert};
          state.SetIterationTime(use.get + use.walk + use.insert);
          engine.DropTextKey();
        },
        [&] {
          TodayBuild(path);
          const KeyUse use = UseTextKey(engine, random);
          today = {today.get + use.get, today.walk + use.walk, today.insert + use.insert};
          engine.DropTextKey();
        });
  }
  engine.Close();
  state.counters["ratio_get"] = ours.get / today.get;
  state.counters["ratio_walk"] = ours.walk / today.walk;
  state.counters["ratio_insert"] = ours.insert / today.insert;
}

}  // namespace

BENCHMARK(OnlineBuildSolo)->Name("OnlineBuild")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(OnlineBuildWithWriters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BuildMemory)->Name("OnlineBuildMemory")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ProgressCost)
    ->Name("OnlineBuildProgressCost")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(StopLatency)
    ->Name("OnlineBuildStopLatency")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BuiltKeyUse)->Name("OnlineBuiltKeyUse")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
