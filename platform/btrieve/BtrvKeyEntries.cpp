/*
 * Keeps the entries table of one key in step with its records, one (value, id) row at a time. The
 * constructor builds the SQL for one table number; the three changing methods share Change, while
 * TakenByOther only looks for a row.
 */
#include "platform/btrieve/BtrvKeyEntries.h"

#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

// The statements hold pointers into these strings, so the strings must be declared before them and
// never change afterwards.
BtrvKeyEntries::BtrvKeyEntries(std::int64_t entriesNumber)
    : add_("INSERT INTO " + BtrvSchema::EntriesName(entriesNumber) + "(key, id) VALUES(?1, ?2)"),
      addIfAbsent_("INSERT OR IGNORE INTO " + BtrvSchema::EntriesName(entriesNumber) + "(key, id) VALUES(?1, ?2)"),
      remove_("DELETE FROM " + BtrvSchema::EntriesName(entriesNumber) + " WHERE key = ?1 AND id = ?2"),
      takenByOther_("SELECT 1 FROM " + BtrvSchema::EntriesName(entriesNumber) +
                    " WHERE key = ?1 AND id <> ?2 LIMIT 1") {}

int BtrvKeyEntries::Change(sqlite3* db, BtrvStatement& statement, const unsigned char* value, std::size_t length,
                           std::int64_t id) {
  if (int rc = statement.Ready(db)) return BtrvStatus::OfSqlite(rc);
  // SQLITE_STATIC makes SQLite keep the pointer rather than a copy, so `value` must stay unchanged
  // until the statement has run.
  sqlite3_bind_blob(statement.Get(), 1, value, static_cast<int>(length), SQLITE_STATIC);
  sqlite3_bind_int64(statement.Get(), 2, id);
  return BtrvStatus::OfSqlite(statement.Run());
}

int BtrvKeyEntries::Add(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id) {
  return Change(db, addStatement_, value, length, id);
}

int BtrvKeyEntries::AddIfAbsent(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id) {
  return Change(db, addIfAbsentStatement_, value, length, id);
}

int BtrvKeyEntries::Remove(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id) {
  return Change(db, removeStatement_, value, length, id);
}

// Excluding `id` itself keeps a record's own entry from counting as a duplicate.
int BtrvKeyEntries::TakenByOther(sqlite3* db, const unsigned char* value, std::size_t length, std::int64_t id,
                                 bool& taken) {
  taken = false;
  if (int rc = takenByOtherStatement_.Ready(db)) return BtrvStatus::OfSqlite(rc);
  sqlite3_bind_blob(takenByOtherStatement_.Get(), 1, value, static_cast<int>(length), SQLITE_STATIC);
  sqlite3_bind_int64(takenByOtherStatement_.Get(), 2, id);
  const int rc = takenByOtherStatement_.Step();
  // Resetting at once ends the read, which a row just found would otherwise keep open.
  takenByOtherStatement_.Reset();
  taken = rc == SQLITE_ROW;
  return BtrvStatus::OfSqlite(rc);
}
