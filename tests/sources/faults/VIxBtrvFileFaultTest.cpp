// The data file in front of the scripted engine: the calls it makes and their buffers, the
// refusals that make none, a failure at a chosen step, Stat answers no real file gives, and
// page sizes the engine cannot make.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/btrieve/btrbuffers.h"
#include "sources/VIxBtrvFile.h"
#include "tests/sources/SourcesTestSupport.h"
#include "tests/sources/faults/ScriptedEngine.h"

namespace {

using Lines = std::vector<std::string>;
using Operations = std::vector<unsigned short>;

constexpr unsigned short kOpen = BTRV_OP_OPEN;
constexpr unsigned short kClose = BTRV_OP_CLOSE;
constexpr unsigned short kStat = BTRV_OP_STAT;
constexpr unsigned short kCreateIndex = BTRV_OP_CREATE_INDEX;
constexpr unsigned short kDropIndex = BTRV_OP_DROP_INDEX;

// Where the fields a rewrite changes lie in a Stat answer.
constexpr std::size_t kKeyCount = offsetof(BtrvStatHeader, keyCount);
constexpr std::size_t kPageSize = offsetof(BtrvStatHeader, pageSize);
// Key blocks follow the header directly, one per segment, so block n starts at kFirstBlock + n *
// sizeof(BTI_INDEX). A block begins with its 16-bit position, which is why some rewrites below
// store straight to data + kFirstBlock.
constexpr std::size_t kFirstBlock = sizeof(BtrvStatHeader);
constexpr std::size_t kBlockFlags = offsetof(BTI_INDEX, flags);

class ScriptedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.IsOpen());
    MakeDataFile(dossier_.DataFile(), kSampleRecordLength, 4096, SampleKeys());
    InsertRecords(dossier_.DataFile(), {SampleRecord("A", "ONE")});
    // The reset comes last, so that nothing done to build the file is counted: each test's
    // Operations() and the nth of Fail start from its own first call.
    ScriptedEngine::Reset();
  }
  // The script is static state shared by the whole program; a fault or rewrite left in place would
  // hit the next test.
  void TearDown() override { ScriptedEngine::Reset(); }

  VIxBtrvFile File(const char* owner = "") { return VIxBtrvFile(dossier_.Table(), "", owner); }

  // Reads the keys back through the engine with no fault in the way. The reset also discards the
  // recorded calls, so a test has to check Operations() before it calls this.
  Lines ReadKeys() {
    ScriptedEngine::Reset();
    return FileKeys(dossier_.Table());
  }

  TestDossier dossier_{kSampleRecordLength, FillSample};
};

TEST_F(ScriptedEngineTest, ReadOpensReadOnlyWithTheOwnerThatFitsThenStatsAndCloses) {
  // Ten characters of owner against room for eight: the first eight are sent, with a length of 8
  // that counts no closing zero. The three letters of "ABC" further down go out with length 3.
  VIxBtrvFile file = File("ABCDEFGHIJ");
  VIxIndexSet set;
  ASSERT_TRUE(file.Read(set));
  ASSERT_EQ(ScriptedEngine::Operations(), (Operations{kOpen, kStat, kClose}));
  const std::vector<EngineCall>& calls = ScriptedEngine::Calls();
  EXPECT_EQ(calls[0].keyNumber, BTRV_OPEN_READ_ONLY);
  EXPECT_EQ(calls[0].dataLength, 8u);
  EXPECT_EQ(calls[0].data, "ABCDEFGH");
  EXPECT_EQ(calls[0].key, dossier_.DataFile());
  EXPECT_EQ(calls[1].keyNumber, -1);
  // Room for the largest answer: a header of 16 bytes and 119 blocks of 16, 16 + 1904 = 1920. The
  // buffer is sent zeroed, so bytes the engine leaves alone read as zero.
  EXPECT_EQ(calls[1].dataLength, 1920u);
  EXPECT_EQ(calls[1].data, std::string(1920, '\0'));
  EXPECT_EQ(calls[2].keyNumber, 0);
  EXPECT_FALSE(calls[2].hasDataLength);
  for (const EngineCall& call : calls) EXPECT_EQ(call.keyLength, 255) << call.operation;

  ScriptedEngine::Reset();
  VIxBtrvFile shortOwner = File("ABC");
  ASSERT_TRUE(shortOwner.Read(set));
  EXPECT_EQ(ScriptedEngine::Calls()[0].dataLength, 3u);

  // Kept counts are answered without a call.
  ScriptedEngine::Reset();
  // The Read just above kept both counts. The reset between the two makes the empty call list
  // prove that neither getter opened the file again.
  EXPECT_EQ(shortOwner.GetRecordCount(), 1u);
  EXPECT_EQ(shortOwner.GetMaxSegmentCount(), 119u);
  EXPECT_TRUE(ScriptedEngine::Calls().empty());
}

TEST_F(ScriptedEngineTest, StoreAndDropNameEachKeyByItsNumberPlus128) {
  VIxBtrvFile file = File();
  ASSERT_TRUE(file.Store(SetOf({IndexFromText("YEAR", 5), IndexFromText("CODE,NAME{6}", 6)})));
  ASSERT_EQ(ScriptedEngine::Operations(), (Operations{kOpen, kCreateIndex, kCreateIndex, kClose}));
  const std::vector<EngineCall>& stored = ScriptedEngine::Calls();
  EXPECT_EQ(stored[0].keyNumber, BTRV_OPEN_NORMAL);
  // EngineCall holds the key number as a signed char, so the expected value needs the same cast: 5
  // + 128 = 133 is kept as -123, and 6 + 128 = 134 as -122.
  EXPECT_EQ(stored[1].keyNumber, static_cast<signed char>(5 + 128));
  // Each segment takes one 16-byte block: YEAR alone sends 16 bytes, CODE,NAME{6} sends 32.
  EXPECT_EQ(stored[1].dataLength, 16u);
  EXPECT_EQ(stored[2].keyNumber, static_cast<signed char>(6 + 128));
  EXPECT_EQ(stored[2].dataLength, 32u);

  ScriptedEngine::Reset();
  ASSERT_TRUE(file.Drop(SetOf({IndexFromText("YEAR", 5), IndexFromText("CODE,NAME{6}", 6)})));
  ASSERT_EQ(ScriptedEngine::Operations(), (Operations{kOpen, kDropIndex, kDropIndex, kClose}));
  const std::vector<EngineCall>& dropped = ScriptedEngine::Calls();
  EXPECT_EQ(dropped[0].keyNumber, BTRV_OPEN_NORMAL);
  EXPECT_EQ(dropped[1].keyNumber, static_cast<signed char>(5 + 128));
  EXPECT_FALSE(dropped[1].hasDataLength);
  // The second drop still says 6 although key 5 is already gone: with the 128 added, the engine
  // does not renumber the keys that remain.
  EXPECT_EQ(dropped[2].keyNumber, static_cast<signed char>(6 + 128));
}

// A set that holds one index the library refuses creates nothing: not even the index before
// it, which could be created, reaches the engine.
TEST_F(ScriptedEngineTest, RefusedSetsCreateNothingAndNeverReachTheEngine) {
  std::string repeated = "CODE";
  // One CODE and 119 more make 120 segments, one above the limit of 119.
  for (int i = 0; i < 119; ++i) repeated += ",CODE";
  VIxIndex tooLong;
  tooLong.Decode(repeated.c_str());
  tooLong.SetKeyNumber(9);
  ASSERT_EQ(tooLong.Count(), 120u);
  struct Case {
    const char* label;
    std::string path;
    VIxIndex refused;
    int lastError;
  };
  // The last part of the path alone has 255 characters, so the path is too long wherever the test
  // folder lies.
  const std::string longPath = dossier_.Folder().Path() + "/" + std::string(255, 'x');
  const Case cases[] = {
      {"a variable the table lacks", "", IndexFromText("NOPE", 6), VIxBtrvFile::eUnknownVariable},
      {"an element beyond the count", "", IndexFromText("PHONES[3]", 6), VIxBtrvFile::eUnknownVariable},
      {"a placeholder name", "", IndexFromText("\x01@132+4", 6), VIxBtrvFile::eUnknownVariable},
      {"a skipped variable over no other", "", IndexFromText("SPARE", 6), VIxBtrvFile::eUnknownVariable},
      {"a skipped variable over others", "", IndexFromText("BIRTH", 6), VIxBtrvFile::eUnknownVariable},
      {"no key number", "", IndexFromText("YEAR"), VIxBtrvFile::eKeyNumberOutOfRange},
      {"key number 119", "", IndexFromText("YEAR", 119), VIxBtrvFile::eKeyNumberOutOfRange},
      // 200 + 128 wraps to 72: the engine would read an unbiased key number.
      {"key number 200", "", IndexFromText("YEAR", 200), VIxBtrvFile::eKeyNumberOutOfRange},
      {"120 segments", "", tooLong, VIxBtrvFile::eTooManySegments},
      {"a path of 255 characters or more", longPath, IndexFromText("YEAR", 6), VIxBtrvFile::ePathTooLong},
  };
  for (const Case& c : cases) {
    ScriptedEngine::Reset();
    VIxBtrvFile file(dossier_.Table(), c.path.c_str(), "");
    // NAME with number 5 comes first and is acceptable by itself. The call list must lack even an
    // Open, which shows that the whole set is checked before the file is touched.
    EXPECT_FALSE(file.Store(SetOf({IndexFromText("NAME", 5), c.refused}))) << c.label;
    EXPECT_EQ(file.GetLastError(), c.lastError) << c.label;
    EXPECT_TRUE(ScriptedEngine::Calls().empty()) << c.label;
  }
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM"}));
  // A refused drop opens and closes the file and drops nothing.
  for (const VIxIndex& refused :
       {IndexFromText("YEAR", 5, true), IndexFromText("YEAR"), IndexFromText("YEAR", 119)}) {
    // Unlike Store, Drop refuses with the file already open, so an Open and a Close are expected
    // here and no drop between them.
    ScriptedEngine::Reset();
    VIxBtrvFile file = File();
    EXPECT_FALSE(file.Drop(refused));
    EXPECT_EQ(ScriptedEngine::Operations(), (Operations{kOpen, kClose}));
  }
}

TEST_F(ScriptedEngineTest, AFailingCallStopsTheWalkLeavesItsStatusAndTheFileIsClosed) {
  VIxBtrvFile file = File();
  const VIxIndexSet three = SetOf({IndexFromText("YEAR", 2), IndexFromText("MONTH", 3), IndexFromText("DAY", 4)});
  // The first creation reaches the engine and the second is refused, so DAY is never tried.
  // Nothing is rolled back: YEAR stays in the file as key 2, as the keys read back show.
  ScriptedEngine::Fail(kCreateIndex, 2, BTRV_STATUS_ACCESS_DENIED);
  EXPECT_FALSE(file.Store(three));
  EXPECT_EQ(file.GetLastError(), BTRV_STATUS_ACCESS_DENIED);
  EXPECT_EQ(ScriptedEngine::Operations(), (Operations{kOpen, kCreateIndex, kCreateIndex, kClose}));
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR%%DM"}));

  // ReadKeys has cleared the fault, so this Store succeeds and all three indexes exist again, as
  // keys 2, 3 and 4, before the failing drop.
  ASSERT_TRUE(file.Store(SetOf({IndexFromText("MONTH", 3), IndexFromText("DAY", 4)})));
  ScriptedEngine::Reset();
  ScriptedEngine::Fail(kDropIndex, 2, BTRV_STATUS_FILE_LOCKED);
  EXPECT_FALSE(file.Drop(three));
  EXPECT_EQ(file.GetLastError(), BTRV_STATUS_FILE_LOCKED);
  EXPECT_EQ(ScriptedEngine::Operations(), (Operations{kOpen, kDropIndex, kDropIndex, kClose}));
  // YEAR was dropped before the failure; MONTH, whose drop failed, and DAY, never tried, are left.
  // They keep the numbers 3 and 4 although 2 is now free.
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "3:MONTH%%DM", "4:DAY%%DM"}));

  // A failed Open: nothing more, and an empty set. A failed Stat: closed, empty set.
  const std::pair<unsigned short, Operations> reads[] = {{kOpen, {kOpen}}, {kStat, {kOpen, kStat, kClose}}};
  for (const auto& [failing, operations] : reads) {
    ScriptedEngine::Reset();
    ScriptedEngine::Fail(failing, 1, BTRV_STATUS_IO_ERROR);
    // The set starts with an index in it, so a count of 0 after the failure proves that Read
    // emptied it rather than left it alone.
    VIxIndexSet set = SetOf({IndexFromText("LEFT", 9)});
    EXPECT_FALSE(file.Read(set));
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_EQ(file.GetLastError(), BTRV_STATUS_IO_ERROR);
    // This check must come before GetRecordCount, which makes calls of its own. The fault was set
    // for the first call only, so that new attempt succeeds and finds the one record.
    EXPECT_EQ(ScriptedEngine::Operations(), operations);
    EXPECT_EQ(file.GetRecordCount(), 1u);  // read again after the failure
  }

  // Close never changes the last error.
  ScriptedEngine::Reset();
  ScriptedEngine::Fail(kClose, 1, BTRV_STATUS_FILE_NOT_OPEN);
  VIxIndexSet set;
  EXPECT_TRUE(file.Read(set));
  EXPECT_EQ(file.GetLastError(), 0);
}

TEST_F(ScriptedEngineTest, AStatAnswerIsReadNoFurtherThanItsLengthAnd119Blocks) {
  struct Case {
    const char* label;
    ScriptedEngine::StatRewrite rewrite;
    // What Read returns. When false, the last error must be eMalformedStat and the set empty.
    bool read;
    Lines keys;
  };
  const Case cases[] = {
      {"the header counts a key the answer lacks",
       [](unsigned char* data, unsigned int& length) {
         // The sample has two keys in three blocks: CODE, then NAME and CODE. With a count of 3
         // and a length that ends after the third block, the third key would start just where the
         // answer stops.
         data[kKeyCount] = 3;
         length = kFirstBlock + 3 * sizeof(BTI_INDEX);
       },
       false,
       {}},
      {"a key cut after its first block",
       [](unsigned char*, unsigned int& length) { length = kFirstBlock + 2 * sizeof(BTI_INDEX); },
       false,
       {}},
      {"no whole header", [](unsigned char*, unsigned int& length) { length = 15; }, false, {}},
      {"a length beyond the buffer and a key that never ends",
       [](unsigned char* data, unsigned int& length) {
         // Neither the key count, the length nor the end of a key stops the reader here: 255 keys
         // are announced, each of the 119 blocks says another segment follows, and 4000 bytes are
         // claimed for a buffer of 1920. Only the reader's own limit does.
         data[kKeyCount] = 255;
         for (std::size_t block = 0; block < 119; ++block)
           data[kFirstBlock + block * sizeof(BTI_INDEX) + kBlockFlags] |= BTRV_KEY_SEGMENTED;
         length = 4000;
       },
       false,
       {}},
      {"fewer keys than blocks", [](unsigned char* data, unsigned int&) { data[kKeyCount] = 1; }, true, {"0:CODE"}},
      {"no keys", [](unsigned char* data, unsigned int&) { data[kKeyCount] = 0; }, true, {}},
      {"position 0 lies in no variable",
       [](unsigned char* data, unsigned int&) { BtrvStoreU16(data + kFirstBlock, 0); },
       true,
       {"0!:\x01@4294967295+10", "1:NAME*,-CODE%%DM"}},
  };
  for (const Case& c : cases) {
    ScriptedEngine::Reset();
    ScriptedEngine::RewriteStat(c.rewrite);
    VIxBtrvFile file = File();
    VIxIndexSet set = SetOf({IndexFromText("LEFT", 9)});
    EXPECT_EQ(file.Read(set), c.read) << c.label;
    EXPECT_EQ(file.GetLastError(), c.read ? 0 : VIxBtrvFile::eMalformedStat) << c.label;
    // In the last case, block positions count from 1, so position 0 becomes offset 0 - 1, which is
    // 4294967295 in 32 unsigned bits. No variable covers it, so the key gets a placeholder made of
    // that offset and its length 10.
    EXPECT_EQ(Describe(set), c.keys) << c.label;
    // A rewrite applies to every Stat, unlike a fault set for one call, so asking again after a
    // malformed answer fails again and gives 0.
    EXPECT_EQ(file.GetRecordCount() != 0, c.read) << c.label;
  }
}

TEST_F(ScriptedEngineTest, PageSizesNoFileHasGiveTheirRoom) {
  // A size between two steps gets the room of the lower one: 4608 has the 119 of a 4096 page. The
  // break from 32767 to 32768 is where a 16-bit number read as signed turns negative.
  const std::pair<unsigned, unsigned short> cases[] = {{1000, 8},    {0, 8},     {511, 8},  {4608, 119},
                                                       {32767, 119}, {32768, 8}, {65535, 8}};
  for (const auto& [pageSize, room] : cases) {
    ScriptedEngine::Reset();
    // The engine keeps the lambda for later Stat calls, so it takes its own copy of the size.
    // Naming the copy is needed because a structured binding cannot be captured directly before
    // C++20.
    ScriptedEngine::RewriteStat([pageSize = pageSize](unsigned char* data, unsigned int&) {
      BtrvStoreU16(data + kPageSize, static_cast<std::uint16_t>(pageSize));
    });
    VIxBtrvFile file = File();
    // No Read came before, so this call fetches the Stat itself and sees the rewritten page size.
    EXPECT_EQ(file.GetMaxSegmentCount(), room) << pageSize;
  }
}

TEST(ScriptedEnginePositions, PositionsAreReadUnsigned) {
  // The dictionary's record is longer than any the engine makes: a key block at position
  // 40001 names FAR, where a signed reading would find nothing.
  TestDossier dossier(50000, [](DDicoBuilder& b, unsigned long table) {
    b.AddVariable(table, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
    b.AddVariable(table, {.name = "FAR", .offset = 40000, .size = 10, .type = 0});
  });
  MakeDataFile(dossier.DataFile(), 100, 4096, {{{1, 10, 0, BTRV_TYPE_ZSTRING, 0}}});
  ScriptedEngine::Reset();
  // 40001 less 1 is 40000, where FAR starts, and the block's length of 10 covers it whole. As a
  // signed 16-bit number 40001 would be -25535.
  ScriptedEngine::RewriteStat([](unsigned char* data, unsigned int&) { BtrvStoreU16(data + kFirstBlock, 40001); });
  VIxBtrvFile file(dossier.Table(), "", "");
  VIxIndexSet set;
  EXPECT_TRUE(file.Read(set));
  EXPECT_EQ(Describe(set), Lines{"0:FAR"});
  // This test has no fixture to clear the script after it, so it must do so itself.
  ScriptedEngine::Reset();
}

}  // namespace
