#pragma once
// What the indexing benchmarks share: the dossier of a run, a client that counts its outcomes,
// one open of a data file through BTRCALL, and the timing of a build from Get to OnDone.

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

namespace indexing_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

inline void Report(benchmark::State& state, double own, double peer) {
  state.counters["peer_ns"] = benchmark::Counter(peer * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = peer > 0 ? own / peer : 0;
}

inline VIxIndex Request(const char* text) {
  VIxIndex index;
  index.Decode(text);
  return index;
}

// The new key every build makes: BALANCE, then JOINED descending, duplicates, modifiable.
inline const char* const kNewKey = "BALANCE,-JOINED%%DM";
// The custom key the small file holds.
inline const char* const kCityKey = "CITY*%%DM";
constexpr unsigned kSmallRecords = 1000;

// A dossier of this run's own: table LARGE of `records` records, table SMALL of 1000 with its
// custom key on CITY; removed at exit.
class BenchDossier {
 public:
  // `keyedLarge`: the large table holds the custom key on CITY as well.
  BenchDossier(unsigned records, bool keyedLarge) {
    const char* base = std::getenv("TMPDIR");
    folder_ = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/indexing-bench-" +
              std::to_string(getpid()) + "-" + std::to_string(records) + (keyedLarge ? "-keyed" : "");
    std::filesystem::create_directories(folder_);
    std::string error;
    opened_ = MakeSampleDossier(folder_,
                                {{"LARGE", "LARGE.DAT", records, keyedLarge},
                                 {"SMALL", "SMALL.DAT", kSmallRecords, true}},
                                error) &&
              handler_.Open(folder_.c_str());
  }
  ~BenchDossier() {
    handler_.Close();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BenchDossier(const BenchDossier&) = delete;
  BenchDossier& operator=(const BenchDossier&) = delete;

  // The dossier whose large table holds `records` records (and the key on CITY when
  // `keyedLarge`), made on first use; null, with the benchmark skipped, when it cannot be made.
  static BenchDossier* With(benchmark::State& state, unsigned records, bool keyedLarge = false) {
    static std::map<std::pair<unsigned, bool>, std::unique_ptr<BenchDossier>> dossiers;
    std::unique_ptr<BenchDossier>& dossier = dossiers[{records, keyedLarge}];
    if (!dossier) dossier = std::make_unique<BenchDossier>(records, keyedLarge);
    if (dossier->opened_) return dossier.get();
    state.SkipWithError("cannot make the dossier");
    return nullptr;
  }

  DRubricTable* Large() { return Table(handler_, 0); }
  DRubricTable* Small() { return Table(handler_, 1); }
  const std::string& Folder() const { return folder_; }
  std::string File(const char* name) const { return folder_ + "/" + name; }

  // The table at `position` in the order of the dictionary `handler` opened, found under its
  // lock: 0 is LARGE, 1 SMALL.
  static DRubricTable* Table(DDicoHandler& handler, int position) {
    handler.Lock(1);
    DRubric* rubric = handler.m_Dico.EnumRubrics(1);
    for (int i = 0; i < position && rubric != nullptr; ++i) rubric = handler.m_Dico.EnumRubrics(0);
    handler.UnLock(1);
    return dynamic_cast<DRubricTable*>(rubric);
  }

 private:
  std::string folder_;
  DDicoHandler handler_;
  bool opened_ = false;
};

// Counts the outcomes of its requests and keeps the key number of the last OnDone.
class CountingClient : public VIxINotify {
 public:
  void OnError(const VIxError&) override { ++errors; }
  void OnDone(const VIxIndex& index) override {
    ++done;
    lastKey = index.KeyNumber();
  }

  int done = 0;
  int errors = 0;
  short lastKey = -1;
};

// One open of a data file through BTRCALL.
class EngineFile {
 public:
  explicit EngineFile(const std::string& path, signed char mode = BTRV_OPEN_NORMAL) {
    std::memcpy(name_, path.data(), std::min(path.size(), sizeof name_ - 1));
    char owner[9] = {};
    unsigned length = 0;
    open_ = BTRCALL(BTRV_OP_OPEN, position_, owner, &length, name_, 255, mode) == 0;
  }
  ~EngineFile() {
    unsigned char key[255] = {};
    if (open_) BTRCALL(BTRV_OP_CLOSE, position_, nullptr, nullptr, key, 255, 0);
  }
  EngineFile(const EngineFile&) = delete;
  EngineFile& operator=(const EngineFile&) = delete;

  bool IsOpen() const { return open_; }
  short Stat() {
    unsigned char stat[1920] = {};
    unsigned char key[256] = {};
    unsigned length = sizeof stat;
    const short status = BTRCALL(BTRV_OP_STAT, position_, stat, &length, key, 255, -1);
    benchmark::DoNotOptimize(stat);
    return status;
  }
  // The blocks the library gives kNewKey: BALANCE (61, 4 bytes) then JOINED (65, 4 bytes)
  // descending, integers, duplicates and modifiable, as key `number`.
  short CreateNewKey(int number) {
    unsigned char blocks[2 * BTRV_KEY_BLOCK_SIZE] = {};
    const unsigned flags = BTRV_KEY_EXTENDED_TYPE | BTRV_KEY_DUPLICATES | BTRV_KEY_REPEATING_DUPLICATES |
                           BTRV_KEY_MODIFIABLE;
    FillBlock(blocks, 61, flags | BTRV_KEY_SEGMENTED, number);
    FillBlock(blocks + BTRV_KEY_BLOCK_SIZE, 65, flags | BTRV_KEY_DESCENDING, number);
    unsigned length = sizeof blocks;
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_CREATE_INDEX, position_, blocks, &length, key, 255,
                   static_cast<signed char>(number + BTRV_KEY_NUMBER_BIAS));
  }
  // Get First or Get Next (`operation`) through key 0 into `record`, of `length` bytes.
  short Get(int operation, unsigned char* record, unsigned& length) {
    return BTRCALL(static_cast<unsigned short>(operation), position_, record, &length, key0_, 255, 0);
  }
  short Insert(unsigned char* record, unsigned& length) {
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_INSERT, position_, record, &length, key, 255, 0);
  }
  short DropKey(int number) {
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_DROP_INDEX, position_, nullptr, nullptr, key, 255,
                   static_cast<signed char>(number + BTRV_KEY_NUMBER_BIAS));
  }

 private:
  static void FillBlock(unsigned char* block, unsigned position, unsigned flags, int number) {
    block[0] = static_cast<unsigned char>(position), block[2] = 4;
    block[4] = static_cast<unsigned char>(flags & 0xFF), block[5] = static_cast<unsigned char>(flags >> 8);
    block[10] = BTRV_TYPE_INTEGER;
    block[14] = static_cast<unsigned char>(number);
  }

  unsigned char position_[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned char key0_[256] = {};  // the key of the last Get
  char name_[256] = {};
  bool open_ = false;
};

// Calls Notify, with a pause of `pause` between calls, until `client` has an outcome.
inline void NotifyUntilAnswered(const CountingClient& client, int outcomes, std::chrono::microseconds pause) {
  while (client.done + client.errors < outcomes) {
    VIxManager::Default().Notify();
    if (client.done + client.errors < outcomes) std::this_thread::sleep_for(pause);
  }
}

// Drops `index` once the file's work is over: until Notify has removed the file thread, its
// lock keeps Drop out (code 3).
inline bool DropOnceDelivered(VIxIndexer& indexer, const VIxIndex& index) {
  while (VIxManager::Default().IsRunning()) {
    VIxManager::Default().Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return indexer.Drop(index).Code() == VIxError::eNoError;
}

// The median of `values`; 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Get to OnDone of the new key, then the key dropped again.
inline bool TimeBuild(VIxIndexer& indexer, CountingClient& client, const VIxIndex& wanted, double& seconds,
                      short& key) {
  const int before = client.done + client.errors;
  const Clock::time_point start = Clock::now();
  indexer.Get(wanted);
  NotifyUntilAnswered(client, before + 1, std::chrono::milliseconds(1));
  seconds = Seconds(Clock::now() - start);
  key = client.lastKey;
  return client.errors == 0 && DropOnceDelivered(indexer, wanted);
}

}  // namespace indexing_bench
