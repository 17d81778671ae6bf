#pragma once
// Pieces shared by the background indexing tests (a benchmark may include them too; they report
// through GoogleTest's assertions): a dossier whose tables have the sample layout of the
// sources tests, each with a real data file made through BTRCALL and filled with records; a
// client that records every callback with the thread it ran on; loops that call the manager as
// an application does; and a long write of the application that keeps a file's builds waiting.
//
// Thread-safety: everything here is for the test's own thread, but for LongWrite, which runs
// its transaction on a thread of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "indexing/VIxManagerTestHook.h"
#include "model/VIxError.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "model/VIxIndex.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxHandlerLock.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/sources/SourcesTestSupport.h"
#include "tests/support/PrivatePostgres.h"
#include "tests/support/ScratchFolder.h"

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Dossiers

// One table of a dossier: its data file's name, the engine's page size (512 gives a file room
// for 8 key segments, 4096 for 119), the keys the file is made with (the dictionary's two
// sample keys by default), how many records it gets, and the file's record length: the
// dictionary's by default, longer for a file with bytes past every variable (such a file
// gets no records).
struct IndexingTable {
  std::string fileName;
  unsigned records = 0;
  unsigned pageSize = 4096;
  std::vector<std::vector<SegmentDef>> keys = SampleKeys();
  unsigned recordLength = kSampleRecordLength;
};

// Sample records: CODE is the number written in 9 digits, NAME one of `names` distinct names
// in turn (so a unique key on NAME fails while `names` is below the count).
inline void InsertSampleRecords(const std::string& path, unsigned count, unsigned first = 0,
                                unsigned names = 1000000000) {
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0) << path;
  unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
  ASSERT_EQ(BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0), 0);
  char code[16];
  for (unsigned i = first; i < first + count; ++i) {
    std::snprintf(code, sizeof code, "%09u", i);
    ASSERT_EQ(file.Insert(SampleRecord(code, "NAME" + std::to_string(i % names))), 0);
  }
  ASSERT_EQ(BTRCALL(BTRV_OP_END_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0), 0);
}

// The rubric at position `i` of a dictionary, as a table (null when it is none).
inline DRubricTable* TableAt(DDicoHandler& handler, std::size_t i) {
  VIxHandlerLock hold(&handler);
  DRubric* rubric = handler.m_Dico.EnumRubrics(1);
  for (std::size_t n = 0; n < i; ++n) rubric = handler.m_Dico.EnumRubrics(0);
  return dynamic_cast<DRubricTable*>(rubric);
}

// A dossier folder with one table of the sample layout per entry (tables CLIENTS0, CLIENTS1,
// ...; dictionary keys 0 on CODE and 1 on NAME case-insensitive then CODE descending), its
// dictionary open.
class IndexingDossier {
 public:
  explicit IndexingDossier(const std::vector<IndexingTable>& tables) : tables_(tables) {
    DDicoBuilder builder;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const std::string name = "CLIENTS" + std::to_string(i);
      FillSample(builder, builder.AddTable(name.c_str(), tables[i].fileName.c_str(), kSampleRecordLength));
    }
    Chaine error;
    if (!builder.Save(folder_.Path().c_str(), &error) || !handler_.Open(folder_.Path().c_str(), &error)) {
      ADD_FAILURE() << static_cast<const char*>(error);
      return;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (OnServer()) LinkToServer(DataFile(i));
      MakeDataFile(DataFile(i), tables[i].recordLength, tables[i].pageSize, tables[i].keys);
      if (tables[i].records != 0) InsertSampleRecords(DataFile(i), tables[i].records);
    }
  }

  DDicoHandler& Handler() { return handler_; }
  const std::string& Folder() const { return folder_.Path(); }
  // The table of entry `i`, in the dictionary's order.
  DRubricTable* Table(std::size_t i = 0) { return TableAt(handler_, i); }
  std::string DataFile(std::size_t i = 0) const { return folder_.File(tables_[i].fileName); }
  std::string LockFile(std::size_t i = 0) const { return SiblingFile(i, ".ilk"); }
  std::string StampFile(std::size_t i = 0) const { return SiblingFile(i, ".ist"); }

 private:
  std::string SiblingFile(std::size_t i, const char* extension) const {
    const std::string data = DataFile(i);
    return data.substr(0, data.rfind('.')) + extension;
  }

  // VORMAK_INDEXING_ON_SERVER=1 (the suite's run on a server, see CMakeLists.txt) puts every
  // data file of the dossier in a table of the private PostgreSQL cluster: a link file at its
  // path, which Create then makes on the server.
  static bool OnServer() {
    const char* onServer = std::getenv("VORMAK_INDEXING_ON_SERVER");
    return onServer && std::string(onServer) == "1";
  }
  static void LinkToServer(const std::string& path) {
    std::string why;
    PrivatePostgres* cluster = PrivatePostgres::Shared(why);
    if (!cluster) {
      ADD_FAILURE() << "PostgreSQL cannot run here: " << why;
      return;
    }
    static int tables = 0;
    std::FILE* link = std::fopen(path.c_str(), "wb");
    if (!link) return;
    std::fprintf(link, "vormak-link 1\nserver=host='%s' dbname=postgres user=postgres\ntable=indexing_%d_%d\n",
                 cluster->SocketFolder().c_str(), static_cast<int>(getpid()), ++tables);
    std::fclose(link);
  }

  ScratchFolder folder_{"vormak-indexing"};
  std::vector<IndexingTable> tables_;
  DDicoHandler handler_;
};

inline bool FileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// The keys of a data file as "<key number>:<text>" (SourcesTestSupport's Describe).
inline std::vector<std::string> KeysOf(DRubricTable* table, const std::string& path) {
  VIxIndexSet set;
  VIxBtrvFile file(table, path.c_str(), "");
  EXPECT_TRUE(file.Read(set)) << file.GetLastError();
  return Describe(set);
}

// The stamp lines of a stamp file, "name=value" each, in file order.
inline std::vector<std::string> StampLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string content = ReadWholeFile(path);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('=') != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The age in days of the stamp line named `name` (an index's text form); -1 when the file
// has no such line or its value is not a date.
inline double StampAgeInDays(const std::string& path, const std::string& name) {
  for (const std::string& line : StampLines(path)) {
    const std::size_t equal = line.find('=');
    if (line.substr(0, equal) != name) continue;
    VTimeStamp stamp;
    if (!stamp.ParseIso8601(line.substr(equal + 1).c_str(), VTimeZone(VTimeZone::kUtcId))) return -1;
    VTimeStamp now;
    now.Set(VTimeStamp::eNow);
    return double((now - stamp).Ticks()) / double(VTimeStamp::TicksPerUnit(VTimeStamp::eDay));
  }
  return -1;
}

// Writes a stamp file whose lines stamp each index `days` days before now.
struct AgedStamp {
  VIxIndex index;
  int days;
};
inline void WriteStampFile(const std::string& path, const std::vector<AgedStamp>& stamps) {
  const VTimeZone universal(VTimeZone::kUtcId);
  std::string content = "[Stamp]\r\n";
  for (const AgedStamp& stamp : stamps) {
    VTimeStamp when;
    when.Set(VTimeStamp::eNow);
    when.AddCount(-stamp.days, VTimeStamp::eDay);
    content += Text(stamp.index.Encode()) + "=" + Text(when.FormatIso8601(universal)) + "\r\n";
  }
  WriteWholeFile(path, content);
}

// ---------------------------------------------------------------------------------------------
// Callbacks

// One callback as a client saw it.
struct Outcome {
  bool done;          // OnDone, else OnError
  std::string index;  // OnDone: the index's text form
  short keyNumber;    // OnDone: its key number
  int code;           // OnError: the error's code
  int status;         // OnError: its Btrieve status
  std::thread::id thread;
};

// Records every callback it receives; `during`, when set, runs inside each callback.
class RecordingClient : public VIxINotify {
 public:
  void OnError(const VIxError& error) override {
    outcomes.push_back(Outcome{false, "", -1, error.Code(), error.BtrvErr(), std::this_thread::get_id()});
    if (during) during();
  }
  void OnDone(const VIxIndex& index) override {
    outcomes.push_back(Outcome{true, Text(index.Encode()), index.KeyNumber(), 0, 0, std::this_thread::get_id()});
    if (during) during();
  }

  std::vector<Outcome> outcomes;
  std::function<void()> during;
};

// ---------------------------------------------------------------------------------------------
// The application's loop

// Calls Notify until no background work is left; false after `timeout` with work left.
inline bool DeliverAll(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
  const Clock::time_point end = Clock::now() + timeout;
  VIxManager& manager = VIxManager::Default();
  for (;;) {
    manager.Notify();
    if (!manager.IsRunning()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Calls Notify until `condition` holds; false after `timeout`.
inline bool DeliverUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
  const Clock::time_point end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    VIxManager::Default().Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits, without calling the manager, until `condition` holds; false after `timeout`.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
  const Clock::time_point end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A long write of the application: a thread of its own begins a transaction and inserts a
// record into the data file, which keeps every other writer of the file (a key build
// included) waiting until End; a writer that waits 5 s gets status 85.
class LongWrite {
 public:
  explicit LongWrite(const std::string& path) : thread_([this, path] { Run(path); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_ != kStarting; });
  }
  ~LongWrite() { End(); }
  LongWrite(const LongWrite&) = delete;
  LongWrite& operator=(const LongWrite&) = delete;

  // The transaction holds the file's write lock.
  bool Holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == kHolding;
  }
  // Rolls the write back and ends the thread.
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_ == kHolding) state_ = kEnding;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  enum State { kStarting, kHolding, kFailed, kEnding };

  void Run(const std::string& path) {
    OpenedFile file;
    unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
    const bool holding = file.Open(path) == 0 &&
                         BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0) == 0 &&
                         file.Insert(SampleRecord("LONGWRITE", "LONG WRITE")) == 0;
    std::unique_lock<std::mutex> lock(mutex_);
    state_ = holding ? kHolding : kFailed;
    changed_.notify_all();
    changed_.wait(lock, [this] { return state_ != kHolding; });
    lock.unlock();
    if (holding) BTRCALL(BTRV_OP_ABORT_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = kStarting;
  std::thread thread_;
};

// Keeps the builds of a data file waiting for its life (a long write that ends before the
// engine gives up), so that a test can make several requests on the file while no worker
// touches its stamp file: a Get that finds the stamp file open by the worker at that moment
// answers code 8.
class HoldBuilds {
 public:
  explicit HoldBuilds(const std::string& path) : write_(path) { EXPECT_TRUE(write_.Holding()); }

 private:
  LongWrite write_;
};
