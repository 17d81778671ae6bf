/*
 * Builds, changes and checks the schema of a data file. Create makes the tables and their single
 * btrv_file row, then adds the keys through AddKey, which DropKey later undoes. ReadKeys works the
 * other way: it decodes the rows of btrv_key, then compares each schema entry with the text the
 * engine itself would write for it. The same table texts and the same IndexSql serve both making
 * and checking, so the two cannot drift apart. None of these functions opens a transaction or
 * rolls back; after a failure the changes already made are the caller's to undo.
 */
#include "platform/btrieve/BtrvSchema.h"

#include <cstring>
#include <map>
#include <set>

#include "platform/btrieve/BtrvKeyFunction.h"
#include "platform/btrieve/BtrvStatement.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

namespace {

constexpr const char* kIndexPrefix = "btrv_index_";
// Keeps a parsed number below 10^18, so the digit loop in ParseIndexName cannot overflow 64 bits.
constexpr std::size_t kMaxIndexDigits = 18;
// SQLite's own name for the index behind the UNIQUE on index_name. Such an index has no SQL text
// in the schema.
constexpr const char* kKeyTableIndex = "sqlite_autoindex_btrv_key_1";

struct Table {
  const char* name;
  const char* sql;
};
// These texts are also what CheckSchema compares with, character by character: changing even a
// space here makes existing files fail with 30.
constexpr Table kTables[] = {
    {"btrv_file",
     "CREATE TABLE btrv_file(id INTEGER PRIMARY KEY CHECK (id = 1), record_length INTEGER NOT NULL,"
     " page_size INTEGER NOT NULL, file_flags INTEGER NOT NULL, record_count INTEGER NOT NULL,"
     " key_generation INTEGER NOT NULL, next_index INTEGER NOT NULL, owner_hash TEXT,"
     " owner_mode INTEGER NOT NULL DEFAULT 0)"},
    {"btrv_key",
     "CREATE TABLE btrv_key(key_number INTEGER NOT NULL, index_name TEXT NOT NULL UNIQUE, blocks BLOB NOT NULL)"},
    {"btrv_record", "CREATE TABLE btrv_record(id INTEGER PRIMARY KEY, data BLOB NOT NULL)"},
};

int Run(sqlite3* db, const std::string& sql) { return BtrvStatus::OfSqlite(BtrvStatement::RunOnce(db, sql)); }

// Gives the exact text both for creating a key's index and for checking it, so a change here also
// changes which existing files are accepted.
std::string IndexSql(const BtrvKey& key, std::int64_t indexNumber) {
  return std::string(key.AllowsDuplicates() ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") +
         BtrvSchema::IndexName(indexNumber) + " ON btrv_record(" + BtrvKeyFunction::Expression(key) + ")";
}

// The number of an index name of the engine's exact form: the prefix, then decimal digits
// without a leading zero.
bool ParseIndexName(const char* name, std::int64_t& number) {
  if (!name || std::strncmp(name, kIndexPrefix, std::strlen(kIndexPrefix)) != 0) return false;
  const char* digits = name + std::strlen(kIndexPrefix);
  const std::size_t count = std::strlen(digits);
  // Takes btrv_index_0 and btrv_index_12 but refuses btrv_index_ and btrv_index_07, so one number
  // has one spelling and IndexName gives back the name that was read.
  if (count == 0 || count > kMaxIndexDigits || (digits[0] == '0' && count > 1)) return false;
  number = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + (*c - '0');
  }
  return true;
}

const char* Text(sqlite3_stmt* statement, int column) {
  return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

// The rows of btrv_key, by index number; 30 for a row that is not the engine's.
int ReadKeyRows(sqlite3* db, std::map<std::int64_t, BtrvSchema::StoredKey>& keys) {
  BtrvStatement rows;
  if (rows.Prepare(db, "SELECT key_number, index_name, blocks FROM btrv_key ORDER BY key_number") != SQLITE_OK)
    return BTRV_STATUS_NOT_A_DATA_FILE;
  std::set<int> numbers;
  int rc;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    sqlite3_stmt* row = rows.Get();
    const std::int64_t number = sqlite3_column_int64(row, 0);
    BtrvSchema::StoredKey stored;
    const auto* blocks = static_cast<const unsigned char*>(sqlite3_column_blob(row, 2));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, 2));
    // One bad row refuses the whole file. Key numbers must be in range and distinct, the index
    // name must parse, the blocks must decode and the index number must be new.
    if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || number < 0 || number > BTRV_MAX_KEY_NUMBER ||
        !numbers.insert(static_cast<int>(number)).second || !ParseIndexName(Text(row, 1), stored.indexNumber) ||
        sqlite3_column_type(row, 2) != SQLITE_BLOB || !BtrvKey::FromBlocks(blocks, size, stored.key) ||
        keys.count(stored.indexNumber))
      return BTRV_STATUS_NOT_A_DATA_FILE;
    // The stored blocks leave the key number out, so it is put back from its own column.
    stored.key.SetNumber(static_cast<int>(number));
    keys[stored.indexNumber] = stored;
  }
  return rc == SQLITE_DONE ? BTRV_STATUS_SUCCESS : BtrvStatus::OfSqlite(rc);
}

bool IsOurTable(const char* name, const char* sql) {
  for (const Table& table : kTables) {
    if (std::strcmp(name, table.name) == 0) return sql && std::strcmp(sql, table.sql) == 0;
  }
  return false;
}

// True when the schema entry is one of ours: a table, the index of btrv_key's UNIQUE
// constraint, or the index of a key with the text that key gives. `indexes` collects the
// index numbers seen.
bool IsOurEntry(sqlite3_stmt* row, const std::map<std::int64_t, BtrvSchema::StoredKey>& keys,
                std::set<std::string>& tables, std::set<std::int64_t>& indexes) {
  const char* type = Text(row, 0);
  const char* name = Text(row, 1);
  const char* table = Text(row, 2);
  const char* sql = Text(row, 3);
  if (!type || !name || !table) return false;
  // The insert also refuses a table name that comes up twice.
  if (std::strcmp(type, "table") == 0) return IsOurTable(name, sql) && tables.insert(name).second;
  if (std::strcmp(type, "index") != 0) return false;
  if (std::strcmp(name, kKeyTableIndex) == 0) return std::strcmp(table, "btrv_key") == 0 && !sql;
  std::int64_t number = 0;
  if (!ParseIndexName(name, number) || std::strcmp(table, "btrv_record") != 0) return false;
  auto key = keys.find(number);
  // The index text is built afresh from the decoded key and compared whole, so an index that is
  // UNIQUE for a key allowing duplicates, or on another expression, is refused.
  return key != keys.end() && sql && IndexSql(key->second.key, number) == sql && indexes.insert(number).second;
}

int CheckSchema(sqlite3* db, const std::map<std::int64_t, BtrvSchema::StoredKey>& keys) {
  BtrvStatement entries;
  if (entries.Prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema") != SQLITE_OK)
    return BTRV_STATUS_NOT_A_DATA_FILE;
  std::set<std::string> tables;
  std::set<std::int64_t> indexes;
  int rc;
  while ((rc = entries.Step()) == SQLITE_ROW) {
    if (!IsOurEntry(entries.Get(), keys, tables, indexes)) return BTRV_STATUS_NOT_A_DATA_FILE;
  }
  if (rc != SQLITE_DONE) return BtrvStatus::OfSqlite(rc);
  // The loop shows that nothing is foreign; the counts show that nothing is missing. With two keys
  // there must be three tables and two indexes; the automatic index is not counted.
  const bool complete = tables.size() == std::size(kTables) && indexes.size() == keys.size();
  return complete ? BTRV_STATUS_SUCCESS : BTRV_STATUS_NOT_A_DATA_FILE;
}

}  // namespace

std::string BtrvSchema::IndexName(std::int64_t indexNumber) { return kIndexPrefix + std::to_string(indexNumber); }

int BtrvSchema::Create(sqlite3* db, const BtrvFileDefinition& definition, std::int64_t generation) {
  if (int status = Run(db, "PRAGMA application_id = " + std::to_string(kApplicationId))) return status;
  if (int status = Run(db, "PRAGMA user_version = " + std::to_string(kVersion))) return status;
  for (const Table& table : kTables) {
    if (int status = Run(db, table.sql)) return status;
  }
  BtrvStatement row;
  int rc =
      row.Prepare(db,
                  "INSERT INTO btrv_file(id, record_length, page_size, file_flags, record_count, key_generation,"
                  " next_index) VALUES(1, ?1, ?2, ?3, 0, ?4, 0)");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  sqlite3_bind_int(row.Get(), 1, static_cast<int>(definition.recordLength));
  sqlite3_bind_int(row.Get(), 2, static_cast<int>(definition.pageSize));
  sqlite3_bind_int(row.Get(), 3, static_cast<int>(definition.fileFlags));
  sqlite3_bind_int64(row.Get(), 4, generation);
  if (int status = BtrvStatus::OfSqlite(row.Step())) return status;
  // The btrv_file row must exist by now, since AddKey updates it. Two keys get indexes 0 and 1,
  // leaving next_index at 2 and the generation at `generation` + 2.
  for (std::size_t i = 0; i < definition.keys.size(); ++i) {
    if (int status = AddKey(db, definition.keys[i], static_cast<std::int64_t>(i))) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

// The application id and user version stay as they are; Create sets them again.
int BtrvSchema::Drop(sqlite3* db) {
  for (const Table& table : kTables) {
    if (int status = Run(db, std::string("DROP TABLE ") + table.name)) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

// Records the key and raises the generation before building the index over the records already
// there. When those hold duplicates for a unique key, the last step fails with the duplicate-key
// status while the first two changes stand until the caller rolls back.
int BtrvSchema::AddKey(sqlite3* db, const BtrvKey& key, std::int64_t indexNumber) {
  BtrvStatement insert;
  int rc = insert.Prepare(db, "INSERT INTO btrv_key(key_number, index_name, blocks) VALUES(?1, ?2, ?3)");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  const std::string name = IndexName(indexNumber);
  const std::string blocks = key.CodecBlocks();
  sqlite3_bind_int(insert.Get(), 1, key.Number());
  sqlite3_bind_text(insert.Get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert.Get(), 3, blocks.data(), static_cast<int>(blocks.size()), SQLITE_TRANSIENT);
  if (int status = BtrvStatus::OfSqlite(insert.Step())) return status;
  BtrvStatement raise;
  rc = raise.Prepare(db, "UPDATE btrv_file SET key_generation = key_generation + 1, next_index = ?1 WHERE id = 1");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  // The next free number follows the one just used, so callers should pass the file's current
  // next_index; a lower one would move the counter back.
  sqlite3_bind_int64(raise.Get(), 1, indexNumber + 1);
  if (int status = BtrvStatus::OfSqlite(raise.Step())) return status;
  return Run(db, IndexSql(key, indexNumber));
}

int BtrvSchema::DropKey(sqlite3* db, int keyNumber, std::int64_t indexNumber, bool renumber) {
  if (int status = Run(db, "DROP INDEX " + IndexName(indexNumber))) return status;
  // The row is deleted before the others move down. Dropping key 1 of 0 to 3 leaves 0, 2, 3 and
  // then 0, 1, 2; shifting first would turn key 2 into a second key 1 and delete it as well.
  const char* const changes[] = {
      "DELETE FROM btrv_key WHERE key_number = ?1",
      renumber ? "UPDATE btrv_key SET key_number = key_number - 1 WHERE key_number > ?1" : nullptr,
  };
  for (const char* sql : changes) {
    if (!sql) continue;
    BtrvStatement change;
    int rc = change.Prepare(db, sql);
    if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
    sqlite3_bind_int(change.Get(), 1, keyNumber);
    if (int status = BtrvStatus::OfSqlite(change.Step())) return status;
  }
  // The raised generation makes other connections reload their keys (see BtrvSnapshot). next_index
  // is left alone, so the dropped number is not given out again.
  return Run(db, "UPDATE btrv_file SET key_generation = key_generation + 1 WHERE id = 1");
}

// The rows come first because the schema check needs the decoded keys. The result is ordered by
// index number, not key number: key 0 on index 3 comes after key 1 on index 1. After a failure
// `keys` is empty.
int BtrvSchema::ReadKeys(sqlite3* db, std::vector<StoredKey>& keys) {
  keys.clear();
  std::map<std::int64_t, StoredKey> byIndex;
  if (int status = ReadKeyRows(db, byIndex)) return status;
  if (int status = CheckSchema(db, byIndex)) return status;
  for (auto& [number, stored] : byIndex) keys.push_back(std::move(stored));
  return BTRV_STATUS_SUCCESS;
}
