/*
 * Runs the SQL of a key build: it makes and drops the build's tables, appends entries in bulk,
 * replays logged changes on them and records how far the build has come. Create comes first,
 * because the statements of an instance need its tables. An instance prepares each statement once
 * and keeps it, so every call on it must pass the same connection. SQLite results become Btrieve
 * statuses, and work stops at the first nonzero one.
 */
#include "platform/btrieve/BtrvBuildTables.h"

#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

namespace {

int Run(sqlite3* db, const std::string& sql) { return BtrvStatus::OfSqlite(BtrvStatement::RunOnce(db, sql)); }

// Three rows give "VALUES(?, ?), (?, ?), (?, ?)", whose parameters SQLite numbers 1 to 6 from left
// to right.
std::string AppendSql(std::int64_t entriesNumber, std::size_t rows) {
  std::string sql = "INSERT INTO " + BtrvSchema::EntriesName(entriesNumber) + "(key, id) VALUES(?, ?)";
  for (std::size_t row = 1; row < rows; ++row) sql += ", (?, ?)";
  return sql;
}

// An entry ends in its record's id, eight bytes with the highest first, so entrySize must be at
// least 8. Last bytes 01 02 after six zeros give 1 * 256 + 2 = 258.
std::int64_t IdOfEntry(const unsigned char* entry, std::size_t entrySize) {
  std::uint64_t id = 0;
  for (std::size_t i = entrySize - 8; i < entrySize; ++i) id = id << 8 | entry[i];
  return static_cast<std::int64_t>(id);
}

const char* Text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? text : "";
}

// Only a blob counts as present: NULL gives false and an empty value, a zero-length blob gives
// true and an empty value. The type is asked first, as reading the column may convert it.
void ReadValue(sqlite3_stmt* row, int column, bool& present, std::vector<unsigned char>& value) {
  present = sqlite3_column_type(row, column) == SQLITE_BLOB;
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
  value.assign(bytes, bytes + (present ? sqlite3_column_bytes(row, column) : 0));
}

// Drops `table` without overwriting its pages: the entries only copy values that the records
// hold, and overwriting every page of a large key would keep the writers waiting.
int DropWithoutOverwrite(sqlite3* db, const std::string& table) {
  BtrvStatement setting;
  int rc = setting.Prepare(db, "PRAGMA secure_delete");
  const bool overwriting = rc == SQLITE_OK && setting.Step() == SQLITE_ROW && sqlite3_column_int(setting.Get(), 0);
  setting.Reset();
  if (overwriting) Run(db, "PRAGMA secure_delete = OFF");
  const int status = Run(db, "DROP TABLE " + table);
  // Runs whether or not the drop succeeded, so a failure does not leave the connection with
  // overwriting off.
  if (overwriting) Run(db, "PRAGMA secure_delete = ON");
  return status;
}

}  // namespace

// A table name cannot be a bound parameter, so the texts that name the entries table are put
// together here, once per build.
BtrvBuildTables::BtrvBuildTables(const BtrvBuildPlan& plan)
    : plan_(plan),
      entries_(plan.entriesNumber),
      appendManySql_(AppendSql(plan.entriesNumber, kEntriesPerStatement)),
      appendOneSql_(AppendSql(plan.entriesNumber, 1)),
      countSql_("SELECT count(*) FROM (SELECT 1 FROM " + BtrvSchema::EntriesName(plan.entriesNumber) +
                " WHERE key = ?1 LIMIT 2)") {}

int BtrvBuildTables::Create(sqlite3* db, const BtrvBuildPlan& plan, const BtrvBuildOrigin& origin) {
  for (const std::string& sql : {std::string(BtrvSchema::kBuildTableSql), std::string(BtrvSchema::kBuildLogSql),
                                 BtrvSchema::EntriesSql(plan.entriesNumber)}) {
    // A failure returns at once and leaves the tables made so far to the caller's transaction to
    // undo.
    if (int status = Run(db, sql)) return status;
  }
  BtrvStatement row;
  const int rc = row.Prepare(db,
                             "INSERT INTO btrv_build(id, key_number, entries_number, blocks, phase, done, total,"
                             " started, machine, user) VALUES(1, ?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8)");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  const std::string blocks = plan.key.CodecBlocks();
  sqlite3_stmt* insert = row.Get();
  sqlite3_bind_int(insert, 1, plan.key.Number());
  sqlite3_bind_int64(insert, 2, plan.entriesNumber);
  sqlite3_bind_blob(insert, 3, blocks.data(), static_cast<int>(blocks.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(insert, 4, BTRV_BUILD_SCANNING);
  sqlite3_bind_int64(insert, 5, plan.records);
  sqlite3_bind_int64(insert, 6, origin.started);
  sqlite3_bind_text(insert, 7, origin.machine.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 8, origin.user.c_str(), -1, SQLITE_TRANSIENT);
  return BtrvStatus::OfSqlite(row.Step());
}

// `entriesNumber` matters only with `withEntries`; otherwise the entries table stays.
int BtrvBuildTables::Drop(sqlite3* db, std::int64_t entriesNumber, bool withEntries) {
  if (withEntries) {
    if (int status = DropWithoutOverwrite(db, BtrvSchema::EntriesName(entriesNumber))) return status;
  }
  if (int status = Run(db, "DROP TABLE btrv_build")) return status;
  return Run(db, "DROP TABLE btrv_build_log");
}

int BtrvBuildTables::ReadProgress(sqlite3* db, bool& found, BtrvBuildStanding& standing, BtrvBuildOrigin& origin) {
  found = false;
  BtrvStatement row;
  if (row.Prepare(db,
                  "SELECT phase, done, total, started, machine, user FROM btrv_build"
                  " WHERE id = 1") != SQLITE_OK)
    return BTRV_STATUS_SUCCESS;  // no build's table
  const int rc = row.Step();
  // An empty table ends in SQLITE_DONE here and leaves `found` false.
  if (rc != SQLITE_ROW) return BtrvStatus::OfSqlite(rc);
  sqlite3_stmt* values = row.Get();
  standing.phase = sqlite3_column_int(values, 0);
  standing.done = sqlite3_column_int64(values, 1);
  standing.total = sqlite3_column_int64(values, 2);
  origin.started = sqlite3_column_int64(values, 3);
  origin.machine = Text(values, 4);
  origin.user = Text(values, 5);
  found = true;
  return BTRV_STATUS_SUCCESS;
}

// `count` must equal the number of rows in `sql`. Each call then binds every parameter anew, so
// none still points into the buffer of an earlier call.
int BtrvBuildTables::AppendStatement(sqlite3* db, BtrvStatement& statement, const std::string& sql,
                                     const unsigned char* entries, std::size_t count, std::size_t entrySize) {
  if (!statement.IsPrepared()) {
    if (int rc = statement.Prepare(db, sql)) return BtrvStatus::OfSqlite(rc);
  }
  sqlite3_stmt* insert = statement.Get();
  for (std::size_t row = 0; row < count; ++row) {
    const unsigned char* entry = entries + row * entrySize;
    const int column = static_cast<int>(row * 2 + 1);
    // SQLite keeps a pointer to these bytes, not a copy, so `entries` must stay unchanged until
    // the statement has run.
    sqlite3_bind_blob(insert, column, entry, static_cast<int>(plan_.key.Length()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, column + 1, IdOfEntry(entry, entrySize));
  }
  return BtrvStatus::OfSqlite(statement.Run());
}

int BtrvBuildTables::Append(sqlite3* db, const unsigned char* entries, std::size_t count, std::size_t entrySize) {
  std::size_t row = 0;
  // Full groups go first, the rest one by one, which keeps the order: 130 entries take two
  // statements of 64 and then two single ones, for rows 128 and 129.
  for (; row + kEntriesPerStatement <= count; row += kEntriesPerStatement) {
    if (int status = AppendStatement(db, appendMany_, appendManySql_, entries + row * entrySize,
                                     kEntriesPerStatement, entrySize))
      return status;
  }
  for (; row < count; ++row) {
    if (int status = AppendStatement(db, appendOne_, appendOneSql_, entries + row * entrySize, 1, entrySize))
      return status;
  }
  return BTRV_STATUS_SUCCESS;
}

// The row must exist already: without it the UPDATE changes nothing and still reports no error.
int BtrvBuildTables::Publish(sqlite3* db, const BtrvBuildStanding& standing) {
  if (int rc = publish_.Ready(db)) return BtrvStatus::OfSqlite(rc);
  sqlite3_bind_int(publish_.Get(), 1, standing.phase);
  sqlite3_bind_int64(publish_.Get(), 2, standing.done);
  sqlite3_bind_int64(publish_.Get(), 3, standing.total);
  return BtrvStatus::OfSqlite(publish_.Run());
}

// `sequence` is the last change already handled, not the first one wanted. With changes 41, 43 and
// 44 in the log, sequence 40 and limit 2 give 41 and 43; passing 43 next gives 44.
int BtrvBuildTables::ReadChanges(sqlite3* db, std::int64_t sequence, int limit,
                                 std::vector<BtrvBuildChange>& changes) {
  changes.clear();
  if (int rc = changes_.Ready(db)) return BtrvStatus::OfSqlite(rc);
  sqlite3_bind_int64(changes_.Get(), 1, sequence);
  sqlite3_bind_int(changes_.Get(), 2, limit);
  int rc;
  while ((rc = changes_.Step()) == SQLITE_ROW) {
    BtrvBuildChange change;
    sqlite3_stmt* row = changes_.Get();
    change.sequence = sqlite3_column_int64(row, 0);
    change.id = sqlite3_column_int64(row, 1);
    ReadValue(row, 2, change.hadOld, change.oldValue);
    ReadValue(row, 3, change.hasNew, change.newValue);
    changes.push_back(std::move(change));
  }
  // Ends the read even when the limit or an error stopped it; `rc` already holds the outcome.
  changes_.Reset();
  return BtrvStatus::OfSqlite(rc);
}

// An insert has only a new value, a delete only an old one. The removal goes first: when both
// values are equal, the other order would delete the entry that must stay.
int BtrvBuildTables::Apply(sqlite3* db, const BtrvBuildChange& change) {
  if (change.hadOld) {
    if (int status = entries_.Remove(db, change.oldValue.data(), change.oldValue.size(), change.id)) return status;
  }
  if (!change.hasNew) return BTRV_STATUS_SUCCESS;
  return entries_.AddIfAbsent(db, change.newValue.data(), change.newValue.size(), change.id);
}

// The inner LIMIT stops at the second match, so `count` is 0, 1 or 2, and 2 means two or more.
int BtrvBuildTables::Count(sqlite3* db, const unsigned char* value, std::size_t length, int& count) {
  count = 0;
  if (!count_.IsPrepared()) {
    if (int rc = count_.Prepare(db, countSql_)) return BtrvStatus::OfSqlite(rc);
  }
  sqlite3_bind_blob(count_.Get(), 1, value, static_cast<int>(length), SQLITE_STATIC);
  const int rc = count_.Step();
  if (rc == SQLITE_ROW) count = sqlite3_column_int(count_.Get(), 0);
  count_.Reset();
  return BtrvStatus::OfSqlite(rc);
}
