// Writes and flushes that fail under the engine (a full disk, an I/O error) while it inserts,
// updates or builds a key: the call gives an error status, and the file opens afterwards with
// every acknowledged record and no part of the failed change. The failures come through the
// stand-ins' system-call table, onto which the engine puts SQLite's file calls and its flushes.

#include <sys/vfs.h>

#include <cerrno>
#include <optional>

#include "tests/btrieve/BtrvOnlineBuildSupport.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ScopedSystemCall.h"

namespace {

constexpr std::uint32_t kRecords = 300;
const SegmentDef kNameKey{5, 8, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_STRING};
const SegmentDef kTailKey{13, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING};

std::string NamedRecord(std::uint32_t id, const std::string& name = "name") {
  std::string record(64, '.');
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, name.data(), std::min<std::size_t>(name.size(), 8));
  std::memcpy(record.data() + 12, &id, 4);
  return record;
}

// The failing call fails with `error` once `callsLeft` calls have gone through.
std::atomic<int> callsLeft{0};
std::atomic<int> error{0};
bool FailsNow() {
  if (callsLeft.fetch_sub(1) > 0) return false;
  errno = error;
  return true;
}
ssize_t FailingPwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  if (FailsNow()) return -1;
  return ScopedSystemCall::Standard<ssize_t(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, size,
                                                                                        offset);
}
int FailingFdatasync(int descriptor) {
  if (FailsNow()) return -1;
  return ScopedSystemCall::Standard<int(int)>("fdatasync")(descriptor);
}
ssize_t FailingWrite(int descriptor, const void* buffer, size_t size) {
  if (FailsNow()) return -1;
  return ScopedSystemCall::Standard<ssize_t(int, const void*, size_t)>("write")(descriptor, buffer, size);
}
std::atomic<int> pwrites{0};
ssize_t CountedPwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  ++pwrites;
  return ScopedSystemCall::Standard<ssize_t(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, size,
                                                                                        offset);
}

// A write that fills the disk or meets an I/O error, or a flush that meets one, after
// `callsBefore` calls of its kind went through.
struct Failure {
  const char* call;
  SystemCallPointer failing;
  int error;
  int callsBefore;
  short status;
};

// Where the engine keeps its journal: the WAL in a local folder, where a change flushes once
// (the WAL, at its commit); the rollback journal on a network share, where it flushes three
// times (the journal, its header, the database).
struct Journal {
  const char* what;
  bool onShare;
  int flushes;
};
const Journal kJournals[] = {{"WAL", false, 1}, {"rollback journal", true, 3}};

// Writes failing after 0 and 2 writes, and each flush of the change failing in turn.
std::vector<Failure> FailuresIn(const Journal& journal) {
  const auto pwrite = reinterpret_cast<SystemCallPointer>(&FailingPwrite);
  std::vector<Failure> failures = {
      {"pwrite", pwrite, ENOSPC, 0, BTRV_STATUS_DISK_FULL},
      {"pwrite", pwrite, ENOSPC, 2, BTRV_STATUS_DISK_FULL},
      {"pwrite", pwrite, EIO, 0, BTRV_STATUS_IO_ERROR},
      {"pwrite", pwrite, EIO, 2, BTRV_STATUS_IO_ERROR},
  };
  for (int flushesBefore = 0; flushesBefore < journal.flushes; ++flushesBefore) {
    failures.push_back({"fdatasync", reinterpret_cast<SystemCallPointer>(&FailingFdatasync), EIO, flushesBefore,
                        BTRV_STATUS_IO_ERROR});
  }
  return failures;
}

// Every folder is on an NFS share, as statfs tells the engine.
int ShareStatfs(const char* path, struct statfs* status) {
  const int rc = ScopedSystemCall::Standard<int(const char*, struct statfs*)>("statfs")(path, status);
  status->f_type = 0x6969;
  return rc;
}

enum class Change { kInsert, kUpdate, kCreateIndex };

// Runs `change` on a file of kRecords records while `failure` is armed; returns its status.
short ChangeWhileACallFails(OpenedFile& file, Change change, const Failure& failure) {
  std::string key = IdKey(5), record;
  if (change == Change::kUpdate && file.Get(BTRV_OP_GET_EQUAL, 0, key, record) != 0) return -1;
  callsLeft = failure.callsBefore;
  error = failure.error;
  ScopedSystemCall failing(failure.call, failure.failing);
  switch (change) {
    case Change::kInsert: return file.Insert(NamedRecord(kRecords));
    case Change::kUpdate: return file.Update(NamedRecord(5, "renamed"), 0);
    case Change::kCreateIndex: return file.CreateIndex({kTailKey}, 128 + 2);
  }
  return -1;
}

// Fills a new file, runs `change` while `failure` is armed, and checks the file as it reopens.
void CheckAFailedChange(Change change, const Failure& failure) {
  ScratchFolder folder;
  const std::string path = folder.File("FAULTS.DAT");
  ASSERT_EQ(CreateDataFile(path, FileDefinition(64, 4096, {{kIdKey}, {kNameKey}})), 0);
  {
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
    for (std::uint32_t id = 0; id < kRecords; ++id) ASSERT_EQ(file.Insert(NamedRecord(id)), 0);
    ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
    EXPECT_EQ(ChangeWhileACallFails(file, change, failure), failure.status);
  }
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.RecordCount(), kRecords);
  EXPECT_EQ(file.Walk(0).size(), kRecords);
  EXPECT_EQ(file.Walk(1).size(), kRecords);
  std::string key = IdKey(kRecords), record;
  EXPECT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), BTRV_STATUS_KEY_NOT_FOUND);
  key = IdKey(5);
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  EXPECT_EQ(record, NamedRecord(5));
  std::vector<unsigned char> stat;
  ASSERT_EQ(file.Stat(stat), 0);
  EXPECT_EQ(stat[4], 2) << "a key of the failed build remains";
  ASSERT_EQ(file.CreateIndex({kTailKey}, 128 + 2), 0);
  EXPECT_EQ(file.Walk(2).size(), kRecords);
}

TEST(BtrvFaultTest, AFailedWriteOrFlushLosesNothingAcknowledgedAndLeavesNoPartOfTheChange) {
  const struct {
    const char* what;
    Change change;
  } changes[] = {{"Insert", Change::kInsert}, {"Update", Change::kUpdate}, {"Create Index", Change::kCreateIndex}};
  for (const Journal& journal : kJournals) {
    std::optional<ScopedSystemCall> share;
    if (journal.onShare) share.emplace("statfs", &ShareStatfs);
    for (const auto& change : changes) {
      for (const Failure& failure : FailuresIn(journal)) {
        SCOPED_TRACE(std::string(change.what) + " with the " + journal.what + ", " + failure.call +
                     " failing with errno " + std::to_string(failure.error) + " after " +
                     std::to_string(failure.callsBefore) + " calls");
        CheckAFailedChange(change.change, failure);
      }
    }
  }
}

// A key build whose disk fills at a point of its way, a page it writes into the file or a
// sorted run it spills to a temporary file: 18, and the file as it was, once the next Open has
// removed what the build could not.
TEST(BtrvFaultTest, ABuildMeetingAFullDiskAnywhereGivesEighteenAndLeavesTheFileAsItWas) {
  ScratchFolder folder;
  const std::string path = folder.File("FULL.DAT");
  constexpr std::uint32_t kBuilt = 20000;
  FillFile(path, kBuilt);
  {
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    ScopedSystemCall counting("pwrite", &CountedPwrite);
    ASSERT_EQ(file.CreateIndex(kTextNumberKey, 128 + 1), 0);
  }
  const int whole = pwrites.load();
  ASSERT_GT(whole, 20) << "a build writes pages in several chunks";
  {
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_EQ(file.DropIndex(128 + 1), 0);
  }
  const std::vector<std::string> schema = SchemaNames(path);
  const struct {
    const char* what;
    const char* call;
    SystemCallPointer failing;
    int callsBefore;
  } failures[] = {
      {"an early page", "pwrite", reinterpret_cast<SystemCallPointer>(&FailingPwrite), whole / 10},
      {"a page halfway", "pwrite", reinterpret_cast<SystemCallPointer>(&FailingPwrite), whole / 2},
      {"a late page", "pwrite", reinterpret_cast<SystemCallPointer>(&FailingPwrite), whole * 9 / 10},
      {"the first run spilled", "write", reinterpret_cast<SystemCallPointer>(&FailingWrite), 0},
      {"a later run spilled", "write", reinterpret_cast<SystemCallPointer>(&FailingWrite), 4},
  };
  ScopedEnvironment spilling("VORMAK_BTRV_BUILD_MEMORY", "65536");
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    {
      OpenedFile file;
      ASSERT_EQ(file.Open(path), 0);
      callsLeft = failure.callsBefore;
      error = ENOSPC;
      ScopedSystemCall failing(failure.call, failure.failing);
      EXPECT_EQ(file.CreateIndex(kTextNumberKey, 128 + 1), BTRV_STATUS_DISK_FULL);
    }
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    EXPECT_EQ(SchemaNames(path), schema);
    EXPECT_EQ(KeyNumbers(file), std::vector<int>{0});
    EXPECT_EQ(file.RecordCount(), kBuilt);
    EXPECT_EQ(file.Walk(0).size(), kBuilt);
  }
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  ASSERT_EQ(file.CreateIndex(kTextNumberKey, 128 + 1), 0);
  ExpectExactKey(file, 1, kTextNumberKey);
}

}  // namespace
