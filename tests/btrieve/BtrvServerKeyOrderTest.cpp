// Every key orders on the server exactly as on a SQLite file: for each type, flag and length,
// the server's key function gives the very bytes of the engine's own encoder (BtrvKey) for
// every record, and walks through the same records on both backends meet them in the same
// order, forward and backward.

#include <random>

#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvServerSession.h"
#include "tests/btrieve/BtrvServerTestSupport.h"

namespace {

constexpr unsigned kRecordLength = 8 + 240;
constexpr unsigned kKeyAt = 9;  // the key's first segment, from 1; the record's sequence is before it
constexpr int kRecords = 300;

struct KeyCase {
  const char* name;
  std::vector<SegmentDef> segments;  // positions from kKeyAt on
};

std::vector<KeyCase> KeyCases() {
  const unsigned dup = BTRV_KEY_DUPLICATES;
  const unsigned desc = BTRV_KEY_DESCENDING;
  const unsigned ci = BTRV_KEY_CASE_INSENSITIVE;
  return {
      {"string 1", {{kKeyAt, 1, dup, BTRV_TYPE_STRING}}},
      {"string 5", {{kKeyAt, 5, dup, BTRV_TYPE_STRING}}},
      {"string 5 descending", {{kKeyAt, 5, dup | desc, BTRV_TYPE_STRING}}},
      {"string 5 case-insensitive", {{kKeyAt, 5, dup | ci, BTRV_TYPE_STRING}}},
      {"string 5 case-insensitive descending", {{kKeyAt, 5, dup | ci | desc, BTRV_TYPE_STRING}}},
      {"string 200 case-insensitive", {{kKeyAt, 200, dup | ci, BTRV_TYPE_STRING}}},
      {"zstring 6", {{kKeyAt, 6, dup, BTRV_TYPE_ZSTRING}}},
      {"zstring 6 case-insensitive", {{kKeyAt, 6, dup | ci, BTRV_TYPE_ZSTRING}}},
      {"zstring 6 descending", {{kKeyAt, 6, dup | desc, BTRV_TYPE_ZSTRING}}},
      {"integer 1", {{kKeyAt, 1, dup, BTRV_TYPE_INTEGER}}},
      {"integer 2", {{kKeyAt, 2, dup, BTRV_TYPE_INTEGER}}},
      {"integer 4", {{kKeyAt, 4, dup, BTRV_TYPE_INTEGER}}},
      {"integer 8", {{kKeyAt, 8, dup, BTRV_TYPE_INTEGER}}},
      {"integer 4 descending", {{kKeyAt, 4, dup | desc, BTRV_TYPE_INTEGER}}},
      {"unsigned 1", {{kKeyAt, 1, dup, BTRV_TYPE_UNSIGNED_BINARY}}},
      {"unsigned 2", {{kKeyAt, 2, dup, BTRV_TYPE_UNSIGNED_BINARY}}},
      {"unsigned 3", {{kKeyAt, 3, dup, BTRV_TYPE_UNSIGNED_BINARY}}},
      {"unsigned 8 descending", {{kKeyAt, 8, dup | desc, BTRV_TYPE_UNSIGNED_BINARY}}},
      {"float 4", {{kKeyAt, 4, dup, BTRV_TYPE_FLOAT}}},
      {"float 8", {{kKeyAt, 8, dup, BTRV_TYPE_FLOAT}}},
      {"float 8 descending", {{kKeyAt, 8, dup | desc, BTRV_TYPE_FLOAT}}},
      {"date", {{kKeyAt, 4, dup, BTRV_TYPE_DATE}}},
      {"time", {{kKeyAt, 4, dup, BTRV_TYPE_TIME}}},
      {"currency", {{kKeyAt, 8, dup, BTRV_TYPE_CURRENCY}}},
      {"timestamp descending", {{kKeyAt, 8, dup | desc, BTRV_TYPE_TIMESTAMP}}},
      {"integer 2, string 3 case-insensitive descending, float 4",
       {{kKeyAt, 2, dup, BTRV_TYPE_INTEGER},
        {kKeyAt + 2, 3, dup | ci | desc, BTRV_TYPE_STRING},
        {kKeyAt + 5, 4, dup, BTRV_TYPE_FLOAT}}},
      {"segments out of record order",
       {{kKeyAt + 4, 4, dup, BTRV_TYPE_UNSIGNED_BINARY}, {kKeyAt, 4, dup, BTRV_TYPE_DATE}}},
  };
}

// A byte of a key value: mostly from the values where orders break (zero, the sign bits, the
// top, letters of both cases and accented ones), sometimes any byte.
unsigned char ValueByte(std::mt19937& random) {
  static const unsigned char kTelling[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 'a',  'A',  'z',  'Z', '`',
                                           '{',  '@',  0xC0, 0xE0, 0xE1, 0xC9, 0xE9, 0xF0, 0xF7, 0xFD, 0xDD};
  if (random() % 3 == 0) return static_cast<unsigned char>(random());
  return kTelling[random() % sizeof kTelling];
}

// Records with a sequence number at 0 and, from kKeyAt, bytes where a third of the records
// repeat an earlier record's key bytes (duplicates, and values that fold together).
std::vector<std::string> Records(std::mt19937& random) {
  std::vector<std::string> records;
  for (int i = 0; i < kRecords; ++i) {
    std::string record(kRecordLength, '\0');
    const std::uint64_t sequence = static_cast<std::uint64_t>(i);
    std::memcpy(record.data(), &sequence, 8);
    if (!records.empty() && random() % 3 == 0) {
      const std::string& earlier = records[random() % records.size()];
      std::copy(earlier.begin() + 8, earlier.end(), record.begin() + 8);
      if (random() % 2) record[8 + random() % 12] = static_cast<char>(ValueByte(random));
    } else {
      for (unsigned at = 8; at < kRecordLength; ++at) record[at] = static_cast<char>(ValueByte(random));
    }
    records.push_back(record);
  }
  return records;
}

class BtrvServerKeyOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { VORMAK_NEED_POSTGRES(cluster_); }
  PrivatePostgres* cluster_ = nullptr;
};

TEST_F(BtrvServerKeyOrderTest, EveryKeyGivesTheEngineOrderedValueAndWalksAsOnASqliteFile) {
  std::mt19937 random(23);
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.name);
    const std::string definition = FileDefinition(kRecordLength, 4096, {c.segments});
    const std::vector<std::string> records = Records(random);

    ScratchFolder folder;
    const std::string path = folder.File("ORDER.DAT");
    ASSERT_EQ(CreateDataFile(path, definition), 0);
    OpenedFile sqlite;
    ASSERT_EQ(sqlite.Open(path), 0);
    const BtrvLink link = LinkTo(*cluster_, UniqueTable("order"));
    ASSERT_EQ(CreateServerFile(link, definition), 0);
    ServerFile server(link);
    ASSERT_EQ(server.Open(), 0);
    for (const std::string& record : records) {
      ASSERT_EQ(sqlite.Insert(record), 0);
      ASSERT_EQ(server.Insert(record), 0);
    }

    // The server's values, record by record, against the engine's encoder.
    BtrvKey key;
    const std::string blocks = KeyBlocks(c.segments);
    ASSERT_TRUE(BtrvKey::FromBlocks(reinterpret_cast<const unsigned char*>(blocks.data()), blocks.size(), key));
    std::unique_ptr<BtrvServerSession> session;
    ASSERT_EQ(BtrvServerSession::Connect(link, BtrvServerNames(link.table).Channel(), session), 0);
    BtrvServerResult values;
    ASSERT_EQ(session->Run("SELECT data, " + server.Table().Names().KeyFunction(0) + "(data) FROM " +
                               server.Table().Names().Records() + " ORDER BY id",
                           values),
              0);
    ASSERT_EQ(values.Rows(), kRecords);
    int differing = 0;
    for (int row = 0; row < values.Rows(); ++row) {
      std::vector<unsigned char> expected(key.Length());
      key.OrderRecord(values.Bytes(row, 0), values.Size(row, 0), expected.data());
      const std::vector<unsigned char> got(values.Bytes(row, 1), values.Bytes(row, 1) + values.Size(row, 1));
      if (got != expected && ++differing <= 3) ADD_FAILURE() << "record " << row << " orders differently";
    }
    EXPECT_EQ(differing, 0);

    // The same walks on both.
    for (bool backwards : {false, true}) {
      short sqliteEnd = 0;
      short serverEnd = 0;
      const std::vector<std::string> expected = sqlite.Walk(0, &sqliteEnd, backwards);
      EXPECT_EQ(server.Walk(0, &serverEnd, backwards), expected) << (backwards ? "backward" : "forward");
      EXPECT_EQ(expected.size(), records.size());
      EXPECT_EQ(serverEnd, sqliteEnd);
    }
  }
}

// Values that one key must hold as one: the seek finds the stored record, and gives back its
// own bytes, on the server as on a SQLite file.
TEST_F(BtrvServerKeyOrderTest, EqualValuesOfATypeAreOneKeyValue) {
  const struct {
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
      {"negative zero", BTRV_TYPE_FLOAT, 8, 0, std::string("\0\0\0\0\0\0\0\x80", 8), std::string(8, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BtrvLink link = LinkTo(*cluster_, UniqueTable("equal"));
    ASSERT_EQ(CreateServerFile(link, FileDefinition(16, 1024, {{{1, c.length, c.flags, c.type}}})), 0);
    ServerFile server(link);
    ASSERT_EQ(server.Open(), 0);
    std::string record(16, 'r');
    std::copy(c.stored.begin(), c.stored.end(), record.begin());
    ASSERT_EQ(server.Insert(record), 0);
    std::string key = c.sought;
    std::string found;
    ASSERT_EQ(server.Get(BTRV_OP_GET_EQUAL, 0, key, found), 0);
    EXPECT_EQ(key.substr(0, c.length), c.stored);
    // A unique key refuses the equal value.
    std::string other(16, 's');
    std::copy(c.sought.begin(), c.sought.end(), other.begin());
    EXPECT_EQ(server.Insert(other), BTRV_STATUS_DUPLICATE_KEY);
  }
}

}  // namespace
