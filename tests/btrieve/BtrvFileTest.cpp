// Create, Open, Stat, Insert, Create Index and Drop Index through BTRCALL: the file header and
// key blocks that Stat reports, the statuses of bad definitions, and the key number rules.

#include <fstream>
#include <iterator>
#include <thread>

#include "tests/btrieve/BtrvBackends.h"
#include "tests/btrieve/BtrvTestSupport.h"

namespace {

// Lays the id over bytes 0 to 3 in the machine's byte order and the text from byte 4, with spaces
// for the rest. Text longer than size - 4 is cut, so the default 100-byte record holds at most 96
// characters of it. The size must be at least 4, because size - 4 is unsigned and would wrap.
std::string Record(std::uint32_t id, const std::string& text, std::size_t size = 100) {
  std::string record(size, ' ');
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, text.data(), std::min(text.size(), size - 4));
  return record;
}

// Segment positions count from 1, so position 1 with length 4 covers bytes 0 to 3, where Record
// puts the id. Without the duplicates flag the key is unique, and a second record with the same id
// is refused.
const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};
// Covers bytes 4 to 23, the start of the text in Record. It allows duplicates, so it can be built
// over any records here and several times in one file under different numbers.
const SegmentDef kTextKey{5, 20, BTRV_KEY_DUPLICATES | BTRV_KEY_REPEATING_DUPLICATES, BTRV_TYPE_STRING};

// Gives each test, once per backend, a new folder with an empty file of 100-byte records on
// 4096-byte pages. The file's one key is the unique id key 0, and file_ is already open on it.
class BtrvFileTest : public ::testing::TestWithParam<BtrvBackendKind> {
 protected:
  void SetUp() override {
    path_ = folder_.File("CLIENTS.DAT");
    VORMAK_PREPARE_BACKEND(GetParam(), path_);
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {{kIdKey}})), 0);
    ASSERT_EQ(file_.Open(path_), 0);
  }

  std::vector<int> KeyNumbers() { return KeyNumbers(file_); }
  // Reads the numbers out of Stat, which gives a 16-byte header and then one 16-byte block for
  // each segment. The segmented bit is set on every block of a key but its last, so taking only
  // blocks without it counts a key once: one-segment keys 0 and 3 and a two-segment key 7 make
  // four blocks but give 0, 3, 7.
  static std::vector<int> KeyNumbers(OpenedFile& file) {
    std::vector<unsigned char> stat;
    EXPECT_EQ(file.Stat(stat), 0);
    std::vector<int> numbers;
    for (std::size_t offset = 16; offset + 16 <= stat.size(); offset += 16) {
      if (!(GetU16(&stat[offset + 4]) & BTRV_KEY_SEGMENTED)) numbers.push_back(stat[offset + 14]);
    }
    // Byte 4 of the header holds the number of keys, not of segments, so it must agree with the
    // keys counted from the blocks.
    EXPECT_EQ(numbers.size(), stat[4]);
    return numbers;
  }

  // Members are destroyed in reverse order, so file_ goes before the folder that holds its file.
  // Keep the folder declared first.
  ScratchFolder folder_;
  std::string path_;
  OpenedFile file_;
};

TEST_P(BtrvFileTest, StatReportsHeaderKeysInNumberOrderAndTheKeptCount) {
  // Key 7 is built before key 3, so the order of the blocks below shows sorting by number and not
  // by time of creation.
  ASSERT_EQ(file_.CreateIndex({{30, 2, BTRV_KEY_DUPLICATES, BTRV_TYPE_UNSIGNED_BINARY},
                               {40, 10, BTRV_KEY_DUPLICATES | BTRV_KEY_CASE_INSENSITIVE | BTRV_KEY_DESCENDING,
                                BTRV_TYPE_STRING}},
                              128 + 7),
            0);
  ASSERT_EQ(file_.CreateIndex({{50, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_FLOAT}}, 128 + 3), 0);
  for (std::uint32_t i = 0; i < 25; ++i) ASSERT_EQ(file_.Insert(Record(i, "x")), 0);

  std::vector<unsigned char> stat;
  ASSERT_EQ(file_.Stat(stat), 0);
  // Four segment blocks follow the header: one for key 0, one for key 3 and two for key 7, which
  // makes 80 bytes.
  ASSERT_EQ(stat.size(), 16u + 4 * 16);
  EXPECT_EQ(GetU16(&stat[0]), 100u);
  EXPECT_EQ(GetU16(&stat[2]), 4096u);
  EXPECT_EQ(stat[4], 3);
  EXPECT_EQ(GetU32(&stat[6]), 25u);
  const unsigned char* blocks = stat.data() + 16;
  // Key 0, then key 3, then both segments of key 7 with the segmented bit on the first only.
  EXPECT_EQ(blocks[14], 0);
  EXPECT_EQ(GetU16(blocks), 1u);
  EXPECT_EQ(blocks[16 + 14], 3);
  EXPECT_EQ(blocks[16 + 10], BTRV_TYPE_FLOAT);
  EXPECT_EQ(GetU16(blocks + 32), 30u);
  // The extended type bit is reported although the segments above do not name it. The segmented
  // bit marks that another segment of the same key follows.
  EXPECT_EQ(GetU16(blocks + 32 + 4), unsigned{BTRV_KEY_DUPLICATES | BTRV_KEY_EXTENDED_TYPE | BTRV_KEY_SEGMENTED});
  EXPECT_EQ(blocks[32 + 14], 7);
  EXPECT_EQ(GetU16(blocks + 48), 40u);
  EXPECT_EQ(GetU16(blocks + 48 + 2), 10u);
  EXPECT_EQ(GetU16(blocks + 48 + 4), unsigned{BTRV_KEY_DUPLICATES | BTRV_KEY_CASE_INSENSITIVE | BTRV_KEY_DESCENDING |
                                              BTRV_KEY_EXTENDED_TYPE});
  EXPECT_EQ(blocks[48 + 14], 7);

  // The count is kept with the file: a second open sees it, and too short a buffer gives 22.
  OpenedFile other;
  ASSERT_EQ(other.Open(path_, BTRV_OPEN_READ_ONLY), 0);
  EXPECT_EQ(other.RecordCount(), 25u);
  // 64 bytes hold the header and three of the four blocks, one block too few.
  EXPECT_EQ(other.Stat(stat, 16 + 3 * 16), BTRV_STATUS_DATA_BUFFER_TOO_SHORT);
  unsigned char key[255] = {};
  EXPECT_EQ(BTRCALL(BTRV_OP_STAT, other.Block(), nullptr, nullptr, key, 255, -1), BTRV_STATUS_DATA_BUFFER_TOO_SHORT);
}

TEST_P(BtrvFileTest, CreateRefusesBadDefinitionsWithTheirStatus) {
  const std::string extra = folder_.File("BAD.DAT");
  // Each definition breaks one rule, so its status can come from that rule alone. The key at 90
  // with length 20 would end at byte 109 of a 100-byte record, and nine segments are one more than
  // a 512-byte page has room for. The case with missing blocks overwrites byte 4, the key count,
  // with 2 while no block follows.
  struct Case {
    const char* what;
    std::string definition;
    short status;
  } cases[] = {
      {"page size not a multiple of 512", FileDefinition(100, 1000, {}), BTRV_STATUS_INVALID_PAGE_SIZE},
      {"record length 0", FileDefinition(0, 4096, {}), BTRV_STATUS_INVALID_RECORD_LENGTH},
      {"record larger than a page", FileDefinition(600, 512, {}), BTRV_STATUS_INVALID_RECORD_LENGTH},
      {"key past the record", FileDefinition(100, 4096, {{{90, 20, 0, BTRV_TYPE_STRING}}}),
       BTRV_STATUS_INVALID_KEY_POSITION},
      {"key at position 0", FileDefinition(100, 4096, {{{0, 4, 0, BTRV_TYPE_STRING}}}),
       BTRV_STATUS_INVALID_KEY_POSITION},
      {"integer of 3 bytes", FileDefinition(100, 4096, {{{1, 3, 0, BTRV_TYPE_INTEGER}}}),
       BTRV_STATUS_INVALID_KEY_LENGTH},
      {"unknown extended type", FileDefinition(100, 4096, {{{1, 4, 0, 77}}}), BTRV_STATUS_INVALID_EXTENDED_TYPE},
      {"segments disagree on duplicates",
       FileDefinition(100, 4096, {{{1, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}, {5, 4, 0, BTRV_TYPE_STRING}}}),
       BTRV_STATUS_INCONSISTENT_KEY_FLAGS},
      {"case folding on an integer",
       FileDefinition(100, 4096, {{{1, 4, BTRV_KEY_CASE_INSENSITIVE, BTRV_TYPE_INTEGER}}}),
       BTRV_STATUS_INCONSISTENT_KEY_FLAGS},
      {"nine segments on 512-byte pages",
       FileDefinition(100, 512, {std::vector<SegmentDef>(9, SegmentDef{1, 1, 0, BTRV_TYPE_STRING})}),
       BTRV_STATUS_INVALID_KEY_COUNT},
      {"key blocks missing", FileDefinition(100, 4096, {}).replace(4, 1, 1, '\2'),
       BTRV_STATUS_DATA_BUFFER_TOO_SHORT},
      {"key numbers given twice",
       FileDefinition(100, 4096, {{{1, 4, 0, BTRV_TYPE_STRING, 2}}, {{5, 4, 0, BTRV_TYPE_STRING, 2}}},
                      BTRV_FILE_KEY_NUMBERS_GIVEN),
       BTRV_STATUS_INVALID_KEY_NUMBER},
  };
  for (const Case& c : cases) {
    // The cases share one path, so a file left behind by a refused Create would show at once in
    // the check that follows.
    EXPECT_EQ(CreateDataFile(extra, c.definition), c.status) << c.what;
    EXPECT_FALSE(std::filesystem::exists(extra)) << c.what;
  }
  EXPECT_EQ(CreateDataFile(path_, FileDefinition(100, 4096, {}), BTRV_CREATE_NO_REPLACE), BTRV_STATUS_FILE_EXISTS);
  EXPECT_EQ(CreateDataFile(folder_.File("NO/SUCH/DIR.DAT"), FileDefinition(100, 4096, {})),
            BTRV_STATUS_CANNOT_CREATE);
  // A SQLite file has its WAL companions beside it; a linked file is the link alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}),
            GetParam() == BtrvBackendKind::kServer ? 1 : 3)
      << "only the data file remains";
}

TEST_P(BtrvFileTest, KeyNumbersGivenInTheBlocksAreKept) {
  const std::string other = folder_.File("NUMBERED.DAT");
  ASSERT_EQ(CreateDataFile(other,
                           FileDefinition(100, 4096,
                                          {{{1, 4, 0, BTRV_TYPE_INTEGER, 9}}, {{5, 4, 0, BTRV_TYPE_STRING, 2}}},
                                          BTRV_FILE_KEY_NUMBERS_GIVEN)),
            0);
  // KeyNumbers() reads through file_, so file_ has to move to the new file first. The numbers were
  // given as 9 and then 2, and come back in ascending order.
  file_.Close();
  ASSERT_EQ(file_.Open(other), 0);
  EXPECT_EQ(KeyNumbers(), (std::vector<int>{2, 9}));
}

TEST_P(BtrvFileTest, OpenTellsMissingFilesAndFilesOfOthers) {
  OpenedFile other;
  EXPECT_EQ(other.Open(folder_.File("MISSING.DAT")), BTRV_STATUS_FILE_NOT_FOUND);
  EXPECT_EQ(other.Open(""), BTRV_STATUS_INVALID_FILE_NAME);
  const std::string text = folder_.File("TEXT.DAT");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before Open reads it. The empty file below is made the same way.
  std::ofstream(text) << "not a data file, just some text that is long enough to look like a header";
  EXPECT_EQ(other.Open(text), BTRV_STATUS_NOT_A_DATA_FILE);
  const std::string empty = folder_.File("EMPTY.DAT");
  std::ofstream{empty};
  EXPECT_EQ(other.Open(empty), BTRV_STATUS_NOT_A_DATA_FILE);
  EXPECT_EQ(other.Open(folder_.Path()), BTRV_STATUS_NOT_A_DATA_FILE);
  // Windows separators name the same file.
  std::string windowsPath = path_;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  EXPECT_EQ(other.Open(windowsPath), 0);
}

TEST_P(BtrvFileTest, CreateIndexWithTheBiasTakesTheNumberAndRefusesTakenOrOutOfRange) {
  // A key number of 128 + n asks for exactly number n. Number 5 is free the first time and taken
  // the second, 0 belongs to the id key, and 118 is the highest number allowed.
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 5), 0);
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 5), BTRV_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 0), BTRV_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 119), BTRV_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 118), 0);
  // Without the bias the lowest free number is taken.
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 0), 0);
  EXPECT_EQ(KeyNumbers(), (std::vector<int>{0, 1, 5, 118}));
}

TEST_P(BtrvFileTest, DropIndexWithTheBiasKeepsNumbersWithoutItRenumbers) {
  OpenedFile watcher;  // open before the changes: it must see each of them
  ASSERT_EQ(watcher.Open(path_), 0);
  EXPECT_EQ(KeyNumbers(watcher), (std::vector<int>{0}));
  // All four keys have the same definition, so only their numbers tell them apart.
  for (int number : {1, 2, 3, 4}) ASSERT_EQ(file_.CreateIndex({kTextKey}, 128 + number), 0);
  EXPECT_EQ(KeyNumbers(watcher), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(file_.DropIndex(128 + 2), 0);
  EXPECT_EQ(KeyNumbers(), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(file_.DropIndex(128 + 2), BTRV_STATUS_INVALID_KEY_NUMBER);
  // Without the bias every higher number moves down by one, and gaps stay as they are: 0, 1, 3, 4
  // loses 1, then 3 becomes 2 and 4 becomes 3.
  EXPECT_EQ(file_.DropIndex(1), 0);
  EXPECT_EQ(KeyNumbers(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(KeyNumbers(watcher), (std::vector<int>{0, 2, 3}));
  std::string key, record;
  // Number 4 went away with the renumbering, and the open that did not make the change must refuse
  // it as well.
  EXPECT_EQ(file_.Get(BTRV_OP_GET_FIRST, 4, key, record), BTRV_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(watcher.Get(BTRV_OP_GET_FIRST, 4, key, record), BTRV_STATUS_INVALID_KEY_NUMBER);
  // The renumbered keys still work under their new numbers.
  ASSERT_EQ(file_.Insert(Record(1, "a")), 0);
  EXPECT_EQ(file_.Walk(3).size(), 1u);
}

TEST_P(BtrvFileTest, AnOpenReadingThroughAKeyFollowsItsRenumberingByAnother) {
  // Descending ids put record 2 first, while the text key puts record 1 ("a") first. The first
  // record read therefore tells which of the two keys a number stands for.
  const SegmentDef descendingId{1, 4, BTRV_KEY_DESCENDING, BTRV_TYPE_INTEGER};
  ASSERT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
  ASSERT_EQ(file_.CreateIndex({descendingId}, 128 + 2), 0);
  ASSERT_EQ(file_.CreateIndex({kTextKey}, 128 + 3), 0);
  ASSERT_EQ(file_.Insert(Record(1, "a")), 0);
  ASSERT_EQ(file_.Insert(Record(2, "b")), 0);
  OpenedFile reader;
  ASSERT_EQ(reader.Open(path_), 0);
  std::string key, record;
  ASSERT_EQ(reader.Get(BTRV_OP_GET_FIRST, 2, key, record), 0);
  EXPECT_EQ(record, Record(2, "b"));
  ASSERT_EQ(reader.Get(BTRV_OP_GET_FIRST, 2, key, record), 0);  // now on its cached keys
  // Key 2 becomes the text key while the descending key it was lives on as key 1.
  ASSERT_EQ(file_.DropIndex(1), 0);
  ASSERT_EQ(reader.Get(BTRV_OP_GET_FIRST, 2, key, record), 0);
  EXPECT_EQ(record, Record(1, "a"));
  ASSERT_EQ(reader.Get(BTRV_OP_GET_FIRST, 1, key, record), 0);
  EXPECT_EQ(record, Record(2, "b"));
  EXPECT_EQ(reader.Get(BTRV_OP_GET_FIRST, 3, key, record), BTRV_STATUS_INVALID_KEY_NUMBER);
}

TEST_P(BtrvFileTest, UniqueKeyOverDuplicateDataFailsWithFiveAndLeavesNoPartialKey) {
  // Records 7 and 40 share their text and all others differ, so the unique build meets exactly one
  // duplicate, well after its start.
  for (std::uint32_t i = 0; i < 50; ++i)
    ASSERT_EQ(file_.Insert(Record(i, i == 40 ? "SAME" : i == 7 ? "SAME" : "u" + std::to_string(i))), 0);
  EXPECT_EQ(file_.CreateIndex({{5, 20, 0, BTRV_TYPE_STRING}}, 128 + 1), BTRV_STATUS_DUPLICATE_KEY);
  EXPECT_EQ(KeyNumbers(), (std::vector<int>{0}));
  EXPECT_EQ(file_.RecordCount(), 50u);
  // Nothing of the refused key remains: duplicates still insert, and the number is free.
  EXPECT_EQ(file_.Insert(Record(99, "SAME")), 0);
  EXPECT_EQ(file_.CreateIndex({kTextKey}, 128 + 1), 0);
  // Id 5 is already stored, so key 0 still refuses it after the failed build. The count is the 50
  // first records and the second "SAME".
  EXPECT_EQ(file_.Insert(Record(5, "dup id")), BTRV_STATUS_DUPLICATE_KEY);
  EXPECT_EQ(file_.RecordCount(), 51u);
}

TEST_P(BtrvFileTest, SegmentRoomFollowsThePageSize) {
  const struct {
    unsigned pageSize;
    unsigned room;
  } rooms[] = {{512, 8}, {1024, 23}, {1536, 24}, {2048, 54}, {3584, 54}, {4096, 119}, {8192, 119}};
  for (const auto& r : rooms) {
    const std::string path = folder_.File("ROOM" + std::to_string(r.pageSize) + ".DAT");
    ASSERT_EQ(CreateDataFile(path, FileDefinition(200, r.pageSize, {})), 0);
    OpenedFile file;
    ASSERT_EQ(file.Open(path), 0);
    std::vector<SegmentDef> segments;
    // One key takes all the room but one segment. Its segments are one byte each, so even 118 of
    // them stay within the 255-byte key limit and the 200-byte record.
    for (unsigned i = 0; i < r.room - 1; ++i) segments.push_back({1 + i, 1, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING});
    ASSERT_EQ(file.CreateIndex(segments, 128 + 0), 0) << r.pageSize;
    const SegmentDef one{1, 2, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING};
    // With one segment left, a key of two is refused and must use up nothing: the single segment
    // after it still fits, and then the file is full. On a 512-byte page that is 7 + 1 = 8.
    EXPECT_EQ(file.CreateIndex({one, one}, 128 + 1), BTRV_STATUS_INVALID_KEY_COUNT) << r.pageSize;
    EXPECT_EQ(file.CreateIndex({one}, 128 + 1), 0) << r.pageSize;
    EXPECT_EQ(file.CreateIndex({one}, 128 + 2), BTRV_STATUS_INVALID_KEY_COUNT) << r.pageSize;
  }
  // The full room of a 4096-byte page fills the 1920-byte Stat buffer exactly.
  OpenedFile full;
  ASSERT_EQ(full.Open(folder_.File("ROOM4096.DAT")), 0);
  std::vector<unsigned char> stat;
  EXPECT_EQ(full.Stat(stat), 0);
  // The header and 119 blocks of 16 bytes make 16 + 1904 = 1920.
  EXPECT_EQ(stat.size(), 1920u);
}

TEST_P(BtrvFileTest, KeyLengthAbove255IsRefused) {
  const std::string path = folder_.File("LONG.DAT");
  ASSERT_EQ(CreateDataFile(path, FileDefinition(400, 4096, {})), 0);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  // The limit is on the sum of the segments: 200 + 56 = 256 is one too many, 200 + 55 = 255 just
  // fits. The key number 128 is the bias with number 0.
  EXPECT_EQ(file.CreateIndex({{1, 200, 0, BTRV_TYPE_STRING}, {201, 56, 0, BTRV_TYPE_STRING}}, 128),
            BTRV_STATUS_INVALID_KEY_LENGTH);
  EXPECT_EQ(file.CreateIndex({{1, 200, 0, BTRV_TYPE_STRING}, {201, 55, 0, BTRV_TYPE_STRING}}, 128), 0);
  // Four bytes from position 399 would end at 402, past the 400-byte record.
  EXPECT_EQ(file.CreateIndex({{399, 4, 0, BTRV_TYPE_STRING}}, 128 + 1), BTRV_STATUS_INVALID_KEY_POSITION);
}

TEST_P(BtrvFileTest, ReadOnlyOpenRefusesEveryWrite) {
  OpenedFile reader;
  ASSERT_EQ(reader.Open(path_, BTRV_OPEN_READ_ONLY), 0);
  EXPECT_EQ(reader.Insert(Record(1, "a")), BTRV_STATUS_ACCESS_DENIED);
  EXPECT_EQ(reader.CreateIndex({kTextKey}, 128 + 1), BTRV_STATUS_ACCESS_DENIED);
  EXPECT_EQ(reader.DropIndex(128 + 0), BTRV_STATUS_ACCESS_DENIED);
  // The refusals belong to the read-only open and not to the file: another open still writes, and
  // the reader sees the new record.
  EXPECT_EQ(file_.Insert(Record(1, "a")), 0);
  EXPECT_EQ(reader.RecordCount(), 1u);
}

TEST_P(BtrvFileTest, CreateOverAnOpenFileReplacesItsContentForEveryOpen) {
  ASSERT_EQ(file_.Insert(Record(1, "a")), 0);
  // Create without the no-replace flag succeeds although file_ still has the path open. The new
  // definition differs in record length, page size and key, so old content cannot pass for new.
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(50, 1024, {{{1, 10, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}})), 0);
  OpenedFile fresh;
  ASSERT_EQ(fresh.Open(path_), 0);
  std::vector<unsigned char> stat;
  ASSERT_EQ(fresh.Stat(stat), 0);
  EXPECT_EQ(GetU16(&stat[0]), 50u);
  EXPECT_EQ(GetU32(&stat[6]), 0u);
  // This open dates from before the replacement, yet it must count the new, empty content and not
  // its own earlier record.
  EXPECT_EQ(file_.RecordCount(), 0u);
}

TEST_P(BtrvFileTest, BuffersAndPositionBlocksAreChecked) {
  unsigned char garbage[BTRV_POSITION_BLOCK_SIZE];
  std::memset(garbage, 0xA5, sizeof garbage);
  unsigned char key[255] = {};
  // The buffer has the size of the largest Stat result, so only the position block can be the
  // reason for the refusals.
  std::vector<unsigned char> data(1920);
  unsigned int length = 1920;
  EXPECT_EQ(BTRCALL(BTRV_OP_STAT, garbage, data.data(), &length, key, 255, -1), BTRV_STATUS_FILE_NOT_OPEN);
  EXPECT_EQ(BTRCALL(BTRV_OP_STAT, nullptr, data.data(), &length, key, 255, -1), BTRV_STATUS_FILE_NOT_OPEN);
  EXPECT_EQ(BTRCALL(77, file_.Block(), data.data(), &length, key, 255, 0), BTRV_STATUS_INVALID_OPERATION);
  // A data length shorter than the record, a record longer than a fixed one.
  std::string record = Record(1, "a");
  // One byte less than the 100-byte record of this file.
  length = 99;
  EXPECT_EQ(BTRCALL(BTRV_OP_INSERT, file_.Block(), record.data(), &length, key, 255, 0),
            BTRV_STATUS_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(file_.Insert(record + "x"), BTRV_STATUS_INVALID_RECORD_LENGTH);
  // A key buffer too short for the key value that Insert returns.
  length = 100;
  // Key 0 is 4 bytes long, so 3 bytes cannot take its value. The count below shows that this
  // Insert stored nothing either, although the record itself was valid.
  EXPECT_EQ(BTRCALL(BTRV_OP_INSERT, file_.Block(), record.data(), &length, key, 3, 0),
            BTRV_STATUS_KEY_BUFFER_TOO_SHORT);
  EXPECT_EQ(file_.RecordCount(), 0u);
  // Create Index with fewer bytes than its blocks announce.
  std::string blocks = KeyBlocks({kTextKey, kTextKey});
  // Two segments need 32 bytes of blocks, and 20 end inside the second. The key number -127 is 128
  // + 1 = 129 written as a signed byte.
  length = 20;
  EXPECT_EQ(BTRCALL(BTRV_OP_CREATE_INDEX, file_.Block(), blocks.data(), &length, key, 255, -127),
            BTRV_STATUS_DATA_BUFFER_TOO_SHORT);
  // A closed position block no longer names the file.
  unsigned char copy[BTRV_POSITION_BLOCK_SIZE];
  // The copy is taken while the file is open, so it keeps the bytes of a valid block whatever
  // Close does to the original.
  std::memcpy(copy, file_.Block(), sizeof copy);
  ASSERT_EQ(file_.Close(), 0);
  length = 1920;
  EXPECT_EQ(BTRCALL(BTRV_OP_STAT, copy, data.data(), &length, key, 255, -1), BTRV_STATUS_FILE_NOT_OPEN);
  EXPECT_EQ(BTRCALL(BTRV_OP_CLOSE, copy, nullptr, nullptr, key, 255, 0), BTRV_STATUS_FILE_NOT_OPEN);
}

TEST_P(BtrvFileTest, ThreadsInsertThroughTheirOwnPositionBlocks) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector never grows, so no lock is needed. The
  // results are read after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      OpenedFile mine;
      if (mine.Open(path_) != 0) {
        // A failed open counts as all of the thread's inserts failing. Counting lets the main
        // thread report the outcome instead of asserting inside the threads.
        failures[t] = kPerThread;
        return;
      }
      for (int i = 0; i < kPerThread; ++i) {
        // Steps of 1000 keep the ids of the threads apart (thread 3 uses 3000 to 3049), so the
        // unique key 0 has no reason to refuse one.
        if (mine.Insert(Record(static_cast<std::uint32_t>(t * 1000 + i), "t"), 0) != 0) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
  EXPECT_EQ(file_.RecordCount(), unsigned{kThreads * kPerThread});
  // Walking key 0 checks that the key leads to all 200 records, beyond the count that is kept with
  // the file.
  EXPECT_EQ(file_.Walk(0).size(), size_t{kThreads * kPerThread});
}

// Tests written with TEST_P run only once the fixture is instantiated with parameter values, here
// the backends that GetParam returns.
VORMAK_ON_BOTH_BACKENDS(BtrvFileTest);

}  // namespace
