// A process killed in the middle of Create Index or of a run of Inserts leaves the data file
// as it was before the operation or after it: every record, the record count and the keys
// agree when the file is opened again.

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/btrieve/BtrvBackends.h"
#include "tests/btrieve/BtrvOnlineBuildSupport.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

// Large enough for an index build to outlast at least the shortest kill delay; the test fails if
// no kill lands before the new key exists.
constexpr std::uint32_t kRecords = 100000;

// Builds a 100-byte record wholly determined by its id, so a stored one can be checked by building
// it again. The id fills bytes 0 to 3, which are key 0. The text starts at byte 4; the
// multiplication wraps at 32 bits and scatters the names, so id 1 gives "name-427799". The longest
// text has 12 characters and fits the 20-byte key.
std::string Record(std::uint32_t id) {
  std::string record(100, '\0');
  std::memcpy(record.data(), &id, 4);
  const std::string text = "name-" + std::to_string((id * 2654435761u) % 1000003u);
  std::memcpy(record.data() + 4, text.data(), text.size());
  return record;
}

void FillWithNames(const std::string& path) {
  ASSERT_EQ(CreateDataFile(path, FileDefinition(100, 4096, {{{1, 4, 0, BTRV_TYPE_INTEGER}}})), 0);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  for (std::uint32_t id = 0; id < kRecords; ++id) ASSERT_EQ(file.Insert(Record(id)), 0);
  ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
}

// Counts the records that key `keyNumber` reaches, checking that they come in key order.
std::uint32_t CountThroughKey(OpenedFile& file, signed char keyNumber) {
  std::uint32_t count = 0;
  std::string key, record, previous;
  short status = file.Get(BTRV_OP_GET_FIRST, keyNumber, key, record);
  while (status == 0) {
    ++count;
    // Key 0 compares empty strings, so order is checked for the text key alone; an id's raw bytes
    // need not sort as its number does. Equal names pass, as that key allows duplicates.
    const std::string value = keyNumber == 0 ? std::string() : record.substr(4, 20);
    EXPECT_LE(previous, value);
    previous = value;
    status = file.Get(BTRV_OP_GET_NEXT, keyNumber, key, record);
  }
  // Any other status means that the walk broke off early, and the count would be too low.
  EXPECT_EQ(status, BTRV_STATUS_END_OF_FILE);
  return count;
}

// Child role "create-index" <path>: opens the file, says "open", then creates key 1 on the
// names, unless the parent kills it first.
int CreateIndexRole(const std::vector<std::string>& args) {
  OpenedFile file;
  if (file.Open(args[0]) != 0) return 2;
  TellParent("open");
  return file.CreateIndex({{5, 20, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}, 128 + 1) == 0 ? 0 : 3;
}
const bool kCreateIndexRole = RegisterChildRole("create-index", &CreateIndexRole);

// Child role "insert" <path>: opens the file, says "open", then inserts records 0, 1, ... and
// says each one's id once the engine has acknowledged it, until the parent kills it.
int InsertRole(const std::vector<std::string>& args) {
  OpenedFile file;
  if (file.Open(args[0]) != 0) return 2;
  TellParent("open");
  for (std::uint32_t id = 0;; ++id) {
    if (file.Insert(Record(id), 0) != 0) return 4;
    TellParent(std::to_string(id));
  }
}
const bool kInsertRole = RegisterChildRole("insert", &InsertRole);

// Starts `role` on the file and kills it `delay` after it says it has the file open; what the
// child said after that.
std::string RunAndKill(const char* role, const std::string& path, std::chrono::microseconds delay) {
  ChildProcess child;
  EXPECT_TRUE(child.Start(role, {path}));
  EXPECT_EQ(child.ReadLine(), "open");
  std::this_thread::sleep_for(delay);
  child.Kill();
  const std::string said = child.ReadAll();
  child.Wait();
  return said;
}

TEST(BtrvCrashTest, KilledDuringCreateIndexLeavesTheKeysOfBeforeAndEveryRecord) {
  ScratchFolder folder;
  const std::string path = folder.File("BIG.DAT");
  FillWithNames(path);
  int before = 0;
  for (int delayMs : {2, 10, 25}) {
    RunAndKill("create-index", path, std::chrono::milliseconds(delayMs));
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    const std::vector<int> keys = KeyNumbers(file);
    ASSERT_TRUE(keys == std::vector<int>({0}) || keys == std::vector<int>({0, 1})) << delayMs;
    EXPECT_EQ(file.RecordCount(), kRecords);
    for (std::uint32_t id = 0; id < kRecords; id += 997) {
      std::string key(reinterpret_cast<const char*>(&id), 4), record;
      ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0) << id;
      EXPECT_EQ(record, Record(id));
    }
    if (keys.size() == 2) {
      EXPECT_EQ(CountThroughKey(file, 1), kRecords);
      ASSERT_EQ(file.DropIndex(128 + 1), 0);
    } else {
      ++before;
    }
  }
  EXPECT_GT(before, 0) << "no kill landed inside a key build; the file is too small for this machine";
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(CountThroughKey(file, 0), kRecords);
}

// On a SQLite file and on a linked file: a client killed while it inserts loses nothing the
// engine acknowledged, and the count and the keys agree with the records.
class BtrvKilledInsertsTest : public ::testing::TestWithParam<BtrvBackendKind> {};

TEST_P(BtrvKilledInsertsTest, KeepEveryAcknowledgedRecordAndAnExactCount) {
  ScratchFolder folder;
  const std::string path = folder.File("LOG.DAT");
  VORMAK_PREPARE_BACKEND(GetParam(), path);
  ASSERT_EQ(CreateDataFile(path, FileDefinition(100, 4096,
                                                {{{1, 4, 0, BTRV_TYPE_INTEGER}},
                                                 {{5, 20, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}})),
            0);
  std::istringstream acknowledged(RunAndKill("insert", path, std::chrono::milliseconds(60)));
  std::uint32_t last = 0;
  std::uint32_t received = 0;
  for (std::uint32_t id = 0; acknowledged >> id;) {
    EXPECT_EQ(id, received) << "acknowledged in order";
    last = id;
    ++received;
  }
  ASSERT_GT(received, 0u);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  const std::uint32_t count = file.RecordCount();
  EXPECT_GE(count, last + 1);
  EXPECT_LE(count, last + 2);
  EXPECT_EQ(CountThroughKey(file, 0), count);
  EXPECT_EQ(CountThroughKey(file, 1), count);
}

VORMAK_ON_BOTH_BACKENDS(BtrvKilledInsertsTest);

// The builder, another process, killed in a phase of the build that BTRVBUILDPROGRESS shows:
// the file opens with every record and its old keys only; that Open removes what the build
// left, and the same key builds afterwards.
TEST(BtrvCrashTest, ABuilderKilledInAnyPhaseLeavesTheFileAsItWasForTheNextOpenToTidy) {
  for (int phase : {BTRV_BUILD_SCANNING, BTRV_BUILD_WRITING}) {
    SCOPED_TRACE(phase);
    ScratchFolder folder;
    const std::string path = folder.File("KILLED.DAT");
    FillFile(path, kBusyRecords);
    const std::vector<std::string> schema = SchemaNames(path);
    {
      ChildProcess builder;
      ASSERT_TRUE(builder.Start("btrv-slow-build", {path, "serial", "300", "300"}));
      ASSERT_EQ(builder.ReadLine(), "building");
      ASSERT_TRUE(WaitForPhase(path, phase));
      builder.Kill();
      builder.Wait();
    }
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    EXPECT_EQ(SchemaNames(path), schema);
    EXPECT_EQ(KeyNumbers(file), std::vector<int>{0});
    EXPECT_EQ(file.RecordCount(), kBusyRecords);
    std::uint32_t id = 0;
    for (const std::string& record : file.Walk(0)) {
      ASSERT_EQ(record, MakeRecord(id, TextOf(id * 7 + id / 3), static_cast<std::uint16_t>(id % 8), SerialOf(id)));
      ++id;
    }
    EXPECT_EQ(id, kBusyRecords);
    ASSERT_EQ(file.CreateIndex(kSerialKey, 128 + 1), 0);
    ExpectExactKey(file, 1, kSerialKey);
  }
}

}  // namespace
