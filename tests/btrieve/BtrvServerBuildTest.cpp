// Create Index on a linked file builds the key's index concurrently: writers of this and other
// clients go on, the key is exact, a unique key over duplicates gives 5 and leaves nothing, the
// build's progress is read from the path and BTRVSTOPBUILD stops it (901, nothing left), and a
// killed builder's leftovers go at the next Open. A build is held at its start, deterministically,
// by a transaction open on another table of the same database, for which CREATE INDEX
// CONCURRENTLY waits.

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "tests/btrieve/BtrvServerTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

constexpr std::uint32_t kRecords = 2000;
const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};
const SegmentDef kTextKey{5, 12, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_STRING};
const SegmentDef kUniqueTextKey{5, 12, 0, BTRV_TYPE_STRING};

std::string Record(std::uint32_t id, std::uint32_t text) {
  std::string record(32, ' ');
  std::memcpy(record.data(), &id, 4);
  const std::string name = "n" + std::to_string(text % 613);
  std::memcpy(record.data() + 4, name.data(), name.size());
  return record;
}

short Transaction(unsigned short operation) { return BTRCALL(operation, nullptr, nullptr, nullptr, nullptr, 0, 0); }

// Child role "server-build" <path>: opens the linked file, says "open", builds the text key.
int ServerBuildRole(const std::vector<std::string>& args) {
  OpenedFile file;
  if (file.Open(args[0]) != 0) return 2;
  TellParent("open");
  return file.CreateIndex({kTextKey}, 128 + 1);
}
const bool kServerBuildRole = RegisterChildRole("server-build", &ServerBuildRole);

// Another client's writer on the file at `path`, from construction to Stop: it inserts records
// numbered from kRecords on and, with `deletes`, deletes every third one it inserted; it counts
// its writes and the calls that failed.
class Writer {
 public:
  Writer(const std::string& path, bool deletes) : thread_([this, path, deletes] { Run(path, deletes); }) {}
  ~Writer() { Stop(); }
  // Stops once it has made at least 20 writes.
  void Stop() {
    going_ = false;
    if (thread_.joinable()) thread_.join();
  }
  int Writes() const { return writes_; }
  int Failures() const { return failures_; }

 private:
  void Run(const std::string& path, bool deletes) {
    OpenedFile mine;
    if (mine.Open(path) != 0) {
      ++failures_;
      return;
    }
    for (std::uint32_t id = kRecords; going_ || writes_ < 20; ++id) {
      if (mine.Insert(Record(id, id * 13), 0) != 0) ++failures_;
      std::string key(reinterpret_cast<const char*>(&id), 4);
      std::string record;
      if (deletes && id % 3 == 0 && mine.Get(BTRV_OP_GET_EQUAL, 0, key, record) == 0 && mine.Delete() != 0)
        ++failures_;
      ++writes_;
    }
  }

  std::atomic<bool> going_{true};
  std::atomic<int> writes_{0};
  std::atomic<int> failures_{0};
  std::thread thread_;  // last: it starts once the counters are there
};

class BtrvServerBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VORMAK_NEED_POSTGRES(cluster_);
    link_ = LinkTo(*cluster_, UniqueTable("build"));
    path_ = folder_.File("BUILT.DAT");
    WriteLinkFile(path_, link_);
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(32, 1024, {{kIdKey}})), 0);
    ASSERT_EQ(file_.Open(path_), 0);
    ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
    for (std::uint32_t id = 0; id < kRecords; ++id) ASSERT_EQ(file_.Insert(Record(id, id * 7)), 0);
    ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
  }

  // The server's objects of the file whose names the engine did not make for its keys: what a
  // build leaves behind (its table, an index or a function no key names).
  std::vector<std::string> Leftovers() {
    std::unique_ptr<BtrvServerSession> session;
    EXPECT_EQ(BtrvServerSession::Connect(link_, "", session), 0);
    BtrvServerResult result;
    EXPECT_EQ(
        session->Run("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid ="
                     " c.relnamespace WHERE n.nspname = 'vormak' AND c.relname LIKE $1 || '#%' AND c.relname"
                     " NOT IN ($1 || '#file', $1 || '#key', $1 || '#seq', $1 || '#file_pkey', $1 ||"
                     " '#key_pkey', $1 || '#key_index_number_key', $1 || '_pkey') AND c.relname NOT IN"
                     " (SELECT $1 || '#' || index_number FROM " +
                         BtrvServerNames(link_.table).Keys() +
                         ") UNION ALL SELECT p.proname FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n"
                         " ON n.oid = p.pronamespace WHERE n.nspname = 'vormak' AND p.proname LIKE $1 || '#k%'"
                         " AND p.proname NOT IN (SELECT $1 || '#k' || index_number FROM " +
                         BtrvServerNames(link_.table).Keys() + ")",
                     BtrvServerParameters().Text(link_.table), result),
        0);
    std::vector<std::string> names;
    for (int row = 0; row < result.Rows(); ++row) names.push_back(result.Text(row, 0));
    return names;
  }

  // Opens a transaction on another linked table of the same database, which every build
  // started meanwhile waits for; ended by EndBlocker.
  void StartBlocker() {
    const std::string other = folder_.File("OTHER.DAT");
    WriteLinkFile(other, LinkTo(*cluster_, UniqueTable("blocker")));
    ASSERT_EQ(CreateDataFile(other, FileDefinition(32, 1024, {{kIdKey}})), 0);
    ASSERT_EQ(blocker_.Open(other), 0);
    ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(blocker_.Insert(Record(1, 1)), 0);
  }
  void EndBlocker() { EXPECT_EQ(Transaction(BTRV_OP_ABORT_TRANSACTION), 0); }

  // Waits until BTRVBUILDPROGRESS shows a build of the file (in `phase`, when given); false
  // after 10 s.
  bool WaitForBuild(BTRV_BUILD_PROGRESS& progress, int phase = BTRV_BUILD_NONE) {
    for (int i = 0; i < 1000; ++i) {
      if (BTRVBUILDPROGRESS(path_.c_str(), &progress) == 0 && progress.phase != BTRV_BUILD_NONE &&
          (phase == BTRV_BUILD_NONE || progress.phase == phase))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Checks key `number` against the records read through key 0: every record once, in the
  // order of the text then the id.
  void ExpectExactTextKey(int number) {
    std::vector<std::string> expected = file_.Walk(0);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string& a, const std::string& b) { return a.substr(4, 12) < b.substr(4, 12); });
    EXPECT_EQ(file_.Walk(static_cast<signed char>(number)), expected);
    std::vector<std::string> backward = file_.Walk(static_cast<signed char>(number), nullptr, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
  }

  PrivatePostgres* cluster_ = nullptr;
  ScratchFolder folder_;
  BtrvLink link_;
  std::string path_;
  OpenedFile file_;
  OpenedFile blocker_;
};

TEST_F(BtrvServerBuildTest, WritersGoOnWhileTheKeyIsBuiltAndTheKeyIsExact) {
  Writer writer(path_, true);
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
  writer.Stop();
  EXPECT_EQ(writer.Failures(), 0);
  ExpectExactTextKey(1);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(file_.RecordCount(), file_.Walk(1).size());
}

// Drop Index takes the records' table for itself: a writer of another connection waits for
// it and goes on, neither of them failing (no lock cycle for the server to break after its
// deadlock check, which would cost the writer 85 after a second).
TEST_F(BtrvServerBuildTest, WritersWaitForADropIndexAndNeitherFails) {
  Writer writer(path_, false);
  // Apart enough that no insert meets the three changes of keys in a row that give it 85.
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(file_.DropIndex(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  writer.Stop();
  EXPECT_EQ(writer.Failures(), 0);
  EXPECT_EQ(file_.RecordCount(), kRecords + writer.Writes());
}

TEST_F(BtrvServerBuildTest, AUniqueKeyOverDuplicatesGivesFiveAndLeavesNothing) {
  EXPECT_EQ(file_.CreateIndex({kUniqueTextKey}, 128 + 1), BTRV_STATUS_DUPLICATE_KEY);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  std::vector<unsigned char> stat;
  ASSERT_EQ(file_.Stat(stat), 0);
  EXPECT_EQ(stat[4], 1) << "only key 0";
  EXPECT_EQ(file_.Insert(Record(kRecords, 1)), 0);
  // The same key with duplicates builds, as the key number it would have had.
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
  ExpectExactTextKey(1);
}

TEST_F(BtrvServerBuildTest, ProgressReadsTheBuildAndAStopEndsItWithNothingLeft) {
  StartBlocker();
  auto build = std::async(std::launch::async, [&] {
    OpenedFile mine;
    const short opened = mine.Open(path_);
    return opened ? opened : mine.CreateIndex({kTextKey}, 128 + 1);
  });
  // The index is made and checked (a scan of the few records, seen or not); its build then
  // waits for the transactions older than it.
  BTRV_BUILD_PROGRESS progress;
  ASSERT_TRUE(WaitForBuild(progress, BTRV_BUILD_FINISHING));
  EXPECT_STREQ(progress.phaseName, "finishing");
  EXPECT_FALSE(progress.counted);
  EXPECT_EQ(progress.keyNumber, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(progress.keyBlocks), progress.blocksLength).substr(0, 14),
            KeyBlocks({kTextKey}).substr(0, 14));
  EXPECT_GT(progress.startedAt, 0);
  EXPECT_STRNE(progress.machine, "");
  EXPECT_STRNE(progress.user, "");
  // While it runs, other key changes wait for no build, and writers go on (from a thread
  // outside the transaction that holds the build).
  std::thread([&] {
    OpenedFile other;
    ASSERT_EQ(other.Open(path_), 0);
    EXPECT_EQ(other.CreateIndex({kTextKey}, 128 + 2), BTRV_STATUS_FILE_LOCKED);
    EXPECT_EQ(other.DropIndex(128 + 0), BTRV_STATUS_FILE_LOCKED);
    EXPECT_EQ(other.Insert(Record(kRecords, 5)), 0);
  }).join();

  EXPECT_EQ(BTRVSTOPBUILD(path_.c_str()), 0);
  EXPECT_EQ(build.get(), BTRV_STATUS_BUILD_STOPPED);
  EndBlocker();
  EXPECT_EQ(BTRVSTOPBUILD(path_.c_str()), BTRV_STATUS_NO_BUILD);
  EXPECT_EQ(BTRVBUILDPROGRESS(path_.c_str(), &progress), 0);
  EXPECT_EQ(progress.phase, BTRV_BUILD_NONE);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
  ExpectExactTextKey(1);
}

// A stop asked while the build waits for the file's write lock (held by a transaction of this
// client) ends the build before its index is made, once the lock is given back.
TEST_F(BtrvServerBuildTest, AStopAskedWhileTheBuildWaitsForTheFileEndsItBeforeItsIndex) {
  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  ASSERT_EQ(file_.Insert(Record(kRecords, 1)), 0);
  auto build = std::async(std::launch::async, [&] {
    OpenedFile mine;
    const short opened = mine.Open(path_);
    return opened ? opened : mine.CreateIndex({kTextKey}, 128 + 1);
  });
  short asked = BTRV_STATUS_NO_BUILD;
  for (int i = 0; i < 1000 && asked == BTRV_STATUS_NO_BUILD; ++i) {
    asked = BTRVSTOPBUILD(path_.c_str());
    if (asked == BTRV_STATUS_NO_BUILD) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(asked, 0) << "the build registered";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Transaction(BTRV_OP_ABORT_TRANSACTION), 0);
  EXPECT_EQ(build.get(), BTRV_STATUS_BUILD_STOPPED);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  std::vector<unsigned char> stat;
  ASSERT_EQ(file_.Stat(stat), 0);
  EXPECT_EQ(stat[offsetof(BtrvStatHeader, keyCount)], 1u) << "no key but the first";
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
  ExpectExactTextKey(1);
}

TEST_F(BtrvServerBuildTest, AKilledBuildersLeftoversGoAtTheNextOpen) {
  StartBlocker();
  {
    ChildProcess builder;
    ASSERT_TRUE(builder.Start("server-build", {path_}));
    ASSERT_EQ(builder.ReadLine(), "open");
    BTRV_BUILD_PROGRESS progress;
    ASSERT_TRUE(WaitForBuild(progress));
    builder.Kill();
    builder.Wait();
  }
  EndBlocker();
  EXPECT_NE(Leftovers(), std::vector<std::string>{}) << "the build's table and function outlive the builder";
  // The builder's server process notices its client is gone and gives the build lock back.
  BTRV_BUILD_PROGRESS progress;
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = BTRVBUILDPROGRESS(path_.c_str(), &progress) == 0 && progress.phase == BTRV_BUILD_NONE;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(gone);
  OpenedFile next;
  ASSERT_EQ(next.Open(path_), 0);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(next.RecordCount(), kRecords);
  EXPECT_EQ(next.CreateIndex({kTextKey}, 128 + 1), 0);
  ExpectExactTextKey(1);
}

}  // namespace
