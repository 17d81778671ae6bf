// Record changes through a connection: Insert, Update, Delete, and with them the entries of
// the keys kept in entries tables and the change log of a key build under way.

#include <cstring>

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvRecordRules.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/BtrvWriteScope.h"
#include "platform/btrieve/btrcall.h"

namespace {

// A record as it was or as it becomes; no bytes for a record that is not there.
struct RecordBytes {
  // Presence is told by the pointer, not by the size.
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  bool Present() const { return bytes != nullptr; }
};

// The ordered value of `key` for `record`, when the record is there.
struct OrderedValue {
  // For an absent record the bytes stay unset, so present must be tested before they are used.
  OrderedValue(const BtrvKey& key, RecordBytes record) : present(record.Present()), length(key.Length()) {
    if (present) key.OrderRecord(record.bytes, record.size, bytes);
  }
  // Two absent values are equal, and an absent one differs from a present one. Both sides must
  // come from the same key, since only this side's length is used.
  bool SameAs(const OrderedValue& other) const {
    return present == other.present && (!present || std::memcmp(bytes, other.bytes, length) == 0);
  }
  bool present;
  std::size_t length;
  unsigned char bytes[BTRV_MAX_KEY_LENGTH];
};

}  // namespace

// Checks the key number and buffer before anything is written, so a bad argument cannot fail a
// change already made. A null entry with success means no key value is wanted: the number is -1,
// or the file has no keys and then any number passes.
int BtrvConnection::PrepareKeyOutput(int keyNumber, BtrvBuffer key, KeyEntry*& entry) {
  entry = nullptr;
  if (keyNumber == -1) return BTRV_STATUS_SUCCESS;
  entry = FindKey(keyNumber);
  if (!entry) return keys_.empty() ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INVALID_KEY_NUMBER;
  if (key.capacity < entry->key.Length()) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  return BTRV_STATUS_SUCCESS;
}

// True when a change needs more statements than the one on the record itself. The answer depends
// on the loaded keys, so callers ask after their snapshot has brought these up to date.
bool BtrvConnection::WritesBeyondTheRecord() const {
  if (building_) return true;
  for (const auto& [number, entry] : keys_) {
    if (entry.entries) return true;
  }
  return false;
}

// A unique key kept in an entries table refuses a value another record holds (SQLite's UNIQUE
// indexes refuse it for the others).
int BtrvConnection::CheckUniqueEntries(std::int64_t id, const unsigned char* old, std::size_t oldSize,
                                       const unsigned char* record, std::size_t size) {
  // Looks only at finished keys; a key still being built has its changes logged by LogChange and
  // is not checked here. Insert passes id 0 because its record has no id yet.
  for (auto& [number, entry] : keys_) {
    if (!entry.entries || entry.key.AllowsDuplicates()) continue;
    const OrderedValue after(entry.key, {record, size});
    // An update that keeps the value needs no lookup, as the record already holds it.
    if (old && after.SameAs(OrderedValue(entry.key, {old, oldSize}))) continue;
    bool taken = false;
    if (int status = entry.entries->TakenByOther(db_, after.bytes, after.length, id, taken)) return status;
    if (taken) return BTRV_STATUS_DUPLICATE_KEY;
  }
  return BTRV_STATUS_SUCCESS;
}

// A null old record means an insert and only adds; a null new record means a delete and only
// removes. When record 7 changes from value A to B, (A, 7) is removed and then (B, 7) added. An
// unchanged value costs no statement.
int BtrvConnection::ChangeEntries(std::int64_t id, const unsigned char* old, std::size_t oldSize,
                                  const unsigned char* record, std::size_t size) {
  for (auto& [number, entry] : keys_) {
    if (!entry.entries) continue;
    const OrderedValue before(entry.key, {old, oldSize});
    const OrderedValue after(entry.key, {record, size});
    if (before.SameAs(after)) continue;
    if (before.present) {
      if (int status = entry.entries->Remove(db_, before.bytes, before.length, id)) return status;
    }
    if (after.present) {
      if (int status = entry.entries->Add(db_, after.bytes, after.length, id)) return status;
    }
  }
  return LogChange(id, old, oldSize, record, size);
}

// While a key is built, every change of its value goes to the build's log, in the writer's
// own transaction: the build applies the log to the entries it wrote from its snapshot.
int BtrvConnection::LogChange(std::int64_t id, const unsigned char* old, std::size_t oldSize,
                              const unsigned char* record, std::size_t size) {
  // An insert binds only the value after, a delete only the value before, and an update both. The
  // values are bound without a copy, so they must live until Run has stepped the statement.
  if (!building_) return BTRV_STATUS_SUCCESS;
  const OrderedValue before(building_->key, {old, oldSize});
  const OrderedValue after(building_->key, {record, size});
  if (before.SameAs(after)) return BTRV_STATUS_SUCCESS;
  if (int status = Ready(logChange_)) return status;
  sqlite3_bind_int64(logChange_.Get(), 1, id);
  if (before.present)
    sqlite3_bind_blob(logChange_.Get(), 2, before.bytes, static_cast<int>(before.length), SQLITE_STATIC);
  if (after.present)
    sqlite3_bind_blob(logChange_.Get(), 3, after.bytes, static_cast<int>(after.length), SQLITE_STATIC);
  return Run(logChange_);
}

// Checks come first, then the record, its entries and the log, then the commit. The cursor moves
// only after the commit, so a failed insert leaves it where it was.
int BtrvConnection::Insert(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
                           BtrvBuffer key) {
  if (int status = BtrvRecordRules::CheckRecordSize(size, recordLength_, fileFlags_)) return status;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  KeyEntry* entry = nullptr;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
  }
  // Asked after the snapshot, which may have loaded other keys.
  const bool beyond = WritesBeyondTheRecord();
  if (beyond) {
    if (int status = CheckUniqueEntries(0, nullptr, 0, record, size)) return status;
    // The record and its entries are written by separate statements, so the guard is taken before
    // the first of them.
    if (int status = scope.GuardSeveralStatements()) return status;
  }
  if (int status = Ready(insert_)) return status;
  sqlite3_bind_blob(insert_.Get(), 1, record, static_cast<int>(size), SQLITE_STATIC);
  if (int status = Run(insert_)) return status;
  // Read before ChangeEntries, whose own inserts could replace the connection's last rowid.
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  if (beyond) {
    if (int status = ChangeEntries(id, nullptr, 0, record, size)) return status;
  }
  ++pendingCountDelta_;
  if (int status = scope.Commit()) return status;
  BtrvRecordRules::PositionOn(cursor.position, entry ? &entry->key : nullptr, id, record, size, key);
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Update(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
                           BtrvBuffer key) {
  if (int status = BtrvRecordRules::CheckRecordSize(size, recordLength_, fileFlags_)) return status;
  BtrvPosition& position = cursor.position;
  if (!position.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  KeyEntry* entry = nullptr;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    // Unlike in Insert, -1 here stands for the key of the current position. If that is -1 too, no
    // key value is returned.
    if (keyNumber == -1) keyNumber = position.keyNumber;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
  }
  std::vector<unsigned char> old;
  // The old bytes serve both the check of unmodifiable keys and the removal of old entries. A
  // record deleted meanwhile is noticed here.
  if (int status = FetchRecord(position.id, old)) return status;
  // Compares the key bytes as stored in the records and refuses before the first write, so a
  // refused update changes nothing.
  for (const auto& [number, other] : keys_) {
    if (other.key.IsModifiable()) continue;
    unsigned char before[BTRV_MAX_KEY_LENGTH];
    unsigned char after[BTRV_MAX_KEY_LENGTH];
    other.key.ExtractNative(old.data(), old.size(), before);
    other.key.ExtractNative(record, size, after);
    if (std::memcmp(before, after, other.key.Length()) != 0) return BTRV_STATUS_KEY_NOT_MODIFIABLE;
  }
  const bool beyond = WritesBeyondTheRecord();
  if (beyond) {
    // The record's own id is passed so that its own entry does not count as a duplicate.
    if (int status = CheckUniqueEntries(position.id, old.data(), old.size(), record, size)) return status;
    if (int status = scope.GuardSeveralStatements()) return status;
  }
  if (int status = Ready(update_)) return status;
  sqlite3_bind_blob(update_.Get(), 1, record, static_cast<int>(size), SQLITE_STATIC);
  sqlite3_bind_int64(update_.Get(), 2, position.id);
  if (int status = Run(update_)) return status;
  if (beyond) {
    if (int status = ChangeEntries(position.id, old.data(), old.size(), record, size)) return status;
  }
  if (int status = scope.Commit()) return status;
  BtrvRecordRules::PositionOn(position, entry ? &entry->key : nullptr, position.id, record, size, key);
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Delete(BtrvCursor& cursor) {
  BtrvPosition& position = cursor.position;
  if (!position.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  bool beyond = false;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    beyond = WritesBeyondTheRecord();
  }
  // The old record is needed only to find its entries, so it is read before the delete and only
  // when there are such entries or a build.
  std::vector<unsigned char> old;
  if (beyond) {
    if (int status = FetchRecord(position.id, old)) return status;
    if (int status = scope.GuardSeveralStatements()) return status;
  }
  if (int status = Ready(delete_)) return status;
  sqlite3_bind_int64(delete_.Get(), 1, position.id);
  if (int status = Run(delete_)) return status;
  // No row changed means the record was already gone. Returning here keeps the pending count from
  // being lowered for it.
  if (sqlite3_changes(db_) == 0) return BTRV_STATUS_INVALID_POSITIONING;
  if (beyond) {
    if (int status = ChangeEntries(position.id, old.data(), old.size(), nullptr, 0)) return status;
  }
  --pendingCountDelta_;
  if (int status = scope.Commit()) return status;
  // Only the record is given up: the key number, ordered value and id stay, and Find steps from
  // these without looking at onRecord. A Next after a delete therefore goes on from the deleted
  // record's place, while another Update or Delete is refused.
  position.onRecord = false;
  return BTRV_STATUS_SUCCESS;
}
