// Writes that fail under the engine (a full disk, an I/O error) while it inserts, updates or
// builds a key: the call gives an error status, and the file opens afterwards with every
// acknowledged record and no part of the failed change. The failures come through the
// stand-ins' system-call table, onto which the engine puts SQLite's file calls.

#include <cerrno>

#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ScopedSystemCall.h"

namespace {

constexpr std::uint32_t kRecords = 300;
const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};
const SegmentDef kNameKey{5, 8, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_STRING};
const SegmentDef kTailKey{13, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING};

std::string Record(std::uint32_t id, const std::string& name = "name") {
  std::string record(64, '.');
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, name.data(), std::min<std::size_t>(name.size(), 8));
  std::memcpy(record.data() + 12, &id, 4);
  return record;
}

std::string IdKey(std::uint32_t id) { return std::string(reinterpret_cast<const char*>(&id), 4); }

short Transaction(unsigned short operation) {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  return BTRCALL(operation, block, nullptr, nullptr, nullptr, 0, 0);
}

// pwrite fails with `error` once `writesLeft` writes have gone through.
std::atomic<int> writesLeft{0};
std::atomic<int> error{0};
ssize_t FailingPwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  if (writesLeft.fetch_sub(1) <= 0) {
    errno = error;
    return -1;
  }
  return ScopedSystemCall::Standard<ssize_t(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, size,
                                                                                        offset);
}

enum class Change { kInsert, kUpdate, kCreateIndex };

// Runs `change` on a file of kRecords records while writes fail; returns its status.
short ChangeWhileWritesFail(OpenedFile& file, Change change, int failure, int writesBefore) {
  std::string key = IdKey(5), record;
  if (change == Change::kUpdate && file.Get(BTRV_OP_GET_EQUAL, 0, key, record) != 0) return -1;
  writesLeft = writesBefore;
  error = failure;
  ScopedSystemCall failing("pwrite", &FailingPwrite);
  switch (change) {
    case Change::kInsert: return file.Insert(Record(kRecords));
    case Change::kUpdate: return file.Update(Record(5, "renamed"), 0);
    case Change::kCreateIndex: return file.CreateIndex({kTailKey}, 128 + 2);
  }
  return -1;
}

TEST(BtrvFaultTest, AFailedWriteLosesNothingAcknowledgedAndLeavesNoPartOfTheChange) {
  const struct {
    const char* what;
    Change change;
  } changes[] = {{"Insert", Change::kInsert}, {"Update", Change::kUpdate}, {"Create Index", Change::kCreateIndex}};
  const struct {
    int error;
    short status;
  } failures[] = {{ENOSPC, BTRV_STATUS_DISK_FULL}, {EIO, BTRV_STATUS_IO_ERROR}};
  for (const auto& change : changes) {
    for (const auto& failure : failures) {
      for (int writesBefore : {0, 2}) {
        const std::string what = std::string(change.what) + ", errno " + std::to_string(failure.error) + " after " +
                                 std::to_string(writesBefore) + " writes";
        ScratchFolder folder;
        const std::string path = folder.File("FAULTS.DAT");
        ASSERT_EQ(CreateDataFile(path, FileDefinition(64, 4096, {{kIdKey}, {kNameKey}})), 0) << what;
        {
          OpenedFile file;
          ASSERT_EQ(file.Open(path), 0) << what;
          ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
          for (std::uint32_t id = 0; id < kRecords; ++id) ASSERT_EQ(file.Insert(Record(id)), 0) << what;
          ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0) << what;
          EXPECT_EQ(ChangeWhileWritesFail(file, change.change, failure.error, writesBefore), failure.status) << what;
        }
        OpenedFile file;
        ASSERT_EQ(file.Open(path), 0) << what;
        EXPECT_EQ(file.RecordCount(), kRecords) << what;
        EXPECT_EQ(file.Walk(0).size(), kRecords) << what;
        EXPECT_EQ(file.Walk(1).size(), kRecords) << what;
        std::string key = IdKey(kRecords), record;
        EXPECT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), BTRV_STATUS_KEY_NOT_FOUND) << what;
        key = IdKey(5);
        ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0) << what;
        EXPECT_EQ(record, Record(5)) << what;
        std::vector<unsigned char> stat;
        ASSERT_EQ(file.Stat(stat), 0) << what;
        EXPECT_EQ(stat[4], 2) << what << ": a key of the failed build remains";
        ASSERT_EQ(file.CreateIndex({kTailKey}, 128 + 2), 0) << what;
        EXPECT_EQ(file.Walk(2).size(), kRecords) << what;
      }
    }
  }
}

}  // namespace
