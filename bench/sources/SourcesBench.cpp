// The index sources against peers of the same shape, each pair timed in the same loop so that
// the load of the machine moves both sides alike:
// - VIxBtrvFile::Read of a file whose keys hold 1, 20 and 119 segments, against the bare
//   Open, Stat and Close of the same file through BTRCALL (goal: at most 1.3 times, and the
//   extra cost linear in the segments: "extra_ns_per_segment" stays flat);
// - VIxBtrvFile::GetVariable over a table of 500 variables, against the same first-fit
//   search over a std::vector of offsets and sizes;
// - VIxReadDico::BuildIndex of each key of a table with 20 keys of 3 segments, against adding
//   the same segments to an index.
//
// Each benchmark reports its own time as the manual time, and counters: "peer_ns" (the peer's
// time per iteration) and "ratio" (own time / peer time).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "model/VIxError.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxHandlerLock.h"
#include "sources/VIxReadDico.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void Report(benchmark::State& state, double own, double peer) {
  state.counters["peer_ns"] = benchmark::Counter(peer * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = peer > 0 ? own / peer : 0;
}

// A dossier folder of its own under TMPDIR (else /tmp), removed at the end.
class BenchDossier {
 public:
  BenchDossier() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vormak-sources-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~BenchDossier() {
    handler_.Close();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  BenchDossier(const BenchDossier&) = delete;
  BenchDossier& operator=(const BenchDossier&) = delete;

  bool Open(const DDicoBuilder& builder) {
    return !folder_.empty() && builder.Save(folder_.c_str()) && handler_.Open(folder_.c_str());
  }
  // The dictionary's walks run under its Lock(1), as every reader of it must.
  DRubricTable* Table() {
    VIxHandlerLock hold(&handler_);
    return dynamic_cast<DRubricTable*>(handler_.m_Dico.EnumRubrics(1));
  }
  DDicoHandler& Handler() { return handler_; }
  std::string DataFile() const { return folder_ + "/DATA.DAT"; }

 private:
  std::string folder_;
  DDicoHandler handler_;
};

std::string VariableName(int i) { return "V" + std::to_string(1000 + i).substr(1); }

// A table of `count` 10-byte text variables V000, V001, ...; returns the table's identifier.
unsigned long AddTextTable(DDicoBuilder& builder, int count) {
  const unsigned long table = builder.AddTable("DATA", "DATA.DAT", 10 * count);
  for (int i = 0; i < count; ++i) {
    builder.AddVariable(table, {.name = VariableName(i).c_str(), .offset = 10ul * i, .size = 10, .type = 0});
  }
  return table;
}

// A data file with key 0 on V000; then `segments` - 1 more one-segment keys, made through Store,
// on variables spread over the whole table (key i on variable 37 i modulo 119, all distinct),
// so that every size walks the table as far on average.
bool MakeDataFile(BenchDossier& dossier, int variables, int segments) {
  std::string definition(BTRV_STAT_HEADER_SIZE + BTRV_KEY_BLOCK_SIZE, '\0');
  const unsigned recordLength = 10u * variables;
  definition[0] = static_cast<char>(recordLength & 0xFF);
  definition[1] = static_cast<char>(recordLength >> 8);
  definition[3] = 4096 >> 8;
  definition[4] = 1;
  char* block = definition.data() + BTRV_STAT_HEADER_SIZE;
  block[0] = 1;
  block[2] = 10;
  block[5] = BTRV_KEY_EXTENDED_TYPE >> 8;
  block[10] = BTRV_TYPE_ZSTRING;
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  std::string path(260, '\0');
  std::memcpy(path.data(), dossier.DataFile().data(), dossier.DataFile().size());
  unsigned int length = static_cast<unsigned int>(definition.size());
  if (BTRCALL(BTRV_OP_CREATE, position, definition.data(), &length, path.data(), 255, BTRV_CREATE_REPLACE) != 0) {
    return false;
  }
  VIxIndexSet more;
  for (int i = 1; i < segments; ++i) {
    VIxIndex index(static_cast<short>(i), false, true, true);
    index.Add(VIxSegment(VariableName(i * 37 % variables).c_str(), 0, 0, false, false));
    more.Add(index);
  }
  VIxBtrvFile file(dossier.Table(), "", "");
  return file.Store(more);
}

// A dossier of a table of 119 text variables whose data file has `segments` one-segment keys
// (MakeDataFile); false, with the benchmark skipped, when it cannot be made.
bool OpenKeyedDossier(benchmark::State& state, BenchDossier& dossier, int segments) {
  DDicoBuilder builder;
  AddTextTable(builder, 119);
  if (dossier.Open(builder) && MakeDataFile(dossier, 119, segments)) return true;
  state.SkipWithError("cannot make the dossier");
  return false;
}

// The bare cycle of the peer: Open read-only, Stat, Close.
bool BareOpenStatClose(const std::string& path) {
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  char key[260] = {};
  std::memcpy(key, path.data(), path.size());
  char owner[9] = {};
  unsigned int length = 0;
  if (BTRCALL(BTRV_OP_OPEN, position, owner, &length, key, 255, BTRV_OPEN_READ_ONLY) != 0) return false;
  unsigned char stat[1920] = {};
  unsigned char statKey[256] = {};
  length = sizeof stat;
  const short status = BTRCALL(BTRV_OP_STAT, position, stat, &length, statKey, 255, -1);
  unsigned char closeKey[255] = {};
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, closeKey, 255, 0);
  benchmark::DoNotOptimize(stat);
  return status == 0;
}

void BM_BtrvFileRead(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  BenchDossier dossier;
  if (!OpenKeyedDossier(state, dossier, segments)) return;
  const VIxBtrvFile file(dossier.Table(), "", "");
  VIxIndexSet set;
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!file.Read(set)) state.SkipWithError("Read failed");
    const Clock::time_point read = Clock::now();
    if (!BareOpenStatClose(dossier.DataFile())) state.SkipWithError("bare cycle failed");
    const Clock::time_point bare = Clock::now();
    own += Seconds(start, read);
    peer += Seconds(read, bare);
    state.SetIterationTime(Seconds(start, read));
  }
  if (set.SegmentsCount() != static_cast<unsigned int>(segments)) state.SkipWithError("wrong segment count");
  Report(state, own, peer);
  state.counters["extra_ns_per_segment"] = benchmark::Counter((own - peer) * 1e9 / segments,
                                                              benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BtrvFileRead)->Arg(1)->Arg(20)->Arg(119)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Counts the answers that come inside Get.
class AnswerCount : public VIxINotify {
 public:
  void OnError(const VIxError&) override { ++errors; }
  void OnDone(const VIxIndex&) override { ++done; }
  int done = 0;
  int errors = 0;
};

// The whole Get that a key of the file answers, on the files of BM_BtrvFileRead: the lock file,
// the stamp file, the keys' read and the stamp's write-back, against the same bare Open, Stat
// and Close (goal: at most 1.3 times, the extra cost linear in the segments).
void BM_GetFromFileKeys(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  BenchDossier dossier;
  if (!OpenKeyedDossier(state, dossier, segments)) return;
  AnswerCount answers;
  VIxIndexer indexer(&answers, dossier.Table(), "", "");
  // The last key of the file: a key of the file the dictionary does not know of.
  VIxIndex request(-1, false, true, true);
  request.Add(VIxSegment(VariableName((segments - 1) * 37 % 119).c_str(), 0, 0, false, false));
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    indexer.Get(request);
    const Clock::time_point got = Clock::now();
    if (!BareOpenStatClose(dossier.DataFile())) state.SkipWithError("bare cycle failed");
    const Clock::time_point bare = Clock::now();
    own += Seconds(start, got);
    peer += Seconds(got, bare);
    state.SetIterationTime(Seconds(start, got));
  }
  if (answers.done != static_cast<int>(state.iterations())) state.SkipWithError("a Get was not answered inside it");
  Report(state, own, peer);
  state.counters["extra_ns_per_segment"] = benchmark::Counter((own - peer) * 1e9 / segments,
                                                              benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetFromFileKeys)
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Arg(119)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

struct Span {
  unsigned long offset;
  unsigned long size;
  unsigned short count;
  bool skipped;
};

const Span* PeerFind(const std::vector<Span>& spans, unsigned int position) {
  for (const Span& span : spans) {
    if (!span.skipped && position >= span.offset && position - span.offset < span.count * span.size) return &span;
  }
  return nullptr;
}

void BM_GetVariable500(benchmark::State& state) {
  constexpr int kVariables = 500;
  DDicoBuilder builder;
  const unsigned long table = builder.AddTable("DATA", "DATA.DAT", 4 * kVariables);
  std::vector<Span> spans;
  for (int i = 0; i < kVariables; ++i) {
    builder.AddVariable(table, {.name = ("N" + std::to_string(i)).c_str(), .offset = 4ul * i, .size = 4, .type = 1});
    spans.push_back({4ul * i, 4, 1, false});
  }
  BenchDossier dossier;
  if (!dossier.Open(builder)) {
    state.SkipWithError("cannot make the dossier");
    return;
  }
  DRubricTable* rubric = dossier.Table();
  unsigned int position = 0;
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    // Every position of the record in turn: on average half the table is walked.
    position = (position + 4) % (4 * kVariables);
    unsigned long offset = 0;
    unsigned short element = 0;
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(VIxBtrvFile::GetVariable(rubric, position, offset, element));
    const Clock::time_point found = Clock::now();
    benchmark::DoNotOptimize(PeerFind(spans, position));
    const Clock::time_point peerFound = Clock::now();
    own += Seconds(start, found);
    peer += Seconds(found, peerFound);
    state.SetIterationTime(Seconds(start, found));
  }
  Report(state, own, peer);
}
BENCHMARK(BM_GetVariable500)->UseManualTime();

void BM_ReadDicoBuildIndex20Keys(benchmark::State& state) {
  constexpr int kKeys = 20;
  constexpr int kSegments = 3;
  DDicoBuilder builder;
  const unsigned long table = AddTextTable(builder, kKeys * kSegments);
  std::vector<std::vector<VIxSegment>> expected(kKeys);
  for (int k = 0; k < kKeys; ++k) {
    const unsigned long key = builder.AddKey(table, k, DKey::kDuplicates);
    for (int s = 0; s < kSegments; ++s) {
      const int variable = k * kSegments + s;
      builder.AddSegment(key, DDicoBuilder::Segment{.position = 10ul * variable, .size = 10});
      expected[k].push_back(VIxSegment(VariableName(variable).c_str(), 0, 0, false, false));
    }
  }
  BenchDossier dossier;
  if (!dossier.Open(builder)) {
    state.SkipWithError("cannot make the dossier");
    return;
  }
  const VIxReadDico reader(dossier.Table());
  int number = 0;
  double own = 0;
  double peer = 0;
  for (auto _ : state) {
    number = (number + 1) % kKeys;
    const Clock::time_point start = Clock::now();
    VIxIndex built = reader.BuildIndex(number);
    const Clock::time_point done = Clock::now();
    VIxIndex direct(static_cast<short>(number), true, true, false);
    for (const VIxSegment& segment : expected[number]) direct.Add(segment);
    const Clock::time_point peerDone = Clock::now();
    benchmark::DoNotOptimize(built);
    benchmark::DoNotOptimize(direct);
    own += Seconds(start, done);
    peer += Seconds(done, peerDone);
    state.SetIterationTime(Seconds(start, done));
    if (built.Count() != kSegments) state.SkipWithError("wrong index");
  }
  Report(state, own, peer);
}
BENCHMARK(BM_ReadDicoBuildIndex20Keys)->UseManualTime();

}  // namespace
