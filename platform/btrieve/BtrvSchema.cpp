/*
 * Creates, extends, checks and drops the SQLite tables that hold a data file. A key is a row of
 * btrv_key plus its storage, which is either an expression index on btrv_record or an entries
 * table, and the number in the storage's name links the two. ReadKeys accepts a database only when
 * its schema holds exactly what its key rows and build row call for, comparing SQL texts byte for
 * byte. The functions that write run several statements and undo nothing on failure, so their
 * callers need a transaction around them.
 */
#include "platform/btrieve/BtrvSchema.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/btrieve/BtrvKeyFunction.h"
#include "platform/btrieve/BtrvStatement.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

namespace {

constexpr const char* kIndexPrefix = "btrv_index_";
constexpr const char* kEntriesPrefix = "btrv_entries_";
// Any number of 18 digits fits in 64 signed bits, whose largest value has 19 digits, so
// ParseNumberedName cannot overflow while it adds up digits.
constexpr std::size_t kMaxIndexDigits = 18;
// The name SQLite itself gives to the index behind the UNIQUE constraint on index_name.
constexpr const char* kKeyTableIndex = "sqlite_autoindex_btrv_key_1";

// The text is both run to make the table and compared with what sqlite_schema stored, so even a
// changed blank would make existing files fail with 30.
struct Table {
  const char* name;
  const char* sql;
};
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
// Expected in the schema only while a build's row exists; without one, either of these tables
// makes the file fail the check.
constexpr Table kBuildTables[] = {
    {"btrv_build", BtrvSchema::kBuildTableSql},
    {"btrv_build_log", BtrvSchema::kBuildLogSql},
};

int Run(sqlite3* db, const std::string& sql) { return BtrvStatus::OfSqlite(BtrvStatement::RunOnce(db, sql)); }

// IsOurEntry makes this text again and compares it with the stored one, so the same key and number
// must give the same text in every process that opens the file.
std::string IndexSql(const BtrvKey& key, std::int64_t indexNumber) {
  return std::string(key.AllowsDuplicates() ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") +
         BtrvSchema::IndexName(indexNumber) + " ON btrv_record(" + BtrvKeyFunction::Expression(key) + ")";
}

// The number of a name of the engine's exact form: `prefix`, then decimal digits without a
// leading zero.
bool ParseNumberedName(const char* name, const char* prefix, std::int64_t& number) {
  if (!name || std::strncmp(name, prefix, std::strlen(prefix)) != 0) return false;
  const char* digits = name + std::strlen(prefix);
  const std::size_t count = std::strlen(digits);
  // "btrv_index_0" and "btrv_index_12" pass, "btrv_index_012" does not: each number has one
  // spelling, so the name made from a number is the name that was read.
  if (count == 0 || count > kMaxIndexDigits || (digits[0] == '0' && count > 1)) return false;
  number = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + (*c - '0');
  }
  return true;
}

// The storage and number that a key's stored name gives.
bool ParseStorageName(const char* name, BtrvSchema::StoredKey& stored) {
  if (ParseNumberedName(name, kIndexPrefix, stored.indexNumber)) {
    stored.storage = BtrvSchema::Storage::kIndex;
    return true;
  }
  // Set before the second parse, so the storage means something only when the function returns
  // true.
  stored.storage = BtrvSchema::Storage::kEntries;
  return ParseNumberedName(name, kEntriesPrefix, stored.indexNumber);
}

// The pointer belongs to the statement and lasts only until its next step, reset or finalisation;
// it is null for an SQL NULL.
const char* Text(sqlite3_stmt* statement, int column) {
  return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

// A key number read from a file: 0 to 118.
bool IsKeyNumber(sqlite3_stmt* row, int column) {
  const std::int64_t number = sqlite3_column_int64(row, column);
  return sqlite3_column_type(row, column) == SQLITE_INTEGER && number >= 0 && number <= BTRV_MAX_KEY_NUMBER;
}

// Key blocks read from a file, parsed.
bool ReadBlocks(sqlite3_stmt* row, int column, BtrvKey& key) {
  const auto* blocks = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
  return sqlite3_column_type(row, column) == SQLITE_BLOB && BtrvKey::FromBlocks(blocks, size, key);
}

// The rows of btrv_key, by index number; 30 for a row that is not the engine's.
int ReadKeyRows(sqlite3* db, std::map<std::int64_t, BtrvSchema::StoredKey>& keys) {
  BtrvStatement rows;
  if (rows.Prepare(db, "SELECT key_number, index_name, blocks FROM btrv_key ORDER BY key_number") != SQLITE_OK)
    return BTRV_STATUS_NOT_A_DATA_FILE;
  // btrv_key has no constraint on key_number, so two rows with the same number are caught here.
  std::set<int> numbers;
  int rc;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    sqlite3_stmt* row = rows.Get();
    const int number = sqlite3_column_int(row, 0);
    BtrvSchema::StoredKey stored;
    // IsKeyNumber looks at the full 64-bit value, so 4294967297, which the 32-bit read above cuts
    // to 1, is refused. Indexes and entries tables share one range of numbers: btrv_index_5 and
    // btrv_entries_5 cannot both belong to keys.
    if (!IsKeyNumber(row, 0) || !numbers.insert(number).second || !ParseStorageName(Text(row, 1), stored) ||
        !ReadBlocks(row, 2, stored.key) || keys.count(stored.indexNumber))
      return BTRV_STATUS_NOT_A_DATA_FILE;
    // The number comes from the row's column, as DropKey renumbers keys by changing that column
    // alone.
    stored.key.SetNumber(number);
    keys[stored.indexNumber] = stored;
  }
  return rc == SQLITE_DONE ? BTRV_STATUS_SUCCESS : BtrvStatus::OfSqlite(rc);
}

// The build's row when its table can be read; 30 for a table without exactly one row of the
// engine's, or a row whose key or entries table another key already has.
int ReadBuildRow(sqlite3* db, const std::map<std::int64_t, BtrvSchema::StoredKey>& keys,
                 std::optional<BtrvSchema::StoredBuild>& build) {
  build.reset();
  BtrvStatement row;
  if (row.Prepare(db, "SELECT key_number, entries_number, blocks FROM btrv_build") != SQLITE_OK)
    return BTRV_STATUS_SUCCESS;  // no build; the schema check tells a damaged table apart
  if (row.Step() != SQLITE_ROW) return BTRV_STATUS_NOT_A_DATA_FILE;
  BtrvSchema::StoredBuild read;
  sqlite3_stmt* values = row.Get();
  read.entriesNumber = sqlite3_column_int64(values, 1);
  if (!IsKeyNumber(values, 0) || !ReadBlocks(values, 2, read.key) ||
      sqlite3_column_type(values, 1) != SQLITE_INTEGER || read.entriesNumber < 0 || keys.count(read.entriesNumber))
    return BTRV_STATUS_NOT_A_DATA_FILE;
  const int number = sqlite3_column_int(values, 0);
  for (const auto& [index, stored] : keys) {
    if (stored.key.Number() == number) return BTRV_STATUS_NOT_A_DATA_FILE;
  }
  read.key.SetNumber(number);
  // A second row, or an error while looking for one, gives 30. The caller's build is filled only
  // after this, so a failure here leaves it empty.
  if (row.Step() != SQLITE_DONE) return BTRV_STATUS_NOT_A_DATA_FILE;
  build = read;
  return BTRV_STATUS_SUCCESS;
}

// True when `name` is one of `tables` and `sql` its exact text.
template <std::size_t N>
bool IsTableOf(const Table (&tables)[N], const char* name, const char* sql) {
  for (const Table& table : tables) {
    if (std::strcmp(name, table.name) == 0) return sql && std::strcmp(sql, table.sql) == 0;
  }
  return false;
}

// What a check of the schema saw of the engine's own entries.
struct SchemaSeen {
  // Each name or number goes in once and a repeat is refused, which lets CheckSchema compare plain
  // counts.
  std::set<std::string> tables;
  std::set<std::int64_t> storages;  // index and entries numbers of the keys
  bool buildEntries = false;
};

bool IsOurTable(const char* name, const char* sql, const std::map<std::int64_t, BtrvSchema::StoredKey>& keys,
                const std::optional<BtrvSchema::StoredBuild>& build, SchemaSeen& seen) {
  std::int64_t number = 0;
  if (ParseNumberedName(name, kEntriesPrefix, number)) {
    // The expected text is built from the number in the name, so a table with other columns or
    // without its primary key is refused.
    if (!sql || BtrvSchema::EntriesSql(number) != sql) return false;
    // exchange returns the old value, so the first match is accepted and a second one refused.
    if (build && build->entriesNumber == number) return !std::exchange(seen.buildEntries, true);
    // A key kept as an index has no entries table, so a table with that key's number is refused.
    auto key = keys.find(number);
    return key != keys.end() && key->second.storage == BtrvSchema::Storage::kEntries &&
           seen.storages.insert(number).second;
  }
  const bool known = IsTableOf(kTables, name, sql) || (build && IsTableOf(kBuildTables, name, sql));
  return known && seen.tables.insert(name).second;
}

// True when the schema entry is one of ours: a table, the index of btrv_key's UNIQUE
// constraint, the index of a key with the text that key gives, or the entries of a key or of
// the build.
bool IsOurEntry(sqlite3_stmt* row, const std::map<std::int64_t, BtrvSchema::StoredKey>& keys,
                const std::optional<BtrvSchema::StoredBuild>& build, SchemaSeen& seen) {
  const char* type = Text(row, 0);
  const char* name = Text(row, 1);
  const char* table = Text(row, 2);
  const char* sql = Text(row, 3);
  if (!type || !name || !table) return false;
  if (std::strcmp(type, "table") == 0)
    return std::strcmp(name, table) == 0 && IsOurTable(name, sql, keys, build, seen);
  // Views and triggers end here: a file that holds one is not accepted.
  if (std::strcmp(type, "index") != 0) return false;
  // SQLite stores no SQL text for an index it made for a constraint; a text here means that
  // somebody else made the index.
  if (std::strcmp(name, kKeyTableIndex) == 0) return std::strcmp(table, "btrv_key") == 0 && !sql;
  std::int64_t number = 0;
  if (!ParseNumberedName(name, kIndexPrefix, number) || std::strcmp(table, "btrv_record") != 0) return false;
  auto key = keys.find(number);
  return key != keys.end() && key->second.storage == BtrvSchema::Storage::kIndex && sql &&
         IndexSql(key->second.key, number) == sql && seen.storages.insert(number).second;
}

int CheckSchema(sqlite3* db, const std::map<std::int64_t, BtrvSchema::StoredKey>& keys,
                const std::optional<BtrvSchema::StoredBuild>& build) {
  BtrvStatement entries;
  if (entries.Prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema") != SQLITE_OK)
    return BTRV_STATUS_NOT_A_DATA_FILE;
  SchemaSeen seen;
  int rc;
  while ((rc = entries.Step()) == SQLITE_ROW) {
    if (!IsOurEntry(entries.Get(), keys, build, seen)) return BTRV_STATUS_NOT_A_DATA_FILE;
  }
  if (rc != SQLITE_DONE) return BtrvStatus::OfSqlite(rc);
  // Every row seen was expected and none was counted twice, so equal counts prove that nothing is
  // missing. Two keys without a build need 3 tables and 2 storages; with a build, 5 tables, 2
  // storages and the build's entries table.
  const std::size_t tables = std::size(kTables) + (build ? std::size(kBuildTables) : 0);
  const bool complete = seen.tables.size() == tables && seen.storages.size() == keys.size() &&
                        seen.buildEntries == build.has_value();
  return complete ? BTRV_STATUS_SUCCESS : BTRV_STATUS_NOT_A_DATA_FILE;
}

}  // namespace

std::string BtrvSchema::IndexName(std::int64_t indexNumber) { return kIndexPrefix + std::to_string(indexNumber); }

std::string BtrvSchema::EntriesName(std::int64_t entriesNumber) {
  return kEntriesPrefix + std::to_string(entriesNumber);
}

std::string BtrvSchema::EntriesSql(std::int64_t entriesNumber) {
  // Rows lie in key order, then id order, and equal keys with different ids are allowed, so the
  // table does not enforce a unique key. WITHOUT ROWID makes the primary key the table itself;
  // SQLite then lists no separate index for it, which IsOurEntry would refuse.
  return "CREATE TABLE " + EntriesName(entriesNumber) +
         "(key BLOB NOT NULL, id INTEGER NOT NULL, PRIMARY KEY(key, id)) WITHOUT ROWID";
}

std::string BtrvSchema::StorageName(const StoredKey& stored) {
  return stored.storage == Storage::kIndex ? IndexName(stored.indexNumber) : EntriesName(stored.indexNumber);
}

int BtrvSchema::Create(sqlite3* db, const BtrvFileDefinition& definition, std::int64_t generation) {
  if (int status = Run(db, "PRAGMA application_id = " + std::to_string(kApplicationId))) return status;
  if (int status = Run(db, "PRAGMA user_version = " + std::to_string(kVersion))) return status;
  // The tables and the row of btrv_file must exist before the keys are added, because AddKey
  // inserts into btrv_key, indexes btrv_record and updates that row.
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
  // Key i of the definition gets index number i. Three keys use 0 to 2, leave next_index at 3 and
  // raise the key generation to three above the one passed in.
  for (std::size_t i = 0; i < definition.keys.size(); ++i) {
    if (int status = AddKey(db, definition.keys[i], static_cast<std::int64_t>(i))) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

int BtrvSchema::Drop(sqlite3* db) {
  std::vector<StoredKey> keys;
  std::optional<StoredBuild> build;
  // This also checks the whole schema, so a database with anything foreign in it is refused before
  // the first table is dropped.
  if (int status = ReadKeys(db, keys, build)) return status;
  std::vector<std::string> tables;
  for (const StoredKey& stored : keys) {
    if (stored.storage == Storage::kEntries) tables.push_back(EntriesName(stored.indexNumber));
  }
  if (build) {
    tables.push_back(EntriesName(build->entriesNumber));
    for (const Table& table : kBuildTables) tables.push_back(table.name);
  }
  // Key indexes need no statement of their own, since SQLite drops them with btrv_record.
  for (const Table& table : kTables) tables.push_back(table.name);
  for (const std::string& table : tables) {
    if (int status = Run(db, "DROP TABLE " + table)) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

namespace {

// Registers `key` under the storage name `name` and raises the key generation; with
// `nextIndex` above 0, the next index number becomes it.
int RegisterKey(sqlite3* db, const BtrvKey& key, const std::string& name, std::int64_t nextIndex) {
  BtrvStatement insert;
  int rc = insert.Prepare(db, "INSERT INTO btrv_key(key_number, index_name, blocks) VALUES(?1, ?2, ?3)");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  const std::string blocks = key.CodecBlocks();
  sqlite3_bind_int(insert.Get(), 1, key.Number());
  sqlite3_bind_text(insert.Get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert.Get(), 3, blocks.data(), static_cast<int>(blocks.size()), SQLITE_TRANSIENT);
  if (int status = BtrvStatus::OfSqlite(insert.Step())) return status;
  BtrvStatement raise;
  // max keeps next_index from going down: with 5 stored, registering number 2 passes 3 and leaves
  // 5.
  rc = raise.Prepare(db,
                     "UPDATE btrv_file SET key_generation = key_generation + 1,"
                     " next_index = max(next_index, ?1) WHERE id = 1");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  sqlite3_bind_int64(raise.Get(), 1, nextIndex);
  return BtrvStatus::OfSqlite(raise.Step());
}

}  // namespace

int BtrvSchema::AddKey(sqlite3* db, const BtrvKey& key, std::int64_t indexNumber) {
  // The row goes in before the index is made. When a unique key meets a value that two records
  // hold, CREATE UNIQUE INDEX fails with the row already there, and the caller must roll back.
  if (int status = RegisterKey(db, key, IndexName(indexNumber), indexNumber + 1)) return status;
  return Run(db, IndexSql(key, indexNumber));
}

int BtrvSchema::AddEntriesKey(sqlite3* db, const BtrvKey& key, std::int64_t entriesNumber) {
  // Only registers the key: its entries table must already exist under this number, or the next
  // ReadKeys answers 30.
  return RegisterKey(db, key, EntriesName(entriesNumber), entriesNumber + 1);
}

int BtrvSchema::DropKey(sqlite3* db, const StoredKey& stored, bool renumber) {
  const std::string drop = stored.storage == Storage::kIndex ? "DROP INDEX " : "DROP TABLE ";
  if (int status = Run(db, drop + StorageName(stored))) return status;
  // The delete has to come before the renumbering. Dropping key 1 of 0, 1 and 2 removes its row
  // and then turns 2 into 1; the other way round, two rows would have number 1 and both would be
  // deleted.
  const char* const changes[] = {
      "DELETE FROM btrv_key WHERE key_number = ?1",
      renumber ? "UPDATE btrv_key SET key_number = key_number - 1 WHERE key_number > ?1" : nullptr,
  };
  for (const char* sql : changes) {
    if (!sql) continue;
    BtrvStatement change;
    int rc = change.Prepare(db, sql);
    if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
    sqlite3_bind_int(change.Get(), 1, stored.key.Number());
    if (int status = BtrvStatus::OfSqlite(change.Step())) return status;
  }
  // next_index is left alone, so it stays above the dropped storage's number.
  return Run(db, "UPDATE btrv_file SET key_generation = key_generation + 1 WHERE id = 1");
}

// Key rows come first, since the build's row is checked against them and the schema against both.
// On failure keys is empty, but build may already be filled when only the schema check failed, so
// the status must be looked at first.
int BtrvSchema::ReadKeys(sqlite3* db, std::vector<StoredKey>& keys, std::optional<StoredBuild>& build) {
  keys.clear();
  std::map<std::int64_t, StoredKey> byIndex;
  if (int status = ReadKeyRows(db, byIndex)) return status;
  if (int status = ReadBuildRow(db, byIndex, build)) return status;
  if (int status = CheckSchema(db, byIndex, build)) return status;
  // The keys come out by storage number, not key number: key 0 in btrv_index_3 follows key 1 in
  // btrv_index_1.
  for (auto& [number, stored] : byIndex) keys.push_back(std::move(stored));
  return BTRV_STATUS_SUCCESS;
}
