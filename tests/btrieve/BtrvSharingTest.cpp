// What holds between the position blocks of one thread, between threads and between processes
// that use one data file at once, a SQLite file or a linked file.

#include <chrono>
#include <thread>

#include "tests/btrieve/BtrvBackends.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

// Covers the four bytes where Record puts the id. Without the duplicates flag the key is unique,
// so every test has to hand out distinct ids.
const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};

// The length must match the 32 bytes in SetUp's definition; the 28 bytes after the id are filler.
std::string Record(std::uint32_t id) {
  std::string record(32, '.');
  std::memcpy(record.data(), &id, 4);
  return record;
}

// The position block is a fresh one that never opened a file: a transaction belongs to the calling
// thread, not to a block, and so covers every file the thread has open.
short Transaction(unsigned short operation) {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  return BTRCALL(operation, block, nullptr, nullptr, nullptr, 0, 0);
}

// Child role: opens the file, says "ready", and on "go" inserts records numbered from `first`
// for `seconds`; then reports "<inserted> <locked> <other failures>".
int InsertLoopRole(const std::vector<std::string>& args) {
  const std::string& path = args.at(0);
  std::uint32_t id = static_cast<std::uint32_t>(std::stoul(args.at(1)));
  const auto seconds = std::chrono::duration<double>(std::stod(args.at(2)));
  OpenedFile file;
  if (file.Open(path) != 0) return 2;
  TellParent("ready");
  if (ReadFromParent() != "go") return 3;
  long inserted = 0, locked = 0, other = 0;
  const auto end = std::chrono::steady_clock::now() + seconds;
  while (std::chrono::steady_clock::now() < end) {
    // The id moves on after a failure as well, so a refused insert is not tried again under the
    // same number.
    const short status = file.Insert(Record(id++));
    if (status == 0) {
      ++inserted;
    } else if (status == BTRV_STATUS_FILE_LOCKED) {
      ++locked;
    } else {
      ++other;
    }
  }
  TellParent(std::to_string(inserted) + " " + std::to_string(locked) + " " + std::to_string(other));
  return 0;
}
const bool kInsertLoopRole = RegisterChildRole("btrv-insert-loop", &InsertLoopRole);

class BtrvSharingTest : public ::testing::TestWithParam<BtrvBackendKind> {
 protected:
  void SetUp() override {
    path_ = folder_.File("SHARED.DAT");
    // Must precede the create, which reaches the backend under test through whatever this has set
    // up at the path.
    VORMAK_PREPARE_BACKEND(GetParam(), path_);
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(32, 4096, {{kIdKey}})), 0);
  }

  ScratchFolder folder_;
  std::string path_;
};

TEST_P(BtrvSharingTest, EightWritingProcessesAllGetTheirTurn) {
  constexpr int kWriters = 8;
  std::vector<ChildProcess> writers(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    // Ranges lie ten million ids apart (writer 3 starts at 30000000), far more than one writer can
    // insert in its 8 seconds, so no failure can come from a duplicate id.
    ASSERT_TRUE(writers[i].Start("btrv-insert-loop", {path_, std::to_string(i * 10000000), "8"}));
  }
  // Every child has the file open before the first "go", so slow starts do not thin out the
  // contention.
  for (auto& writer : writers) ASSERT_EQ(writer.ReadLine(), "ready");
  for (auto& writer : writers) writer.Send("go");
  long total = 0;
  for (int i = 0; i < kWriters; ++i) {
    long inserted = -1, locked = -1, other = -1;
    const std::string report = writers[i].ReadLine(60000);
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld %ld", &inserted, &locked, &other), 3) << report;
    EXPECT_EQ(locked, 0) << "writer " << i << " waited its whole time and got 85";
    EXPECT_EQ(other, 0) << "writer " << i;
    EXPECT_GT(inserted, 0) << "writer " << i;
    total += inserted;
    EXPECT_EQ(writers[i].Wait(), 0);
  }
  OpenedFile file;
  ASSERT_EQ(file.Open(path_), 0);
  // Compares what the writers were told with what the file holds: an insert reported but lost, or
  // made twice, breaks the equality.
  EXPECT_EQ(file.RecordCount(), static_cast<std::uint32_t>(total));
}

TEST_P(BtrvSharingTest, EveryPositionBlockOfAThreadWorksInsideItsTransaction) {
  OpenedFile first, second, elsewhere;
  ASSERT_EQ(first.Open(path_), 0);
  ASSERT_EQ(second.Open(path_), 0);
  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  ASSERT_EQ(first.Insert(Record(1)), 0);
  ASSERT_EQ(second.Insert(Record(2)), 0);
  // The explicit length is needed because the literal contains zero bytes; the four bytes are id 1
  // in little-endian order, the record that `first` inserted.
  std::string key(reinterpret_cast<const char*>("\1\0\0\0"), 4), record;
  EXPECT_EQ(second.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0) << "the other block sees the transaction's record";
  EXPECT_EQ(first.RecordCount(), 2u);
  // Another thread reads what was committed, not what the transaction holds.
  std::thread([&] {
    // Opened inside the new thread, and joined before the abort below, so these reads happen while
    // the transaction still holds its two records.
    OpenedFile other;
    ASSERT_EQ(other.Open(path_), 0);
    EXPECT_EQ(other.RecordCount(), 0u);
    EXPECT_TRUE(other.Walk(0).empty());
  }).join();
  ASSERT_EQ(Transaction(BTRV_OP_ABORT_TRANSACTION), 0);
  EXPECT_TRUE(first.Walk(0).empty());
  EXPECT_EQ(second.RecordCount(), 0u);

  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  ASSERT_EQ(second.Insert(Record(3)), 0);
  ASSERT_EQ(first.Insert(Record(4)), 0);
  ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
  ASSERT_EQ(elsewhere.Open(path_), 0);
  // Only 3 and 4 are left, one from each block, since the abort took 1 and 2 away.
  EXPECT_EQ(elsewhere.Walk(0).size(), 2u);
  EXPECT_EQ(elsewhere.RecordCount(), 2u);
}

TEST_P(BtrvSharingTest, ThreadsRunTheirOwnTransactionsOnOneFileAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kTransactions = 20;
  std::vector<std::thread> threads;
  // Each thread writes its own element only, and the elements are read after the joins, so no lock
  // is needed.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      OpenedFile first, second;
      if (first.Open(path_) != 0 || second.Open(path_) != 0) {
        failures[t] = -1;
        return;
      }
      for (int i = 0; i < kTransactions; ++i) {
        // Two ids per transaction: thread 2 uses 2010 and 2011 in its transaction 5. The highest
        // offset is 39, well below the next thread's thousand.
        const std::uint32_t id = static_cast<std::uint32_t>(t * 1000 + i * 2);
        const bool keep = i % 2 == 0;
        if (Transaction(BTRV_OP_BEGIN_TRANSACTION) != 0 || first.Insert(Record(id)) != 0 ||
            second.Insert(Record(id + 1)) != 0 ||
            Transaction(keep ? BTRV_OP_END_TRANSACTION : BTRV_OP_ABORT_TRANSACTION) != 0)
          ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  OpenedFile file;
  ASSERT_EQ(file.Open(path_), 0);
  // Half of the 20 transactions are kept with two records each, which makes 20 records per thread
  // and 80 in all. A leak between threads' transactions would change the count.
  EXPECT_EQ(file.RecordCount(), unsigned{kThreads * kTransactions});
  EXPECT_EQ(file.Walk(0).size(), std::size_t{kThreads * kTransactions});
}

VORMAK_ON_BOTH_BACKENDS(BtrvSharingTest);

}  // namespace
