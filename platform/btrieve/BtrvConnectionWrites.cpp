// Record changes through a connection: Insert, Update, Delete.

#include <cstring>

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvWriteScope.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

namespace {

// Inserts, updates and deletes records, each through a prepared statement inside a write scope.
// The caller's position changes only after the commit, so a failed call leaves it where it was.
// Insert and Update first take a snapshot, so that the key whose value they hand back is looked up
// in checked keys. Insert and Delete also adjust pendingCountDelta_, which Stat adds to the record
// count.
constexpr std::size_t kMaxVariableRecord = 65535;

}  // namespace

// With a record length of 100, a fixed-length file takes exactly 100 bytes: 99 is too short and
// 101 invalid. A variable-length file takes 100 to 65535.
int BtrvConnection::CheckRecordSize(std::size_t size) const {
  if (size < recordLength_) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  const bool variable = (fileFlags_ & BTRV_FILE_VARIABLE_LENGTH) != 0;
  if (size > (variable ? kMaxVariableRecord : recordLength_)) return BTRV_STATUS_INVALID_RECORD_LENGTH;
  return BTRV_STATUS_SUCCESS;
}

// A null `entry` with success means that no key value is returned and the position gets no key.
// That happens for key number -1, and for any number on a file without keys.
int BtrvConnection::PrepareKeyOutput(int keyNumber, BtrvBuffer key, KeyEntry*& entry) {
  entry = nullptr;
  if (keyNumber == -1) return BTRV_STATUS_SUCCESS;
  entry = FindKey(keyNumber);
  if (!entry) return keys_.empty() ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INVALID_KEY_NUMBER;
  if (key.capacity < entry->key.Length()) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Insert(BtrvPosition& position, const unsigned char* record, std::size_t size, int keyNumber,
                           BtrvBuffer key) {
  if (int status = CheckRecordSize(size)) return status;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  KeyEntry* entry = nullptr;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
  }
  if (int status = Ready(insert_)) return status;
  sqlite3_bind_blob(insert_.Get(), 1, record, static_cast<int>(size), SQLITE_STATIC);
  if (int status = Run(insert_)) return status;
  // Read right after the insert, before another insert on this connection could replace the value.
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  ++pendingCountDelta_;
  if (int status = scope.Commit()) return status;
  PositionOn(position, entry, id, record, size, key);
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Update(BtrvPosition& position, const unsigned char* record, std::size_t size, int keyNumber,
                           BtrvBuffer key) {
  if (int status = CheckRecordSize(size)) return status;
  if (!position.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  KeyEntry* entry = nullptr;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    // -1 keeps the key of the position; if that is -1 as well, the update returns no key value.
    if (keyNumber == -1) keyNumber = position.keyNumber;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
  }
  std::vector<unsigned char> old;
  // Fetching the old record also proves that it still exists; if it was deleted meanwhile, the
  // update ends here.
  if (int status = FetchRecord(position.id, old)) return status;
  for (const auto& [number, other] : keys_) {
    if (other.key.IsModifiable()) continue;
    unsigned char before[BTRV_MAX_KEY_LENGTH];
    unsigned char after[BTRV_MAX_KEY_LENGTH];
    other.key.ExtractNative(old.data(), old.size(), before);
    other.key.ExtractNative(record, size, after);
    // One changed byte in a key that is not modifiable refuses the whole update, before anything
    // is written.
    if (std::memcmp(before, after, other.key.Length()) != 0) return BTRV_STATUS_KEY_NOT_MODIFIABLE;
  }
  if (int status = Ready(update_)) return status;
  sqlite3_bind_blob(update_.Get(), 1, record, static_cast<int>(size), SQLITE_STATIC);
  sqlite3_bind_int64(update_.Get(), 2, position.id);
  if (int status = Run(update_)) return status;
  if (int status = scope.Commit()) return status;
  // The stored key value is rebuilt from the new record: after a change from 5 to 9, Next
  // continues from 9.
  PositionOn(position, entry, position.id, record, size, key);
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Delete(BtrvPosition& position) {
  if (!position.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  if (int status = Ready(delete_)) return status;
  sqlite3_bind_int64(delete_.Get(), 1, position.id);
  if (int status = Run(delete_)) return status;
  // Deleting a missing row is no error to SQLite, so the change count has to reveal that the
  // record was already gone.
  if (sqlite3_changes(db_) == 0) return BTRV_STATUS_INVALID_POSITIONING;
  --pendingCountDelta_;
  if (int status = scope.Commit()) return status;
  // The id, key number and ordered value stay, so Next and Previous can still step from the
  // deleted record's place, while Update and Delete are refused.
  position.onRecord = false;
  return BTRV_STATUS_SUCCESS;
}
