// Create Index while the file stays open to the writers of this process and of others: the
// key ends exact whatever they do meanwhile, a unique key never ends over duplicates, and the
// writes keep the key afterwards.

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "tests/btrieve/BtrvOnlineBuildSupport.h"
#include "platform/win32/Win32System.h"
#include "tests/support/ChildProcess.h"

namespace {

// Child role: a random writer (writer number args[1], seed args[2]) on the file at args[0],
// from "go" until its input ends; then reports "<operations> <failures>".
int RandomWriterRole(const std::vector<std::string>& args) {
  RandomWriter writer(args.at(0), static_cast<unsigned>(std::stoul(args.at(1))),
                      static_cast<unsigned>(std::stoul(args.at(2))));
  if (!writer.Ready()) return 2;
  TellParent("ready");
  if (ReadFromParent() != "go") return 3;
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) writer.Step();
  });
  ReadFromParent();
  stop = true;
  loop.join();
  TellParent(std::to_string(writer.Operations()) + " " + std::to_string(writer.Failures()));
  return 0;
}
const bool kRandomWriterRole = RegisterChildRole("btrv-random-writer", &RandomWriterRole);

// Writers of this process (threads) and of another (a child) at work on one file.
class Writers {
 public:
  Writers(const std::string& path, unsigned threads) {
    child_.Start("btrv-random-writer", {path, "0", "11"});
    EXPECT_EQ(child_.ReadLine(), "ready");
    for (unsigned i = 1; i <= threads; ++i) writers_.push_back(std::make_unique<RandomWriter>(path, i, 11 + i));
  }

  void Start() {
    child_.Send("go");
    for (auto& writer : writers_) {
      ASSERT_TRUE(writer->Ready());
      threads_.emplace_back([this, &writer] {
        while (!stop_.load()) {
          writer->Step();
          operations_.fetch_add(1);
        }
      });
    }
  }

  // Operations the threads have made so far.
  long Operations() const { return operations_.load(); }

  // Stops every writer and checks that none met a failure.
  void Stop() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    for (auto& writer : writers_) EXPECT_EQ(writer->Failures(), 0) << "a writer of this process failed";
    child_.CloseInput();
    const std::string report = child_.ReadLine();
    EXPECT_NE(report, "");
    EXPECT_EQ(report.substr(report.find(' ') + 1), "0") << "the writing process failed: " << report;
    EXPECT_EQ(child_.Wait(), 0);
  }

 private:
  ChildProcess child_;
  std::vector<std::unique_ptr<RandomWriter>> writers_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> operations_{0};
};

struct ExactCase {
  const char* what;
  std::vector<SegmentDef> key;
  const char* memory;  // VORMAK_BTRV_BUILD_MEMORY: small enough to spill sorted runs, or null
};

TEST(BtrvOnlineBuildTest, TheKeyIsExactWhateverWritersOfThisAndAnotherProcessDoMeanwhile) {
  const ExactCase cases[] = {
      {"a duplicate-allowing key of two segments", kTextNumberKey, nullptr},
      {"a unique key, its sorted runs spilled to files", kSerialKey, "65536"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string path = folder.File("BUSY.DAT");
    FillFile(path, kBusyRecords);
    std::optional<ScopedEnvironment> memory;
    if (c.memory) memory.emplace("VORMAK_BTRV_BUILD_MEMORY", c.memory);
    Writers writers(path, 3);
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    writers.Start();
    const long before = writers.Operations();
    ASSERT_EQ(file.CreateIndex(c.key, 128 + 1), 0);
    const long during = writers.Operations() - before;
    // The writes keep the new key too, for a while, before everything stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    writers.Stop();
    EXPECT_GT(during, 0) << "no write went on while the key was built";
    ExpectExactKey(file, 1, c.key);
  }
}

TEST(BtrvOnlineBuildTest, WritesKeepAKeyMadeByCreateIndexAndItsUniqueness) {
  ScratchFolder folder;
  const std::string path = folder.File("KEPT.DAT");
  FillFile(path, 1000);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  ASSERT_EQ(file.CreateIndex(kTextNumberKey, 128 + 1), 0);
  ASSERT_EQ(file.CreateIndex(kSerialKey, 128 + 2), 0);
  ASSERT_EQ(file.CreateIndex(kFillerKey, 128 + 3), 0);
  // A serial another record holds: refused on Insert and Update, inside a transaction too,
  // where the refused write leaves the transaction's earlier ones.
  EXPECT_EQ(file.Insert(MakeRecord(5000, "ZZZZZZ", 1, SerialOf(7))), BTRV_STATUS_DUPLICATE_KEY);
  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  EXPECT_EQ(file.Insert(MakeRecord(5001, "YYYYYY", 2, 5001)), 0);
  EXPECT_EQ(file.Insert(MakeRecord(5002, "XXXXXX", 3, SerialOf(8))), BTRV_STATUS_DUPLICATE_KEY);
  ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
  std::string key = IdKey(9), record;
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  EXPECT_EQ(file.Update(MakeRecord(9, "WWWWWW", 4, SerialOf(10)), 0), BTRV_STATUS_DUPLICATE_KEY);
  // A record keeps its own value, and moves to a free one.
  EXPECT_EQ(file.Update(MakeRecord(9, "WWWWWW", 4, SerialOf(9)), 0), 0);
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  EXPECT_EQ(file.Update(MakeRecord(9, "VVVVVV", 5, 777777), 0), 0);
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  EXPECT_EQ(file.Update(MakeRecord(9, "VVVVVV", 5, 777777, 'u'), 0), BTRV_STATUS_KEY_NOT_MODIFIABLE)
      << "key 3 has no 0x0002";
  key = IdKey(11);
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  EXPECT_EQ(file.Delete(), 0);
  EXPECT_EQ(file.RecordCount(), 1000u);
  ExpectExactKey(file, 1, kTextNumberKey);
  ExpectExactKey(file, 2, kSerialKey);
  ExpectExactKey(file, 3, kFillerKey);
  // Reopened, the keys read as they were written.
  file.Close();
  ASSERT_EQ(file.Open(path), 0);
  std::string value = SerialKey(777777);
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 2, value, record), 0);
  EXPECT_EQ(record.substr(4, 6), "VVVVVV");
  ExpectExactKey(file, 2, kSerialKey);
}

// A build of key 1 on another thread of this process, its files slowed down.
class BackgroundBuild {
 public:
  BackgroundBuild(const std::string& path, const std::vector<SegmentDef>& key)
      : publication_("VORMAK_BTRV_BUILD_PUBLISH_MS", "1"),
        slow_(std::chrono::microseconds(300), std::chrono::microseconds(300)) {
    EXPECT_EQ(file_.Open(path), 0);
    thread_ = std::thread([this, key] { status_ = file_.CreateIndex(key, 128 + 1); });
  }
  ~BackgroundBuild() { Wait(); }

  short Wait() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }

 private:
  ScopedEnvironment publication_;
  SlowFiles slow_;
  OpenedFile file_;
  std::thread thread_;
  short status_ = -1;
};

// Enough records for a build whose reads are slowed down to scan for a while. A writing phase
// long enough to act in takes kBusyRecords: it writes pages out only when they no longer fit
// SQLite's page cache.
constexpr std::uint32_t kSlowRecords = 50000;

struct DuplicateCase {
  const char* when;
  bool before;  // the duplicate is in the file before the build starts
  bool undone;  // the writer removes it again while the key is built
  short buildStatus;
};

TEST(BtrvOnlineBuildTest, AUniqueKeyNeverEndsOverDuplicatesThatWereThereOrThatAWriterMadeMeanwhile) {
  const DuplicateCase cases[] = {
      {"held before the build", true, false, BTRV_STATUS_DUPLICATE_KEY},
      {"made by a writer mid-build", false, false, BTRV_STATUS_DUPLICATE_KEY},
      {"made and undone by a writer mid-build", false, true, 0},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.when);
    ScratchFolder folder;
    const std::string path = folder.File("UNIQUE.DAT");
    FillFile(path, kSlowRecords);
    OpenedFile writer;
    ASSERT_EQ(writer.Open(path), 0);
    const std::string twin = MakeRecord(kSlowRecords, "TWINNY", 1, SerialOf(6));
    if (c.before) {
      ASSERT_EQ(writer.Insert(twin), 0);
    }
    const std::vector<std::string> schema = SchemaNames(path);
    short buildStatus = -1;
    {
      BackgroundBuild build(path, kSerialKey);
      if (!c.before) {
        ASSERT_TRUE(WaitForPhase(path, BTRV_BUILD_SCANNING));
        // The key does not exist yet: the writer is never refused for it.
        EXPECT_EQ(writer.Insert(twin), 0);
        if (c.undone) {
          EXPECT_EQ(writer.Delete(), 0);
        }
        EXPECT_NE(ReadProgress(path).phase, BTRV_BUILD_NONE) << "the build ended before the writer's change";
      }
      buildStatus = build.Wait();
    }
    EXPECT_EQ(buildStatus, c.buildStatus);
    if (buildStatus == 0) {
      ExpectExactKey(writer, 1, kSerialKey);
      continue;
    }
    // No trace of the key, and nothing that stops it once the duplicate goes.
    EXPECT_EQ(KeyNumbers(writer), std::vector<int>{0});
    EXPECT_EQ(SchemaNames(path), schema);
    std::string key = IdKey(kSlowRecords), record;
    ASSERT_EQ(writer.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
    ASSERT_EQ(writer.Delete(), 0);
    ASSERT_EQ(writer.CreateIndex(kSerialKey, 128 + 1), 0);
    ExpectExactKey(writer, 1, kSerialKey);
  }
}

TEST(BtrvOnlineBuildTest, AStopFromAnotherThreadEndsTheBuildWithItsStatusAndLeavesTheFileAsBefore) {
  for (int phase : {BTRV_BUILD_SCANNING, BTRV_BUILD_WRITING}) {
    SCOPED_TRACE(phase);
    ScratchFolder folder;
    const std::string path = folder.File("STOPPED.DAT");
    FillFile(path, kBusyRecords);
    const std::vector<std::string> schema = SchemaNames(path);
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    EXPECT_EQ(BTRVSTOPBUILD(path.c_str()), BTRV_STATUS_NO_BUILD);
    {
      BackgroundBuild build(path, kTextNumberKey);
      ASSERT_TRUE(WaitForPhase(path, phase));
      // One build at a time, in this process as in any other.
      EXPECT_EQ(file.CreateIndex(kSerialKey, 128 + 2), BTRV_STATUS_FILE_LOCKED);
      ASSERT_EQ(BTRVSTOPBUILD(path.c_str()), 0);
      EXPECT_EQ(build.Wait(), BTRV_STATUS_BUILD_STOPPED);
    }
    EXPECT_EQ(BTRVSTOPBUILD(path.c_str()), BTRV_STATUS_NO_BUILD);
    EXPECT_EQ(ReadProgress(path).phase, BTRV_BUILD_NONE);
    EXPECT_EQ(KeyNumbers(file), std::vector<int>{0});
    EXPECT_EQ(file.RecordCount(), kBusyRecords);
    EXPECT_EQ(SchemaNames(path), schema);
    ASSERT_EQ(file.CreateIndex(kTextNumberKey, 128 + 1), 0);
    ExpectExactKey(file, 1, kTextNumberKey);
  }
}

TEST(BtrvOnlineBuildTest, TheStopEntryRefusesWhatNamesNoBuild) {
  ScratchFolder folder;
  EXPECT_EQ(BTRVSTOPBUILD(nullptr), BTRV_STATUS_INVALID_FILE_NAME);
  EXPECT_EQ(BTRVSTOPBUILD(""), BTRV_STATUS_INVALID_FILE_NAME);
  EXPECT_EQ(BTRVSTOPBUILD(folder.File("MISSING.DAT").c_str()), BTRV_STATUS_FILE_NOT_FOUND);
  EXPECT_EQ(BTRVSTOPBUILD(folder.Path().c_str()), BTRV_STATUS_NO_BUILD);
}

TEST(BtrvOnlineBuildTest, WhileAKeyIsBuiltElsewhereWritesGoOnAndOtherKeyChangesWait) {
  ScratchFolder folder;
  const std::string path = folder.File("ELSEWHERE.DAT");
  FillFile(path, kBusyRecords);
  ChildProcess builder;
  ASSERT_TRUE(builder.Start("btrv-slow-build", {path, "text", "300", "300"}));
  ASSERT_EQ(builder.ReadLine(), "building");
  ASSERT_TRUE(WaitForPhase(path, BTRV_BUILD_SCANNING));
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.Insert(MakeRecord(kBusyRecords, "NEWONE", 3, 3)), 0);
  EXPECT_EQ(file.CreateIndex(kSerialKey, 128 + 2), BTRV_STATUS_FILE_LOCKED);
  EXPECT_EQ(file.DropIndex(128 + 0), BTRV_STATUS_FILE_LOCKED);
  OpenedFile exclusive;
  EXPECT_EQ(exclusive.Open(path, BTRV_OPEN_EXCLUSIVE), BTRV_STATUS_INCOMPATIBLE_MODE);
  EXPECT_EQ(CreateDataFile(path, FileDefinition(kRecordLength, 4096, {{kIdKey}})), BTRV_STATUS_FILE_LOCKED);
  EXPECT_NE(ReadProgress(path).phase, BTRV_BUILD_NONE) << "the build ended before the checks";
  EXPECT_EQ(builder.ReadLine(), "0");
  builder.CloseInput();
  EXPECT_EQ(builder.Wait(), 0);
  EXPECT_EQ(KeyNumbers(file), (std::vector<int>{0, 1}));
  ExpectExactKey(file, 1, kTextNumberKey);
}

// What a reader expects of every sample of a build of key 1 (kTextNumberKey) on a file of
// kBusyRecords records, started at `started` or later by this machine and user.
void ExpectSample(const BTRV_BUILD_PROGRESS& progress, std::int64_t started) {
  static const std::map<int, std::string> kNames = {{BTRV_BUILD_SCANNING, "scanning"},
                                                    {BTRV_BUILD_SORTING, "sorting"},
                                                    {BTRV_BUILD_WRITING, "writing"},
                                                    {BTRV_BUILD_CATCHING_UP, "catching up"},
                                                    {BTRV_BUILD_FINISHING, "finishing"}};
  ASSERT_EQ(kNames.count(progress.phase), 1u) << progress.phase;
  EXPECT_EQ(progress.phaseName, kNames.at(progress.phase));
  const bool counted = progress.phase == BTRV_BUILD_SCANNING || progress.phase == BTRV_BUILD_WRITING;
  EXPECT_EQ(progress.counted, counted ? 1 : 0);
  EXPECT_EQ(progress.total, counted ? kBusyRecords : 0u);
  EXPECT_LE(progress.done, progress.total);
  EXPECT_EQ(progress.keyNumber, 1);
  std::vector<SegmentDef> numbered = kTextNumberKey;
  for (SegmentDef& segment : numbered) segment.keyNumber = 1;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(progress.keyBlocks), progress.blocksLength),
            KeyBlocks(numbered));
  EXPECT_GE(progress.startedAt, started);
  EXPECT_LE(progress.startedAt, static_cast<std::int64_t>(std::time(nullptr)));
  char machine[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof machine;
  ASSERT_TRUE(GetComputerNameA(machine, &size));
  EXPECT_STREQ(progress.machine, machine);
  char user[UNLEN + 1] = {};
  size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  EXPECT_STREQ(progress.user, user);
}

void ExpectNoBuild(const BTRV_BUILD_PROGRESS& progress) {
  EXPECT_EQ(progress.phase, BTRV_BUILD_NONE);
  EXPECT_STREQ(progress.phaseName, "none");
  EXPECT_EQ(progress.counted, 0);
  EXPECT_EQ(progress.done + progress.total + progress.blocksLength + progress.startedAt, 0u);
  EXPECT_EQ(progress.machine[0] + progress.user[0], 0);
}

TEST(BtrvOnlineBuildTest, AnyProcessReadsWhereABuildStandsAndABuildWhoseProcessDiedReadsAsNone) {
  ScratchFolder folder;
  const std::string path = folder.File("WATCHED.DAT");
  FillFile(path, kBusyRecords);
  const std::vector<std::string> schema = SchemaNames(path);
  short status = -1;
  ExpectNoBuild(ReadProgress(path, &status));
  EXPECT_EQ(status, 0);
  const std::int64_t started = std::time(nullptr);
  ChildProcess builder;
  ASSERT_TRUE(builder.Start("btrv-slow-build", {path, "text", "300", "300"}));
  ASSERT_EQ(builder.ReadLine(), "building");
  std::map<int, std::vector<std::uint64_t>> done;  // by phase, every count read in turn
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (done[BTRV_BUILD_WRITING].empty() && std::chrono::steady_clock::now() < until) {
    const BTRV_BUILD_PROGRESS progress = ReadProgress(path, &status);
    ASSERT_EQ(status, 0);
    if (progress.phase == BTRV_BUILD_NONE) continue;  // not started yet
    ExpectSample(progress, started);
    done[progress.phase].push_back(progress.done);
  }
  const std::vector<std::uint64_t>& scanned = done[BTRV_BUILD_SCANNING];
  EXPECT_TRUE(std::is_sorted(scanned.begin(), scanned.end()));
  EXPECT_GT(std::set<std::uint64_t>(scanned.begin(), scanned.end()).size(), 1u) << "the scan's count never moved";
  ASSERT_FALSE(done[BTRV_BUILD_WRITING].empty()) << "the build was never seen writing";
  builder.Kill();
  builder.Wait();
  // Its row is still in the file (BtrvCrashTest checks who removes it), but its process is gone.
  EXPECT_NE(SchemaNames(path), schema);
  ExpectNoBuild(ReadProgress(path, &status));
  EXPECT_EQ(status, 0);
}

TEST(BtrvOnlineBuildTest, TheProgressEntryRefusesWhatIsNotADataFile) {
  ScratchFolder folder;
  const std::string text = folder.File("TEXT.DAT");
  WriteWholeFile(text, "not a data file");
  EXPECT_EQ(BTRVBUILDPROGRESS(text.c_str(), nullptr), BTRV_STATUS_INVALID_FILE_NAME);
  const std::string missing = folder.File("MISSING.DAT");
  const struct {
    const char* path;
    short status;
  } cases[] = {
      {nullptr, BTRV_STATUS_INVALID_FILE_NAME},
      {"", BTRV_STATUS_INVALID_FILE_NAME},
      {missing.c_str(), BTRV_STATUS_FILE_NOT_FOUND},
      {text.c_str(), BTRV_STATUS_NOT_A_DATA_FILE},
      {folder.Path().c_str(), BTRV_STATUS_NOT_A_DATA_FILE},
  };
  for (const auto& c : cases) {
    BTRV_BUILD_PROGRESS progress;
    std::memset(&progress, 0x5A, sizeof progress);  // what the caller's memory held before
    EXPECT_EQ(BTRVBUILDPROGRESS(c.path, &progress), c.status) << (c.path ? c.path : "null");
    ExpectNoBuild(progress);
  }
}

// Opens of /proc/self/fd fail, as where /proc is not mounted; the others go through.
int OpenWithoutProc(const char* path, int flags, mode_t mode) {
  if (std::string(path).rfind("/proc/self/fd/", 0) == 0) {
    errno = ENOENT;
    return -1;
  }
  return ScopedSystemCall::Standard<int(const char*, int, mode_t)>("open")(path, flags, mode);
}

TEST(BtrvOnlineBuildTest, ABuildNeedsNoProcFileSystem) {
  ScratchFolder folder;
  const std::string path = folder.File("NOPROC.DAT");
  FillFile(path, 1000);
  ScopedSystemCall withoutProc("open", &OpenWithoutProc);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.Insert(MakeRecord(1000, "NOPROC", 1, SerialOf(1000))), 0);
  ASSERT_EQ(file.CreateIndex(kSerialKey, 128 + 1), 0);
  ExpectExactKey(file, 1, kSerialKey);
}

}  // namespace
