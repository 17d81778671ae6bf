// Data files written by someone else: whatever a file holds is data to the engine, never SQL
// it runs. A file whose schema or names are not the engine's own is refused at Open.

#include <sqlite3.h>

#include "platform/btrieve/BtrvSchema.h"
#include "tests/btrieve/BtrvTestSupport.h"

namespace {

// Segment positions count from 1, so this key covers record bytes 0 to 3, where Record puts the
// id. It has no duplicates flag, so a file takes each id once.
const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};
// Covers bytes 4 to 11, which Record leaves as spaces. Its records therefore share one name value,
// which the duplicates flag allows.
const SegmentDef kNameKey{5, 8, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING};

// The 16 bytes must match the record length that the tests here pass to FileDefinition.
std::string Record(std::uint32_t id) {
  std::string record(16, ' ');
  std::memcpy(record.data(), &id, 4);
  return record;
}

// Runs `sql` on the database of a data file, as anyone who may write the file can.
void Tamper(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // sqlite3_exec runs each statement of the text in turn and stops at the first that fails, so one
  // string can carry a whole series of changes.
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied out first because sqlite3_free releases it; on success the pointer stays
  // null and the copy is empty.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  // Checked last, since a failing ASSERT returns at once and would leave the connection open. It
  // returns from Tamper only, and the calling test goes on.
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << message;
}

// Gives two digits a byte, as an SQL X'...' literal needs. The loop variable is unsigned so that
// the shift stays within 0 to 15: byte 0xE9 gives 14 and 9, hence "E9".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

// Doubles each single quote, so that it's becomes 'it''s'. Calls can nest: the planted index name
// holds a quoted path and is then quoted whole, and SQLite stores it with the inner quotes intact.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

class BtrvHostileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("PLANTED.DAT");
    // The id becomes key 0 and the name key 1, the numbers that the planted SQL refers to.
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(16, 1024, {{kIdKey}, {kNameKey}})), 0);
  }

  ScratchFolder folder_;
  std::string path_;
};

TEST_F(BtrvHostileFileTest, AnIndexNameCarryingStatementsNeverRuns) {
  const std::string victim = folder_.File("VICTIM.DAT");
  ASSERT_EQ(CreateDataFile(victim, FileDefinition(16, 1024, {{kIdKey}})), 0);
  {
    OpenedFile file;
    ASSERT_EQ(file.Open(victim), 0);
    for (std::uint32_t id = 0; id < 10; ++id) ASSERT_EQ(file.Insert(Record(id)), 0);
  }
  // Begins with the real index name and a semicolon, so a statement built by pasting the name in
  // would end there and the rest would run. COMMIT and BEGIN keep an enclosing transaction
  // balanced, and the last SELECT takes up whatever text follows the name.
  const std::string planted = "btrv_index_1; COMMIT; ATTACH " + Quoted(victim) +
                              " AS v; DELETE FROM v.btrv_record; BEGIN; SELECT 1";
  Tamper(path_, "UPDATE btrv_key SET index_name = " + Quoted(planted) + " WHERE key_number = 1");

  OpenedFile file;
  const short status = file.Open(path_);
  // Reached only if Open let the file through; it then gives the planted name its chance to run,
  // so that the count below shows the damage.
  if (status == 0) file.DropIndex(1);  // what the system does to a least recently used key
  // EXPECT and not ASSERT, so that the other file is still counted after a wrong status.
  EXPECT_EQ(status, BTRV_STATUS_NOT_A_DATA_FILE);
  OpenedFile check;
  ASSERT_EQ(check.Open(victim), 0);
  EXPECT_EQ(check.Walk(0).size(), 10u) << "the planted statements emptied another data file";
}

TEST_F(BtrvHostileFileTest, ASchemaThatIsNotTheEnginesOwnIsRefusedAtOpen) {
  // Each entry is run on a new file with keys 0 and 1. The swap goes through a third name so that
  // the two rows never share one, and the update without a WHERE clause gives both keys number 0.
  const struct {
    const char* what;
    const char* sql;
  } cases[] = {
      {"index name of another form", "UPDATE btrv_key SET index_name = 'btrv_index_01' WHERE key_number = 1"},
      {"index names swapped",
       "UPDATE btrv_key SET index_name = 'swap' WHERE key_number = 0;"
       "UPDATE btrv_key SET index_name = 'btrv_index_0' WHERE key_number = 1;"
       "UPDATE btrv_key SET index_name = 'btrv_index_1' WHERE key_number = 0"},
      {"key without its index", "DROP INDEX btrv_index_1"},
      {"index on another expression", "DROP INDEX btrv_index_1; CREATE INDEX btrv_index_1 ON btrv_record(data)"},
      {"index that no key names", "CREATE INDEX btrv_index_9 ON btrv_record(id, data)"},
      {"two keys with one number", "UPDATE btrv_key SET key_number = 0"},
      {"a trigger", "CREATE TRIGGER btrv_trigger AFTER INSERT ON btrv_record BEGIN DELETE FROM btrv_record; END"},
      {"a view", "CREATE VIEW btrv_view AS SELECT 1"},
      {"a table of its own", "CREATE TABLE btrv_more(x)"},
      {"records with a default",
       "DROP TABLE btrv_record; CREATE TABLE btrv_record(id INTEGER PRIMARY KEY, data BLOB NOT NULL DEFAULT "
       "(randomblob(8)))"},
      {"entries that no key or build names",
       "CREATE TABLE btrv_entries_9(key BLOB NOT NULL, id INTEGER NOT NULL, PRIMARY KEY(key, id)) WITHOUT ROWID"},
      {"a key's entries of another form",
       "DROP INDEX btrv_index_1; UPDATE btrv_key SET index_name = 'btrv_entries_1' WHERE key_number = 1;"
       "CREATE TABLE btrv_entries_1(key BLOB, id INTEGER, PRIMARY KEY(key, id)) WITHOUT ROWID"},
      {"a key without its entries",
       "DROP INDEX btrv_index_1; UPDATE btrv_key SET index_name = 'btrv_entries_1' WHERE key_number = 1"},
  };
  // A build's tables as a builder makes them, with its row for key `number` into entries table
  // 7, and what is planted beside them.
  const std::string build = std::string(BtrvSchema::kBuildTableSql) + ";" + BtrvSchema::kBuildLogSql + ";";
  // The second value is the number of the key being built and the third the entries table, 7,
  // which must agree with the EntriesSql call below. Number 5 is free in the test file, while 1
  // belongs to the name key. The closing semicolon lets the pieces be joined.
  auto row = [](int number) {
    return "INSERT INTO btrv_build VALUES(1, " + std::to_string(number) + ", 7, X'" + Hex(KeyBlocks({kNameKey})) +
           "', 1, 0, 0, 0, '', '');";
  };
  const std::string entries = BtrvSchema::EntriesSql(7) + ";";
  const struct {
    const char* what;
    std::string sql;
  } builds[] = {
      {"a build's row without its entries", build + row(5)},
      {"a build's tables without their row", build + entries},
      {"a build for a key number taken", build + row(1) + entries},
      {"a build's log without its row table", std::string(BtrvSchema::kBuildLogSql)},
      {"a build's entries of another form",
       build + row(5) + "CREATE TABLE btrv_entries_7(key BLOB, id INTEGER, PRIMARY KEY(key, id)) WITHOUT ROWID"},
  };
  // Both tables go into one list of owned strings, so that one loop checks them alike.
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& c : cases) all.emplace_back(c.what, c.sql);
  for (const auto& c : builds) all.emplace_back(c.what, c.sql);
  for (const auto& [what, sql] : all) {
    SCOPED_TRACE(what);
    // The file is made anew each round; otherwise one case's changes would still be there for the
    // next, and a refusal would not show which of them caused it.
    ASSERT_EQ(CreateDataFile(path_, FileDefinition(16, 1024, {{kIdKey}, {kNameKey}})), 0);
    Tamper(path_, sql);
    OpenedFile file;
    EXPECT_EQ(file.Open(path_), BTRV_STATUS_NOT_A_DATA_FILE);
  }
  // Whole, the same tables are a dead build's: the file opens, and the Open removes them.
  ASSERT_EQ(CreateDataFile(path_, FileDefinition(16, 1024, {{kIdKey}, {kNameKey}})), 0);
  Tamper(path_, build + row(5) + entries);
  OpenedFile file;
  ASSERT_EQ(file.Open(path_), 0);
  file.Close();
  // The second Open shows that what the first one left behind is itself a schema the engine
  // accepts.
  ASSERT_EQ(file.Open(path_), 0);
  // Adding 128 asks for one particular key number, here the 5 that the removed row had held.
  EXPECT_EQ(file.CreateIndex({kNameKey}, 128 + 5), 0) << "the dead build's number is free";
}

}  // namespace
