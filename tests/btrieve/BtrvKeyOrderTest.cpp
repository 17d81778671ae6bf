// Keys order records as their extended type says, through Get First / Get Next / Get Last /
// Get Previous and the Get operations that seek a key value, on a SQLite file and on a linked
// file alike.

#include <algorithm>
#include <bit>
#include <limits>
#include <random>

#include "tests/btrieve/BtrvBackends.h"
#include "tests/btrieve/BtrvTestSupport.h"

namespace {

// Copies the value as it lies in memory. On a little-endian machine 255 as two bytes is FF 00 and
// 256 is 00 01, so comparing raw bytes from the front would put 256 first; a numeric key must not.
template <typename T>
std::string Bytes(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Day, month, then the year with its low byte first. 31-12-1999 is 1F 0C CF 07 and 1-1-2000 is 01
// 01 D0 07, so the later date has the smaller first byte and only an order by year, month and day
// gets them right. The braces build the string from a list of characters, which keeps zero bytes.
std::string Date(int day, int month, int year) {
  return std::string{static_cast<char>(day), static_cast<char>(month), static_cast<char>(year & 0xFF),
                     static_cast<char>(year >> 8)};
}

// The least significant field comes first: 0:59:59.99 is 63 3B 3B 00 and 1:00:00.00 is 00 00 00
// 01. The result has four bytes even when some are zero.
std::string Time(int hours, int minutes, int seconds, int hundredths) {
  return std::string{static_cast<char>(hundredths), static_cast<char>(seconds), static_cast<char>(minutes),
                     static_cast<char>(hours)};
}

// How a key came to the file: made with it (an index), or by Create Index (an entries table).
enum class Made { kWithTheFile, kByCreateIndex };
// Tests that loop over this hold both kinds of key to the same expectations.
constexpr Made kMades[] = {Made::kWithTheFile, Made::kByCreateIndex};

// A file at `path` whose records hold an 8-byte sequence number at 0 and the key value at 8,
// its key 0 made with the file or by Create Index on it while empty.
class KeyOrder {
 public:
  // Position 9 is offset 8, just after the sequence number. The duplicates flag is added to
  // whatever flags the caller gives, because some tests insert equal values. Failures are reported
  // with EXPECT, as ASSERT returns from its function and cannot be used in a constructor.
  KeyOrder(const std::string& path, unsigned type, unsigned length, unsigned flags, Made made)
      : key_{{9, length, flags | BTRV_KEY_DUPLICATES, type}}, path_(path) {
    const bool withTheFile = made == Made::kWithTheFile;
    std::vector<std::vector<SegmentDef>> keys;
    if (withTheFile) keys.push_back(key_);
    // The record has room for a key value of up to 255 bytes. For Made::kByCreateIndex the list of
    // keys is empty, so the file starts with no key at all.
    EXPECT_EQ(CreateDataFile(path_, FileDefinition(8 + 255, 4096, keys)), 0);
    EXPECT_EQ(file_.Open(path_), 0);
    if (!withTheFile) {
      // Adding 128 asks for key number 0 itself, so callers use key 0 whichever way it was made.
      EXPECT_EQ(file_.CreateIndex(key_, 128 + 0), 0);
    }
  }

  // Drops the key and builds it again over the records the file holds.
  void Rebuild() {
    // The drop comes first because it frees number 0, which the CreateIndex after it asks for
    // again.
    EXPECT_EQ(file_.DropIndex(128 + 0), 0);
    EXPECT_EQ(file_.CreateIndex(key_, 128 + 0), 0);
  }

  // Inserts `values` in a shuffled order, each padded to the key length.
  void InsertShuffled(std::vector<std::string> values) {
    // The fixed seed repeats the same shuffle from run to run. The shuffle matters because values
    // inserted already sorted would also come back right from a key that merely kept insertion
    // order.
    std::mt19937 random(7);
    std::shuffle(values.begin(), values.end(), random);
    for (const std::string& value : values) Insert(value);
  }

  // The value may be at most 255 bytes, as nothing here cuts it to the record. A shorter one is
  // followed by zero bytes, which become part of the key value when the key is longer than the
  // value.
  void Insert(const std::string& value) {
    std::string record(8 + 255, '\0');
    const std::uint64_t sequence = sequence_++;
    std::memcpy(record.data(), &sequence, 8);
    std::memcpy(record.data() + 8, value.data(), value.size());
    EXPECT_EQ(file_.Insert(record), 0);
  }

  // The key values in key order, trimmed to `length` bytes.
  std::vector<std::string> Order(unsigned length, bool backwards = false) {
    std::vector<std::string> values;
    // No status is asked of Walk, so a walk that ends early shows up as values missing from the
    // result.
    for (const std::string& record : file_.Walk(0, nullptr, backwards)) values.push_back(record.substr(8, length));
    return values;
  }

  // Shows the order among records with equal key values, which Order cannot, since their key bytes
  // are the same.
  std::vector<std::uint64_t> Sequences() {
    std::vector<std::uint64_t> sequences;
    for (const std::string& record : file_.Walk(0)) {
      std::uint64_t sequence = 0;
      std::memcpy(&sequence, record.data(), 8);
      sequences.push_back(sequence);
    }
    return sequences;
  }

  // The file stays owned by this object, so the reference must not outlive it.
  OpenedFile& File() { return file_; }

 private:
  // Kept so that Rebuild creates the key from exactly the segments it first had.
  std::vector<SegmentDef> key_;
  std::string path_;
  OpenedFile file_;
  // The number for the next record, from 0, so that a record's number is its place in the order of
  // insertion.
  std::uint64_t sequence_ = 0;
};

// The flags are those beyond duplicates, which KeyOrder adds. A value may be shorter than the key,
// in which case the test pads it with zeros, but not longer, or it would be cut.
struct OrderCase {
  const char* name;
  unsigned type;
  unsigned length;
  unsigned flags;
  std::vector<std::string> ascending;  // distinct values in the order the key must give
};

// The values sit where a wrong comparison would show: either side of zero, across a byte boundary
// such as 255 and 256, and at the ends of a type's range. For the descending cases the list runs
// from the largest value down, because it follows the key's order.
std::vector<OrderCase> OrderCases() {
  const double inf = std::numeric_limits<double>::infinity();
  // Some literals are split after a hex escape because the escape would take following letters
  // such as A or a as more hex digits. One with a zero byte and no explicit length ends at that
  // zero, so "\x80\0\0\0" arrives as one byte and the test pads it back to four. In the
  // case-insensitive list "abc" precedes "ABD", though raw bytes would put the capital A first.
  return {
      {"integer 2",
       BTRV_TYPE_INTEGER,
       2,
       0,
       {Bytes<std::int16_t>(-32768), Bytes<std::int16_t>(-256), Bytes<std::int16_t>(-1), Bytes<std::int16_t>(0),
        Bytes<std::int16_t>(1), Bytes<std::int16_t>(255), Bytes<std::int16_t>(256), Bytes<std::int16_t>(32767)}},
      {"integer 4",
       BTRV_TYPE_INTEGER,
       4,
       0,
       {Bytes<std::int32_t>(INT32_MIN), Bytes<std::int32_t>(-65536), Bytes<std::int32_t>(-1), Bytes<std::int32_t>(0),
        Bytes<std::int32_t>(1), Bytes<std::int32_t>(INT32_MAX)}},
      {"integer 8",
       BTRV_TYPE_INTEGER,
       8,
       0,
       {Bytes<std::int64_t>(INT64_MIN), Bytes<std::int64_t>(-1), Bytes<std::int64_t>(0),
        Bytes<std::int64_t>(std::int64_t{1} << 40), Bytes<std::int64_t>(INT64_MAX)}},
      {"integer 1", BTRV_TYPE_INTEGER, 1, 0, {"\x80", "\xFF", std::string(1, '\0'), "\x01", "\x7F"}},
      {"unsigned 2",
       BTRV_TYPE_UNSIGNED_BINARY,
       2,
       0,
       {Bytes<std::uint16_t>(0), Bytes<std::uint16_t>(1), Bytes<std::uint16_t>(255), Bytes<std::uint16_t>(256),
        Bytes<std::uint16_t>(0x7FFF), Bytes<std::uint16_t>(0x8000), Bytes<std::uint16_t>(0xFFFF)}},
      {"unsigned 4",
       BTRV_TYPE_UNSIGNED_BINARY,
       4,
       0,
       {Bytes<std::uint32_t>(0), Bytes<std::uint32_t>(0x7FFFFFFF), Bytes<std::uint32_t>(0x80000000u),
        Bytes<std::uint32_t>(0xFFFFFFFFu)}},
      {"float 8",
       BTRV_TYPE_FLOAT,
       8,
       0,
       {Bytes(-inf), Bytes(-1e300), Bytes(-2.5), Bytes(-1e-300), Bytes(0.0), Bytes(1e-300), Bytes(1.0), Bytes(2.5),
        Bytes(1e300), Bytes(inf)}},
      {"float 4", BTRV_TYPE_FLOAT, 4, 0, {Bytes(-3.5f), Bytes(-0.25f), Bytes(0.0f), Bytes(0.25f), Bytes(7.0f)}},
      {"date",
       BTRV_TYPE_DATE,
       4,
       0,
       {Date(31, 12, 1999), Date(1, 1, 2000), Date(2, 1, 2000), Date(1, 2, 2000), Date(28, 2, 2024),
        Date(1, 1, 2300)}},
      {"time",
       BTRV_TYPE_TIME,
       4,
       0,
       {Time(0, 0, 0, 0), Time(0, 0, 0, 99), Time(0, 0, 1, 0), Time(0, 59, 59, 99), Time(1, 0, 0, 0),
        Time(23, 59, 59, 99)}},
      {"timestamp",
       BTRV_TYPE_TIMESTAMP,
       8,
       0,
       {Bytes<std::uint64_t>(0), Bytes<std::uint64_t>(255), Bytes<std::uint64_t>(256),
        Bytes<std::uint64_t>(0x8000000000000000ull), Bytes<std::uint64_t>(~0ull)}},
      {"currency",
       BTRV_TYPE_CURRENCY,
       8,
       0,
       {Bytes<std::int64_t>(-150000), Bytes<std::int64_t>(-1), Bytes<std::int64_t>(0), Bytes<std::int64_t>(10000),
        Bytes<std::int64_t>(INT64_MAX)}},
      {"string as unsigned bytes",
       BTRV_TYPE_STRING,
       4,
       0,
       {std::string("\0\0\0\0", 4), "AAAA", "AAAB", "ABAA", "aAAA", "\x80\0\0\0",
        "\xE9"
        "AAA",
        "\xFF\xFF\xFF\xFF"}},
      {"zstring ends at its zero",
       BTRV_TYPE_ZSTRING,
       6,
       0,
       {std::string("\0ZZZZ", 5), std::string("AB\0ZZ", 5), "ABA", "ABC", "ABCDE", "B"}},
      {"descending integer",
       BTRV_TYPE_INTEGER,
       4,
       BTRV_KEY_DESCENDING,
       {Bytes<std::int32_t>(INT32_MAX), Bytes<std::int32_t>(5), Bytes<std::int32_t>(0), Bytes<std::int32_t>(-5),
        Bytes<std::int32_t>(INT32_MIN)}},
      {"descending string", BTRV_TYPE_STRING, 3, BTRV_KEY_DESCENDING, {"ZZZ", "ZA ", "B  ", "AB ", "AA "}},
      {"case-insensitive string",
       BTRV_TYPE_STRING,
       3,
       BTRV_KEY_CASE_INSENSITIVE,
       {"abc", "ABD", "aBz",
        "\xC0"
        "aa",
        "\xE1"
        "ab",
        "\xE9"
        "zz",
        "\xF0"
        "aa",
        "\xF7"
        "aa"}},
  };
}

class BtrvKeyOrderTest : public ::testing::TestWithParam<BtrvBackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == BtrvBackendKind::kServer) VORMAK_NEED_POSTGRES(cluster_);
  }
  // A path in `folder` where Create makes a data file of the backend under test.
  std::string DataPath(const ScratchFolder& folder, const char* name = "ORDER.DAT") const {
    // The path alone decides where the data lives. For a server the link file must therefore be
    // written before CreateDataFile is called on the path; otherwise the path stays empty for
    // Create to make a SQLite file there.
    const std::string path = folder.File(name);
    if (cluster_) WriteLinkFile(path, LinkTo(*cluster_, UniqueTable("order")));
    return path;
  }

  // Null means the SQLite backend, which is how DataPath chooses. The fixture does not delete it.
  PrivatePostgres* cluster_ = nullptr;
};

TEST_P(BtrvKeyOrderTest, EachTypeOrdersAsItsValuesForwardAndBackward) {
  for (Made made : kMades) {
    for (const OrderCase& c : OrderCases()) {
      SCOPED_TRACE(c.name);
      // A new folder for each case and each way of making the key, so that no file of an earlier
      // round is met again.
      ScratchFolder folder;
      KeyOrder order(DataPath(folder), c.type, c.length, c.flags, made);
      std::vector<std::string> padded;
      for (std::string value : c.ascending) {
        // Pads with zeros to the key length, as Order returns that many bytes: the five bytes of
        // "AB\0ZZ" become six. The loop variable is a copy, so it can be resized.
        value.resize(c.length, '\0');
        padded.push_back(value);
      }
      // InsertShuffled takes its own copy, so padded keeps the expected order for the comparisons
      // below.
      order.InsertShuffled(padded);
      const std::vector<std::string> reversed(padded.rbegin(), padded.rend());
      EXPECT_EQ(order.Order(c.length), padded);
      EXPECT_EQ(order.Order(c.length, true), reversed);
      // Rebuild goes through CreateIndex, so it is tried only on keys that were made that way to
      // begin with.
      if (made != Made::kByCreateIndex) continue;
      // Built over the records, the key orders them alike.
      order.Rebuild();
      EXPECT_EQ(order.Order(c.length), padded);
      EXPECT_EQ(order.Order(c.length, true), reversed);
    }
  }
}

// Stores one spelling of a value and seeks it by another. The bytes differ, as in -0.0, whose sign
// bit is set, against 0.0, which is all zeros, yet the type counts them as equal and Get Equal
// must find the record.
TEST_P(BtrvKeyOrderTest, EqualValuesOfATypeAreOneKeyValue) {
  struct Case {
    const char* name;
    unsigned type;
    unsigned length;
    unsigned flags;
    std::string stored;
    std::string sought;
  } cases[] = {
      {"case folded", BTRV_TYPE_STRING, 4, BTRV_KEY_CASE_INSENSITIVE, "\xE9t\xE9s", "\xC9T\xC9S"},
      {"a-acute folds to A-grave", BTRV_TYPE_STRING, 1, BTRV_KEY_CASE_INSENSITIVE, "\xE1", "\xC0"},
      {"zstring bytes after the zero", BTRV_TYPE_ZSTRING, 6, 0, std::string("AB\0xyz", 6),
       std::string("AB\0qrs", 6)},
      {"negative zero", BTRV_TYPE_FLOAT, 8, 0, Bytes(-0.0), Bytes(0.0)},
  };
  for (Made made : kMades) {
    for (const Case& c : cases) {
      ScratchFolder folder;
      KeyOrder order(DataPath(folder), c.type, c.length, c.flags, made);
      order.Insert(c.stored);
      // A copy, since Get writes the found record's key value over the one sought.
      std::string key = c.sought;
      std::string record;
      ASSERT_EQ(order.File().Get(BTRV_OP_GET_EQUAL, 0, key, record), 0) << c.name;
      EXPECT_EQ(key.substr(0, c.length), c.stored) << c.name << ": the key buffer gets the record's own value";
    }
    // Without the flag, case matters.
    ScratchFolder folder;
    // The counterpart of the folded cases: it shows that they match because of the flag and not
    // because strings always compare that way.
    KeyOrder order(DataPath(folder), BTRV_TYPE_STRING, 3, 0, made);
    order.Insert("abc");
    std::string key = "ABC";
    std::string record;
    EXPECT_EQ(order.File().Get(BTRV_OP_GET_EQUAL, 0, key, record), BTRV_STATUS_KEY_NOT_FOUND);
  }
}

TEST_P(BtrvKeyOrderTest, DuplicatesComeBackInInsertionOrder) {
  for (const auto& [made, flags] : {std::pair{Made::kWithTheFile, 0u},
                                    {Made::kWithTheFile, unsigned{BTRV_KEY_DESCENDING}},
                                    {Made::kByCreateIndex, 0u},
                                    {Made::kByCreateIndex, unsigned{BTRV_KEY_DESCENDING}}}) {
    ScratchFolder folder;
    KeyOrder order(DataPath(folder), BTRV_TYPE_STRING, 1, flags, made);
    // The records are numbered B0 A1 B2 C3 A4 B5 B6 A7, which gives A the numbers 1, 4, 7, B the
    // numbers 0, 2, 5, 6 and C the number 3.
    const std::string values = "BABCABBA";
    for (char value : values) order.Insert(std::string(1, value));
    // Sequences of A, then B, then C (reversed groups when descending), each group ascending.
    const std::vector<std::uint64_t> ascending = {1, 4, 7, 0, 2, 5, 6, 3};
    // Not the ascending list read backwards, which would begin 3, 6, 5: descending turns the order
    // of the values round but leaves equal values in the order they were inserted.
    const std::vector<std::uint64_t> descending = {3, 0, 2, 5, 6, 1, 4, 7};
    EXPECT_EQ(order.Sequences(), flags ? descending : ascending) << flags;
  }
}

// Each seek through a key of 10, 20, 20, 30 on the file at `path` finds its record or its status.
void ExpectSeeksOnItsOwnKey(const std::string& path, Made made) {
  KeyOrder order(path, BTRV_TYPE_INTEGER, 4, 0, made);
  // The records get sequence numbers 0 to 3, so the two with value 20 are numbers 1 and 2.
  for (std::int32_t value : {10, 20, 20, 30}) order.Insert(Bytes(value));
  OpenedFile& file = order.File();
  // The sequence counts only where the status is 0. The duplicates tell the directions apart: a
  // seek upward, such as greater or equal to 15, must land on number 1, the first 20, while less
  // or equal to 25 must land on number 2, the last.
  struct Case {
    unsigned short operation;
    std::int32_t sought;
    short status;
    std::uint64_t sequence;
  } cases[] = {
      {BTRV_OP_GET_EQUAL, 20, 0, 1},
      {BTRV_OP_GET_EQUAL, 25, BTRV_STATUS_KEY_NOT_FOUND, 0},
      {BTRV_OP_GET_GREATER, 20, 0, 3},
      {BTRV_OP_GET_GREATER, 30, BTRV_STATUS_END_OF_FILE, 0},
      {BTRV_OP_GET_GREATER_OR_EQUAL, 15, 0, 1},
      {BTRV_OP_GET_GREATER_OR_EQUAL, 20, 0, 1},
      {BTRV_OP_GET_LESS, 20, 0, 0},
      {BTRV_OP_GET_LESS, 10, BTRV_STATUS_END_OF_FILE, 0},
      {BTRV_OP_GET_LESS_OR_EQUAL, 25, 0, 2},
      {BTRV_OP_GET_LESS_OR_EQUAL, -5, BTRV_STATUS_END_OF_FILE, 0},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because a successful Get leaves the found value in the buffer.
    std::string key = Bytes(c.sought);
    std::string record;
    ASSERT_EQ(file.Get(c.operation, 0, key, record), c.status) << c.operation << " " << c.sought;
    // A seek that fails delivers no record to read a sequence number from.
    if (c.status != 0) continue;
    std::uint64_t sequence = 0;
    std::memcpy(&sequence, record.data(), 8);
    EXPECT_EQ(sequence, c.sequence) << c.operation << " " << c.sought;
  }
  // Get Next after Get Equal walks on from the found duplicate.
  std::string key = Bytes<std::int32_t>(20);
  std::string record;
  ASSERT_EQ(file.Get(BTRV_OP_GET_EQUAL, 0, key, record), 0);
  ASSERT_EQ(file.Get(BTRV_OP_GET_NEXT, 0, key, record), 0);
  // The first byte is the low byte of the sequence number on a little-endian machine, enough for
  // numbers this small. Get Equal stopped at number 1, so the walk goes on to 2, the other 20, and
  // then to 3, the 30.
  EXPECT_EQ(record[0], 2);
  ASSERT_EQ(file.Get(BTRV_OP_GET_NEXT, 0, key, record), 0);
  EXPECT_EQ(record[0], 3);
  EXPECT_EQ(file.Get(BTRV_OP_GET_NEXT, 0, key, record), BTRV_STATUS_END_OF_FILE);
}

TEST_P(BtrvKeyOrderTest, SeekingOperationsFindTheirRecordOrTheirStatus) {
  for (Made made : kMades) {
    SCOPED_TRACE(made == Made::kWithTheFile ? "made with the file" : "made by Create Index");
    ScratchFolder folder;
    // An ASSERT that fails in there returns from that function only, so the other way of making
    // the key is still tried.
    ExpectSeeksOnItsOwnKey(DataPath(folder), made);
  }
}

// The steps depend on their order: the first Get Next needs a file with no position yet, the first
// Get First an empty file, and the later Get Next a position on key 0.
TEST_P(BtrvKeyOrderTest, GetChecksItsBuffersAndPosition) {
  ScratchFolder folder;
  const std::string path = DataPath(folder, "TWO.DAT");
  ASSERT_EQ(CreateDataFile(path, FileDefinition(16, 1024,
                                                {{{1, 4, 0, BTRV_TYPE_INTEGER}},
                                                 {{5, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}}})),
            0);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  std::string key, record;
  EXPECT_EQ(file.Get(BTRV_OP_GET_NEXT, 0, key, record), BTRV_STATUS_INVALID_POSITIONING);
  EXPECT_EQ(file.Get(BTRV_OP_GET_FIRST, 0, key, record), BTRV_STATUS_END_OF_FILE);
  ASSERT_EQ(file.Insert(std::string(16, 'r')), 0);
  // The file has keys 0 and 1, so 2 is the first number out of range.
  EXPECT_EQ(file.Get(BTRV_OP_GET_FIRST, 2, key, record), BTRV_STATUS_INVALID_KEY_NUMBER);
  // The buffer is one byte short of the 16-byte record.
  EXPECT_EQ(file.Get(BTRV_OP_GET_FIRST, 0, key, record, 15), BTRV_STATUS_DATA_BUFFER_TOO_SHORT);
  // Sets the position on key 0, without which the Get Next on key 1 below would not be testing a
  // change of key.
  ASSERT_EQ(file.Get(BTRV_OP_GET_FIRST, 0, key, record), 0);
  EXPECT_EQ(record, std::string(16, 'r'));
  EXPECT_EQ(file.Get(BTRV_OP_GET_NEXT, 1, key, record), BTRV_STATUS_DIFFERENT_KEY_NUMBER);
  std::string data(16, '\0');
  unsigned int length = 16;
  // One byte less than the 8 that a value of key 1 takes.
  unsigned char shortKey[7] = {};
  // Calls the engine directly, so that the test itself states the size of the key buffer.
  EXPECT_EQ(BTRCALL(BTRV_OP_GET_FIRST, file.Block(), data.data(), &length, shortKey, 7, 1),
            BTRV_STATUS_KEY_BUFFER_TOO_SHORT);
  // The key number byte is signed: 0xFF is -1, not key 255.
  EXPECT_EQ(BTRCALL(BTRV_OP_GET_FIRST, file.Block(), data.data(), &length, shortKey, 7,
                    static_cast<signed char>(0xFF)),
            BTRV_STATUS_INVALID_KEY_NUMBER);
}

// GoogleTest runs a TEST_P only for the parameters its suite is instantiated with, so without this
// line the tests above would never execute.
VORMAK_ON_BOTH_BACKENDS(BtrvKeyOrderTest);

}  // namespace
