// Reads through a connection: Stat and the Get operations.

#include <cstring>

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvRecordRules.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

int BtrvConnection::Stat(BtrvBuffer out, std::size_t& written) {
  written = 0;
  BtrvSnapshot snapshot(*this);
  if (int status = snapshot.Status()) return status;
  // Insert raises pendingCountDelta_ and Delete lowers it, so the count reported includes changes
  // not yet in recordCount_: 10 stored records and two pending inserts give 12.
  return BtrvRecordRules::WriteStat(out, recordLength_, pageSize_, fileFlags_, recordCount_ + pendingCountDelta_,
                                    KeysInOrder(), written);
}

// The pointers lead into keys_, so they must not be kept beyond a change of that table, such as
// the clear in Replace.
std::vector<const BtrvKey*> BtrvConnection::KeysInOrder() const {
  std::vector<const BtrvKey*> keys;
  for (const auto& [number, entry] : keys_) keys.push_back(&entry.key);
  return keys;
}

// Copies the record out before Reset, which ends the life of the column's bytes. An id with no row
// gives the invalid positioning status, which Update and Delete hand on to their callers.
int BtrvConnection::FetchRecord(std::int64_t id, std::vector<unsigned char>& record) {
  if (int status = Ready(fetch_)) return status;
  sqlite3_bind_int64(fetch_.Get(), 1, id);
  const int rc = fetch_.Step();
  if (rc == SQLITE_ROW) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(fetch_.Get(), 0));
    record.assign(bytes, bytes + sqlite3_column_bytes(fetch_.Get(), 0));
  }
  fetch_.Reset();
  if (rc == SQLITE_DONE) return BTRV_STATUS_INVALID_POSITIONING;
  return BtrvStatus::OfSqlite(rc);
}

// A read first runs on the cached keys without opening a snapshot of its own. The data
// version that SQLite gives for the read transaction of each query tells whether any other
// connection committed since the keys were last checked; only then is the read repeated
// inside a Snapshot, which checks the key generation first.
int BtrvConnection::Get(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
                        std::size_t& written) {
  written = 0;
  BtrvPosition& position = cursor.position;
  // Version 0 means the cached keys count as unchecked; DropIndex and Replace set it after
  // changing keys.
  if (!inTransaction_ && checkedDataVersion_ != 0) {
    bool current = false;
    // When Find returns before its query ran, for example on an unknown key number, current stays
    // false. Such an answer rests on cached keys alone, so the read is repeated in the snapshot.
    const int status = Find(position, seek, keyNumber, key, data, written, &current);
    if (current) return status;
  }
  BtrvSnapshot snapshot(*this);
  if (int status = snapshot.Status()) return status;
  return Find(position, seek, keyNumber, key, data, written, nullptr);
}

// Leaves the statement on its row for the caller to read and reset. The probe is bound without a
// copy, so the buffer must outlive the stepping.
int BtrvConnection::StepKeyStatement(BtrvStatement& statement, const unsigned char* probe, std::size_t length,
                                     std::int64_t fromId, bool* current) {
  sqlite3_bind_blob(statement.Get(), 1, probe, static_cast<int>(length), SQLITE_STATIC);
  sqlite3_bind_int64(statement.Get(), 2, fromId);
  const int rc = statement.Step();
  // The version is compared after the step, because the step is what starts the read transaction
  // it has to describe. A failed step leaves current false.
  if (current) *current = (rc == SQLITE_ROW || rc == SQLITE_DONE) && DataVersion() == checkedDataVersion_;
  return rc;
}

int BtrvConnection::Find(BtrvPosition& position, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
                         std::size_t& written, bool* current) {
  KeyEntry* entry = FindKey(keyNumber);
  if (!entry) return BTRV_STATUS_INVALID_KEY_NUMBER;
  const std::size_t length = entry->key.Length();
  if (key.capacity < length) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  const bool stepping = seek == BtrvSeek::kNext || seek == BtrvSeek::kPrevious;
  unsigned char probe[BTRV_MAX_KEY_LENGTH];
  std::int64_t fromId = 0;
  if (stepping) {
    // A negative key number means there is no position on a key, as DropIndex leaves it when the
    // cursor's key is dropped.
    if (position.keyNumber < 0) return BTRV_STATUS_INVALID_POSITIONING;
    if (position.keyNumber != keyNumber) return BTRV_STATUS_DIFFERENT_KEY_NUMBER;
    std::memcpy(probe, position.ordered.data(), length);
    fromId = position.id;
  } else if (seek != BtrvSeek::kFirst && seek != BtrvSeek::kLast) {
    entry->key.Order(key.bytes, probe);
  }
  // Stepping first looks for a later duplicate of the current value; a unique key has none.
  const bool duplicatesFirst = stepping && entry->key.AllowsDuplicates();
  BtrvStatement* statement = entry->queries.For(db_, seek, duplicatesFirst);
  if (!statement) return BTRV_STATUS_IO_ERROR;
  int rc = StepKeyStatement(*statement, probe, length, fromId, current);
  // With value 5 at id 10 and records (5, 12) and (7, 3) after it, the first query finds 12. The
  // next step finds no further 5, so this second query moves on to 7. It is skipped when the
  // cached keys proved stale, since the whole read is repeated anyway.
  if (rc == SQLITE_DONE && duplicatesFirst && (!current || *current)) {
    statement->Reset();
    statement = entry->queries.For(db_, seek, false);
    if (!statement) return BTRV_STATUS_IO_ERROR;
    rc = StepKeyStatement(*statement, probe, length, fromId, current);
  }
  if (current && !*current) {  // another connection committed: the caller repeats the read
    // The status returned here carries no meaning: Get looks at current first. Position and
    // buffers are still untouched, so the repeat starts from the same place.
    statement->Reset();
    return BTRV_STATUS_SUCCESS;
  }
  int status = BTRV_STATUS_SUCCESS;
  if (rc == SQLITE_DONE) {
    status = seek == BtrvSeek::kEqual ? BTRV_STATUS_KEY_NOT_FOUND : BTRV_STATUS_END_OF_FILE;
  } else if (rc != SQLITE_ROW) {
    status = BtrvStatus::OfSqlite(rc);
  } else {
    const auto* record = static_cast<const unsigned char*>(sqlite3_column_blob(statement->Get(), 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement->Get(), 1));
    // A record that does not fit leaves position and written as they were, so a step can be
    // repeated with a larger buffer.
    if (size > data.capacity) {
      status = BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
    } else {
      // SQLite gives a null pointer for an empty blob, which memcpy must not receive.
      if (size) std::memcpy(data.bytes, record, size);
      written = size;
      BtrvRecordRules::PositionOn(position, &entry->key, sqlite3_column_int64(statement->Get(), 0), data.bytes, size,
                                  key);
    }
  }
  statement->Reset();
  return status;
}
