// Key changes through a server connection: Drop Index, and replacing the whole content (Create
// Index is a build: BtrvServerConnectionBuild.cpp). Each runs in one server transaction under
// the file's write lock, so every other client sees the keys before or after it, never
// between; its commit raises the key generation and is announced. Both wait for no build: 85
// while a key is built on the file.

#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"

// Runs `change` in a server transaction and commits it with its announcement; rolls back on
// failure.
int BtrvServerConnection::InServerTransaction(const std::function<int()>& change) {
  if (int status = session_->RunScript("BEGIN")) return status;
  int status = change();
  if (status == BTRV_STATUS_SUCCESS) {
    BtrvServerResult ignored;
    status = session_->Run("SELECT pg_catalog.pg_notify($1, '')",
                           BtrvServerParameters().Text(table_.Names().ChannelText()), ignored);
  }
  if (status == BTRV_STATUS_SUCCESS) status = session_->RunScript("COMMIT");
  if (status != BTRV_STATUS_SUCCESS) session_->RunScript("ROLLBACK");
  return status;
}

int BtrvServerConnection::DropIndex(BtrvCursor& cursor, int keyNumber, bool renumber) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  const int status = InServerTransaction([&]() REQUIRES(mutex_) -> int {
    // No build may start from here on, and none runs that the table's lock would wait for.
    if (int status = BtrvServerSchema::RefuseWhileBuilt(*session_, table_.Names())) return status;
    BtrvServerResult lockRow;
    if (int status = LockedForSchemaChange(lockRow)) return status;
    if (lockRow.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
    bool reloaded = false;
    if (int status = Follow(lockRow.Number(0, 0), reloaded)) return status;
    const KeyEntry* entry = FindKey(keyNumber);
    if (!entry) return BTRV_STATUS_INVALID_KEY_NUMBER;
    return BtrvServerSchema::DropKey(*session_, table_.Names(), keyNumber, entry->indexNumber, renumber);
  });
  keyGeneration_ = -1;
  if (status != BTRV_STATUS_SUCCESS) return status;
  cursor.readAhead.Drop();
  if (cursor.position.keyNumber >= keyNumber) cursor.position.keyNumber = -1;
  return BTRV_STATUS_SUCCESS;
}

int BtrvServerConnection::Replace(const BtrvFileDefinition& definition) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  const int status = InServerTransaction([&]() REQUIRES(mutex_) -> int {
    // No build may start from here on, and none runs that the table's lock would wait for.
    if (int status = BtrvServerSchema::RefuseWhileBuilt(*session_, table_.Names())) return status;
    BtrvServerResult lockRow;
    if (int status = LockedForSchemaChange(lockRow)) return status;
    if (lockRow.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
    if (int status = BtrvServerSchema::Drop(*session_, table_.Names())) return status;
    // The new generation follows the old one, so every other client reads the new keys.
    return BtrvServerSchema::Create(*session_, table_.Names(), definition, lockRow.Number(0, 0) + 1);
  });
  keyGeneration_ = -1;
  if (status != BTRV_STATUS_SUCCESS) return status;
  table_.NoteChange();
  return LoadFile();
}
