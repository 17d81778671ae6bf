// Record changes through a server connection: Insert, Update, Delete.

#include <cstring>

#include "platform/btrieve/BtrvRecordRules.h"
#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"

namespace {

// The native value of one key's segments within the record column `column`, as a bytea
// expression: what an update may not change on a key without 0x0002.
std::string NativeValue(const BtrvKey& key, const std::string& column) {
  // SQL counts bytes from 1: a segment at offset 4 of length 2 becomes substring(data from 5 for
  // 2). Several segments are joined in key order.
  std::string value;
  for (const BtrvKeySegment& segment : key.Segments()) {
    if (!value.empty()) value += " || ";
    value += "substring(" + column + " from " + std::to_string(segment.offset + 1) + " for " +
             std::to_string(segment.length) + ")";
  }
  return value;
}

}  // namespace

// Finds the key whose value is to be returned. This runs before the statement, so a wrong key
// number or a short key buffer is reported with no record changed. Success with a null `entry`
// means that no key value goes back: key number -1, or a file without keys.
int BtrvServerConnection::PrepareKeyOutput(int keyNumber, BtrvBuffer key, const KeyEntry*& entry) {
  entry = nullptr;
  if (keyNumber == -1) return BTRV_STATUS_SUCCESS;
  entry = FindKey(keyNumber);
  if (!entry) return keys_.empty() ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INVALID_KEY_NUMBER;
  if (key.capacity < entry->key.Length()) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  return BTRV_STATUS_SUCCESS;
}

// Insert, Update and Delete call this once their change has succeeded. Records read ahead may no
// longer match the file, so the batch is dropped and the next step starts with a small one. Inside
// a transaction it also marks that an announcement is due.
void BtrvServerConnection::NoteWrite(BtrvCursor& cursor) {
  cursor.readAhead.Drop();
  cursor.readAhead.batchSize = 0;
  table_.NoteChange();
  if (inTransaction_) pendingAnnouncement_ = true;
}

// Adds the record and puts the cursor on it. Outside a transaction one statement compares the key
// generation, inserts, counts and announces, and is repeated if the keys had changed. Inside one,
// the count is gathered in pendingCountDelta_.
int BtrvServerConnection::Insert(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
                                 BtrvBuffer key) {
  if (int status = BtrvRecordRules::CheckRecordSize(size, recordLength_, fileFlags_)) return status;
  const BtrvServerNames& names = table_.Names();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const KeyEntry* entry = nullptr;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
    BtrvServerResult result;
    std::int64_t generation = keyGeneration_;
    if (inTransaction_) {
      // The transaction holds the file's lock: the keys cannot change, the count waits for the commit.
      if (int status = Run("INSERT INTO " + names.Records() +
                               " (data) VALUES ($1) ON CONFLICT DO NOTHING RETURNING id",
                           BtrvServerParameters().Bytes(record, size), result, "insert_in_transaction"))
        return status;
      if (result.Rows() == 0) return BTRV_STATUS_DUPLICATE_KEY;
    } else {
      // Under the file's lock, and only while the keys are those cached: the insert, its count
      // and its announcement commit together.
      if (int status = Run("WITH f AS (SELECT key_generation FROM " + names.File() +
                               " WHERE id = 1 FOR UPDATE), i AS (INSERT INTO " + names.Records() +
                               " (data) SELECT $1 FROM f WHERE f.key_generation = $2 ON CONFLICT DO NOTHING"
                               " RETURNING id), c AS (UPDATE " +
                               names.File() +
                               " SET record_count = record_count + 1 WHERE id = 1 AND EXISTS (SELECT FROM i)),"
                               " n AS (SELECT pg_catalog.pg_notify($3, '') FROM i)"
                               " SELECT f.key_generation, (SELECT id FROM i), (SELECT count(*) FROM n) FROM f",
                           BtrvServerParameters().Bytes(record, size).Number(generation).Text(names.ChannelText()),
                           result, "insert"))
        return status;
      if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
      bool reloaded = false;
      // A null id has two causes, changed keys or a repeated unique value, so the generation is
      // looked at first.
      if (int status = Follow(result.Number(0, 0), reloaded)) return status;
      if (reloaded) continue;  // nothing was inserted: again with the file's keys
      if (result.IsNull(0, 1)) return BTRV_STATUS_DUPLICATE_KEY;
    }
    // The statement used in a transaction returns the id alone; the other one puts the generation
    // before it.
    const std::int64_t id = result.Number(0, inTransaction_ ? 0 : 1);
    if (inTransaction_) ++pendingCountDelta_;
    NoteWrite(cursor);
    BtrvRecordRules::PositionOn(cursor.position, entry ? &entry->key : nullptr, id, record, size, key);
    return BTRV_STATUS_SUCCESS;
  }
  return BTRV_STATUS_FILE_LOCKED;
}

// Builds the update with its refusals in the WHERE clause: an unmodifiable key must keep its
// bytes, and no other record may hold the new value of a unique key. The old data is returned as
// well, and from it Update learns why nothing was changed.
std::string BtrvServerConnection::UpdateSql() const {
  const BtrvServerNames& names = table_.Names();
  std::string unchanged;
  std::string duplicate;
  for (const auto& [number, entry] : keys_) {
    if (!entry.key.IsModifiable())
      unchanged += " AND " + NativeValue(entry.key, "data") + " = " + NativeValue(entry.key, "$1");
    if (!entry.key.AllowsDuplicates()) {
      const std::string function = names.KeyFunction(entry.indexNumber);
      duplicate += std::string(duplicate.empty() ? "" : " OR ") + function + "(d.data) = " + function + "($1)";
    }
  }
  // UPDATE has no ON CONFLICT clause, so unique keys are tested within the statement. `d.id <> $2`
  // leaves out the record itself, which may keep its own value.
  const std::string noDuplicate = duplicate.empty() ? ""
                                                    : " AND NOT EXISTS (SELECT FROM " + names.Records() +
                                                          " d WHERE d.id <> $2 AND (" + duplicate + "))";
  return "WITH f AS (SELECT key_generation FROM " + names.File() +
         " WHERE id = 1 FOR UPDATE), o AS (SELECT data FROM " + names.Records() + " WHERE id = $2), u AS (UPDATE " +
         names.Records() + " SET data = $1 WHERE id = $2 AND EXISTS (SELECT FROM f WHERE f.key_generation = $3)" +
         unchanged + noDuplicate + " RETURNING id), n AS (SELECT pg_catalog.pg_notify($4, '') FROM u)" +
         " SELECT f.key_generation, (SELECT count(*) FROM u), (SELECT data FROM o), (SELECT count(*) FROM n) FROM f";
}

// Changes the record the cursor is on. The SQL depends on the cached keys, so each attempt builds
// the text and its name anew.
int BtrvServerConnection::Update(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
                                 BtrvBuffer key) {
  if (int status = BtrvRecordRules::CheckRecordSize(size, recordLength_, fileFlags_)) return status;
  BtrvPosition& position = cursor.position;
  if (!position.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const KeyEntry* entry = nullptr;
    // Key number -1 stands for the key the cursor is already on, whose new value is then returned.
    if (int status = PrepareKeyOutput(keyNumber == -1 ? position.keyNumber : keyNumber, key, entry)) return status;
    BtrvServerResult result;
    // The statement is made for the cached keys: prepared per key generation.
    const std::string name = StatementName("update", keyGeneration_);
    if (int status = Run(UpdateSql(),
                         BtrvServerParameters()
                             .Bytes(record, size)
                             .Number(position.id)
                             .Number(keyGeneration_)
                             .Text(table_.Names().ChannelText()),
                         result, name.c_str()))
      return status;
    if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
    bool reloaded = false;
    if (int status = Follow(result.Number(0, 0), reloaded)) return status;
    if (reloaded) continue;
    if (result.Number(0, 1) == 0) {
      // The old data is null when no record has this id any more, which must be ruled out before
      // its bytes are compared.
      if (result.IsNull(0, 2)) return BTRV_STATUS_INVALID_POSITIONING;
      // Not updated: a key that may not change would, or a unique key would repeat.
      for (const auto& [number, other] : keys_) {
        if (other.key.IsModifiable()) continue;
        unsigned char before[BTRV_MAX_KEY_LENGTH];
        unsigned char after[BTRV_MAX_KEY_LENGTH];
        other.key.ExtractNative(result.Bytes(0, 2), result.Size(0, 2), before);
        other.key.ExtractNative(record, size, after);
        if (std::memcmp(before, after, other.key.Length()) != 0) return BTRV_STATUS_KEY_NOT_MODIFIABLE;
      }
      // With every unmodifiable key unchanged, the test for repeated values is what stopped the
      // update.
      return BTRV_STATUS_DUPLICATE_KEY;
    }
    NoteWrite(cursor);
    BtrvRecordRules::PositionOn(position, entry ? &entry->key : nullptr, position.id, record, size, key);
    return BTRV_STATUS_SUCCESS;
  }
  return BTRV_STATUS_FILE_LOCKED;
}

// Removes the record the cursor is on. No key generation is compared, since the statement names no
// key. Outside a transaction the count drops by the number really deleted, 0 or 1.
int BtrvServerConnection::Delete(BtrvCursor& cursor) {
  BtrvPosition& position = cursor.position;
  if (!position.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  const BtrvServerNames& names = table_.Names();
  BtrvServerResult result;
  std::int64_t deleted = 0;
  if (inTransaction_) {
    if (int status = Run("DELETE FROM " + names.Records() + " WHERE id = $1 RETURNING id",
                         BtrvServerParameters().Number(position.id), result, "delete_in_transaction"))
      return status;
    deleted = result.Rows();
    pendingCountDelta_ -= deleted;
  } else {
    if (int status = Run("WITH f AS (SELECT key_generation FROM " + names.File() +
                             " WHERE id = 1 FOR UPDATE), d AS (DELETE FROM " + names.Records() +
                             " WHERE id = $1 AND EXISTS (SELECT FROM f) RETURNING id), c AS (UPDATE " +
                             names.File() +
                             " SET record_count = record_count - (SELECT count(*) FROM d) WHERE id = 1),"
                             " n AS (SELECT pg_catalog.pg_notify($2, '') FROM d)"
                             " SELECT (SELECT count(*) FROM d), (SELECT count(*) FROM n) FROM f",
                         BtrvServerParameters().Number(position.id).Text(names.ChannelText()), result, "delete"))
      return status;
    if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
    deleted = result.Number(0, 0);
  }
  if (deleted == 0) return BTRV_STATUS_INVALID_POSITIONING;
  NoteWrite(cursor);
  // The position's key number and ordered value stay, so Find can still step on from the deleted
  // record's place, while Update and Delete refuse until another record is read.
  position.onRecord = false;
  return BTRV_STATUS_SUCCESS;
}
