// What the application's thread sees of background indexing, each figure beside a peer timed
// in the same loop, on sample dossiers (tools/vix/SampleDossier.h) under TMPDIR (else /tmp):
// - Responsiveness: while a key is built on a file of 1e6 records, the application's thread
//   calls Notify, IsRunning and a Get on another file (answered inside Get by a key of that
//   file) every 2 ms; the longest call of each kind (goal: under 5 ms). Peer: the same loop
//   with no build under way, as many rounds.
// - Answers inside Get: one the dictionary covers, against the search of the dictionary's
//   indexes alone (goal: under 1 us a Get, no system call); one a key of the file covers,
//   against the bare Open, Stat and Close of the file through BTRCALL and the stamp write by
//   hand with VIniFile (goal: at most 1.3 times).
// - Throughput: from Get to OnDone (a Notify loop with 1 ms pauses) for a new key on 1e5 and
//   1e6 records, against the engine's bare Create Index of the same key on the same file
//   (goal: at most 1.1 times, and the library's own overhead under 10 ms).
// - Closing during a build: the close of a dictionary handler whose indexer's build of a new
//   key on 1e6 records is scanning, and writing, against the same build from Get to OnDone
//   (goal: the close under 200 ms, the time an application's unloading waits too).
//
// Each benchmark reports its own time as the manual time, and counters: "peer_ns" (the peer's
// time per iteration; a thousand Gets for the dictionary's answers), "ratio" (own / peer) and,
// where it matters, "overhead_ms" or the longest calls in ms. bench/indexing/indexing_ratios.py turns a JSON run
// into a table.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "model/VIxError.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/utils/VIniFile.h"
#include "sources/VIxReadDico.h"
#include "tools/vix/SampleDossier.h"

#include "bench/indexing/IndexingBenchSupport.h"

namespace {

using namespace indexing_bench;

// --- Responsiveness ------------------------------------------------------------------------

// The longest of each kind of call in a loop of the application's thread, and how many calls
// took longer than the goal.
constexpr double kResponsivenessGoal = 5e-3;
struct LongestCalls {
  double notify = 0;
  double isRunning = 0;
  double get = 0;
  long slow = 0;
  double Worst() const { return std::max({notify, isRunning, get}); }
};

template <class Call>
void TimeCall(LongestCalls& calls, double& longest, Call&& call) {
  const Clock::time_point start = Clock::now();
  call();
  const double elapsed = Seconds(Clock::now() - start);
  longest = std::max(longest, elapsed);
  if (elapsed > kResponsivenessGoal) ++calls.slow;
}

// One round: Notify, IsRunning, and a Get on the small file that a key of it answers.
void Round(LongestCalls& calls, VIxIndexer& other, const VIxIndex& otherRequest) {
  VIxManager& manager = VIxManager::Default();
  TimeCall(calls, calls.notify, [&] { manager.Notify(); });
  TimeCall(calls, calls.isRunning, [&] { benchmark::DoNotOptimize(manager.IsRunning()); });
  TimeCall(calls, calls.get, [&] { other.Get(otherRequest); });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void BM_Responsiveness(benchmark::State& state) {
  BenchDossier* dossier = BenchDossier::With(state, static_cast<unsigned>(state.range(0)));
  if (dossier == nullptr) return;
  CountingClient builder;
  CountingClient other;
  VIxIndexer large(&builder, dossier->Large(), "", "");
  VIxIndexer small(&other, dossier->Small(), "", "");
  const VIxIndex wanted = Request(kNewKey);
  const VIxIndex otherRequest = Request(kCityKey);
  LongestCalls during;
  LongestCalls idle;
  double peer = 0;
  long rounds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int before = builder.done + builder.errors;
    large.Get(wanted);
    int count = 0;
    for (; builder.done + builder.errors == before; ++count) Round(during, small, otherRequest);
    state.SetIterationTime(Seconds(Clock::now() - start));
    rounds += count;
    if (builder.errors != 0 || !DropOnceDelivered(large, wanted)) {
      state.SkipWithError("the build or the drop failed");
      break;
    }
    const Clock::time_point idleStart = Clock::now();
    for (int i = 0; i < count; ++i) Round(idle, small, otherRequest);
    peer += Seconds(Clock::now() - idleStart);
  }
  if (other.errors != 0) state.SkipWithError("a Get on the other file failed");
  state.counters["peer_ns"] = benchmark::Counter(peer * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["rounds"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kAvgIterations);
  state.counters["notify_max_ms"] = during.notify * 1e3;
  state.counters["isrunning_max_ms"] = during.isRunning * 1e3;
  state.counters["get_max_ms"] = during.get * 1e3;
  state.counters["worst_ms"] = during.Worst() * 1e3;
  state.counters["idle_worst_ms"] = idle.Worst() * 1e3;
  state.counters["slow_calls"] = benchmark::Counter(static_cast<double>(during.slow),
                                                    benchmark::Counter::kAvgIterations);
  state.counters["idle_slow_calls"] = benchmark::Counter(static_cast<double>(idle.slow),
                                                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Responsiveness)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// --- Answers inside Get ----------------------------------------------------------------------

// Gets a dictionary answers are timed by the thousand: one takes well under a microsecond.
constexpr int kBatch = 1000;

void BM_GetFromDictionary(benchmark::State& state) {
  BenchDossier* dossier = BenchDossier::With(state, 0);
  if (dossier == nullptr) return;
  CountingClient client;
  VIxIndexer indexer(&client, dossier->Small(), "", "");
  VIxIndexSet known;
  VIxReadDico(dossier->Small()).Read(known);
  const VIxIndex request = Request("CODE%%DM");
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i) indexer.Get(request);
    const double elapsed = Seconds(Clock::now() - start);
    own += elapsed;
    state.SetIterationTime(elapsed);
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) client.OnDone(*known.ExistsStrongerThan(request));
    peer += Seconds(Clock::now() - start);
  }
  if (client.done != 2 * kBatch * static_cast<int>(state.iterations()))
    state.SkipWithError("a Get was not answered");
  Report(state, own, peer);
  state.counters["get_ns"] = benchmark::Counter(own * 1e9 / kBatch, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetFromDictionary)->UseManualTime();

// The peer's stamp write, on a stamp file of its own beside the small file's: each side then
// finds its line a second old, and writes the file back, as often as the other.
void PeerStampWrite(const std::string& path, const VIxIndex& index) {
  VTimeStamp now;
  now.Set(VTimeStamp::eNow);
  VIniFile file(path.c_str());
  if (!file.Open(false, false)) return;
  file.Section("Stamp").NamedLine(index.Encode()) = now.FormatIso8601(VTimeZone(VTimeZone::kUtcId));
  file.Close();
}

void BM_GetFromFileKey(benchmark::State& state) {
  BenchDossier* dossier = BenchDossier::With(state, 0);
  if (dossier == nullptr) return;
  CountingClient client;
  VIxIndexer indexer(&client, dossier->Small(), "", "");
  const VIxIndex request = Request(kCityKey);
  const std::string dataFile = dossier->File("SMALL.DAT");
  const std::string peerStamp = dossier->File("PEER.ist");
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    indexer.Get(request);
    const double elapsed = Seconds(Clock::now() - start);
    own += elapsed;
    state.SetIterationTime(elapsed);
    start = Clock::now();
    {
      EngineFile file(dataFile, BTRV_OPEN_READ_ONLY);
      if (!file.IsOpen() || file.Stat() != 0) state.SkipWithError("bare Open or Stat failed");
    }
    PeerStampWrite(peerStamp, request);
    peer += Seconds(Clock::now() - start);
  }
  if (client.done != static_cast<int>(state.iterations())) state.SkipWithError("a Get was not answered inside it");
  Report(state, own, peer);
}
BENCHMARK(BM_GetFromFileKey)->UseManualTime();

// --- No stall on a file key's answer ----------------------------------------------------------

// Keeps the disk busy while it lives: a thread of its own writes 256 MiB into a file of
// `folder` and flushes it, again and again, as another program of the machine may.
class DiskWriter {
 public:
  explicit DiskWriter(const std::string& folder) : path_(folder + "/disk-writer.tmp"), thread_([this] { Run(); }) {}
  ~DiskWriter() {
    stop_ = true;
    thread_.join();
    ::unlink(path_.c_str());
  }
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  long Flushes() const { return flushes_; }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  static constexpr int kChunks = 256;

  void Run() {
    const std::vector<char> chunk(kChunk, 'w');
    while (!stop_) {
      const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (file < 0) return;
      for (int i = 0; i < kChunks && !stop_; ++i)
        if (::write(file, chunk.data(), chunk.size()) < 0) break;
      ::fsync(file);
      ::close(file);
      ++flushes_;
    }
  }

  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<long> flushes_{0};
  std::thread thread_;
};

// The longest, the 99th percentile and the median of `seconds`, in ms.
struct Spread {
  double longest = 0;
  double p99 = 0;
  double median = 0;
};
Spread SpreadOf(std::vector<double> seconds) {
  if (seconds.empty()) return {};
  std::sort(seconds.begin(), seconds.end());
  const std::size_t p99 = (seconds.size() * 99 + 99) / 100 - 1;
  return {seconds.back() * 1e3, seconds[p99] * 1e3, seconds[seconds.size() / 2] * 1e3};
}

// 2000 Gets on a file of 1e6 records that a key of the file answers, every 2 ms as an
// application's thread asks on its events, each timed alone; argument 1 keeps the disk busy
// meanwhile (DiskWriter). Goals: the longest Get under 5 ms on a quiet disk and under 16 ms on
// a busy one, the 99th percentile under 2 ms on both. Peer, in the same rounds: the bare Open,
// Stat and Close of the same file through BTRCALL, which any answer from the file needs.
constexpr int kStallCalls = 2000;
void BM_GetStall(benchmark::State& state) {
  BenchDossier* dossier = BenchDossier::With(state, 1000000, true);
  if (dossier == nullptr) return;
  CountingClient client;
  VIxIndexer indexer(&client, dossier->Large(), "", "");
  const VIxIndex request = Request(kCityKey);
  const std::string dataFile = dossier->File("LARGE.DAT");
  std::vector<double> own;
  std::vector<double> peer;
  long flushes = 0;
  for (auto _ : state) {
    std::unique_ptr<DiskWriter> writer;
    if (state.range(0) != 0) writer = std::make_unique<DiskWriter>(dossier->File(""));
    const Clock::time_point round = Clock::now();
    for (int i = 0; i < kStallCalls; ++i) {
      Clock::time_point start = Clock::now();
      indexer.Get(request);
      own.push_back(Seconds(Clock::now() - start));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      start = Clock::now();
      {
        EngineFile file(dataFile, BTRV_OPEN_READ_ONLY);
        if (!file.IsOpen() || file.Stat() != 0) state.SkipWithError("bare Open or Stat failed");
      }
      peer.push_back(Seconds(Clock::now() - start));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(Seconds(Clock::now() - round));
    if (writer) flushes += writer->Flushes();
  }
  if (client.done != kStallCalls * static_cast<int>(state.iterations()))
    state.SkipWithError("a Get was not answered inside it");
  const Spread gets = SpreadOf(own);
  const Spread bare = SpreadOf(peer);
  state.counters["get_max_ms"] = gets.longest;
  state.counters["get_p99_ms"] = gets.p99;
  state.counters["get_median_ms"] = gets.median;
  state.counters["peer_max_ms"] = bare.longest;
  state.counters["peer_p99_ms"] = bare.p99;
  state.counters["peer_median_ms"] = bare.median;
  state.counters["writer_flushes"] = static_cast<double>(flushes);
}
BENCHMARK(BM_GetStall)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- Throughput ------------------------------------------------------------------------------

// The engine's Create Index of the same key under the same number, alone and with the Open and
// Close around it (the Close of the last handle after a build checkpoints the engine's log),
// then its Drop Index.
struct BareCreate {
  double create = 0;
  double withOpenAndClose = 0;
};
bool TimeBareCreate(const std::string& path, int key, BareCreate& bare) {
  const Clock::time_point opening = Clock::now();
  auto file = std::make_unique<EngineFile>(path);
  const Clock::time_point start = Clock::now();
  const bool created = file->IsOpen() && file->CreateNewKey(key) == 0;
  bare.create = Seconds(Clock::now() - start);
  file.reset();
  bare.withOpenAndClose = Seconds(Clock::now() - opening);
  return created && EngineFile(path).DropKey(key) == 0;
}

void BM_BuildInBackground(benchmark::State& state) {
  BenchDossier* dossier = BenchDossier::With(state, static_cast<unsigned>(state.range(0)));
  if (dossier == nullptr) return;
  CountingClient client;
  VIxIndexer indexer(&client, dossier->Large(), "", "");
  const VIxIndex wanted = Request(kNewKey);
  const std::string dataFile = dossier->File("LARGE.DAT");
  std::vector<double> own;
  std::vector<BareCreate> peer;
  bool ownFirst = true;
  for (auto _ : state) {
    double built = 0;
    BareCreate bare;
    short key = 2;
    // The two sides take turns at going first, so that neither always finds the file's pages
    // freshly read by the other.
    const bool ok = ownFirst ? TimeBuild(indexer, client, wanted, built, key) && TimeBareCreate(dataFile, key, bare)
                             : TimeBareCreate(dataFile, key, bare) && TimeBuild(indexer, client, wanted, built, key);
    if (!ok) {
      state.SkipWithError("a build or a drop failed");
      break;
    }
    ownFirst = !ownFirst;
    state.SetIterationTime(built);
    own.push_back(built);
    peer.push_back(bare);
  }
  // Medians of the iterations' own figures: one build slowed by the machine's other work moves
  // them less than it moves a mean.
  std::vector<double> peerTimes, ratios, overheads, ratiosWithOpenAndClose, overheadsWithOpenAndClose;
  for (std::size_t i = 0; i < own.size(); ++i) {
    peerTimes.push_back(peer[i].create);
    ratios.push_back(own[i] / peer[i].create);
    overheads.push_back((own[i] - peer[i].create) * 1e3);
    ratiosWithOpenAndClose.push_back(own[i] / peer[i].withOpenAndClose);
    overheadsWithOpenAndClose.push_back((own[i] - peer[i].withOpenAndClose) * 1e3);
  }
  state.counters["peer_ns"] = Median(peerTimes) * 1e9;
  state.counters["ratio"] = Median(ratios);
  state.counters["overhead_ms"] = Median(overheads);
  state.counters["ratio_open_close"] = Median(ratiosWithOpenAndClose);
  state.counters["overhead_open_close_ms"] = Median(overheadsWithOpenAndClose);
}
BENCHMARK(BM_BuildInBackground)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildInBackground)->Arg(1000000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Closing during a build ---------------------------------------------------------------

// The phase of the build under way on `path`, as the engine publishes it.
int BuildPhase(const std::string& path) {
  BTRV_BUILD_PROGRESS progress;
  BTRVBUILDPROGRESS(path.c_str(), &progress);
  return progress.phase;
}

// The seconds that closing a second handler of the dossier takes while the build its indexer
// asked for on the large file is in `phase` (the close stops it and waits for its end); a
// negative number when the build ended before it was seen in that phase. The key, when the
// build made it all the same, is dropped afterwards through `other`.
double TimeCloseDuring(BenchDossier& dossier, int phase, VIxIndexer& other) {
  const std::string path = dossier.File("LARGE.DAT");
  DDicoHandler handler;
  if (!handler.Open(dossier.Folder().c_str())) return -1;
  CountingClient client;
  auto indexer = std::make_unique<VIxIndexer>(&client, BenchDossier::Table(handler, 0), "", "");
  indexer->Get(Request(kNewKey));
  while (BuildPhase(path) < phase) {
    if (!VIxManager::Default().IsRunning()) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const Clock::time_point start = Clock::now();
  handler.Close();
  const double seconds = Seconds(Clock::now() - start);
  indexer.reset();
  const bool dropped = other.Drop(Request(kNewKey)).Code() == VIxError::eNoError;
  return dropped && client.done + client.errors == 0 ? seconds : -1;
}

void BM_CloseDuringBuild(benchmark::State& state) {
  BenchDossier* dossier = BenchDossier::With(state, static_cast<unsigned>(state.range(0)));
  if (dossier == nullptr) return;
  CountingClient client;
  VIxIndexer indexer(&client, dossier->Large(), "", "");
  const VIxIndex wanted = Request(kNewKey);
  std::vector<double> scanning, writing, builds;
  for (auto _ : state) {
    const double whileScanning = TimeCloseDuring(*dossier, BTRV_BUILD_SCANNING, indexer);
    const double whileWriting = TimeCloseDuring(*dossier, BTRV_BUILD_WRITING, indexer);
    double built = 0;
    short key = 2;
    if (whileScanning < 0 || whileWriting < 0 || !TimeBuild(indexer, client, wanted, built, key)) {
      state.SkipWithError("a build ended before the close, or failed");
      break;
    }
    state.SetIterationTime(std::max(whileScanning, whileWriting));
    scanning.push_back(whileScanning);
    writing.push_back(whileWriting);
    builds.push_back(built);
  }
  const auto worst = [](const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  };
  state.counters["peer_ns"] = Median(builds) * 1e9;
  state.counters["close_scanning_ms"] = Median(scanning) * 1e3;
  state.counters["close_writing_ms"] = Median(writing) * 1e3;
  state.counters["worst_close_ms"] = std::max(worst(scanning), worst(writing)) * 1e3;
  state.counters["ratio"] = Median(builds) > 0 ? std::max(Median(scanning), Median(writing)) / Median(builds) : 0;
}
BENCHMARK(BM_CloseDuringBuild)->Arg(1000000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
