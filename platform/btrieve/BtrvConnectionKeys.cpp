// Key changes through a connection: Create Index (a build: BtrvOnlineBuild), Drop Index, and
// replacing the whole content.

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvOnlineBuild.h"
#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/BtrvWriteScope.h"
#include "platform/btrieve/btrcall.h"

bool BtrvConnection::LiveBuild() { return lockDescriptors_ && BuilderLives(lockDescriptors_->Probe()); }

int BtrvConnection::CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) {
  return BtrvOnlineBuild::Run(file_, *this, blocks, length, keyNumber);
}

int BtrvConnection::DropIndex(BtrvCursor& cursor, int keyNumber, bool renumber) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  BtrvSchema::StoredKey stored;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    // While a key is built the numbers of the keys stay as the build found them.
    if (LiveBuild()) return BTRV_STATUS_FILE_LOCKED;
    KeyEntry* entry = FindKey(keyNumber);
    if (!entry) return BTRV_STATUS_INVALID_KEY_NUMBER;
    stored = {entry->key, entry->queries.IndexNumber(), entry->queries.Storage()};
  }
  if (int status = BtrvSchema::DropKey(db_, stored, renumber)) return status;
  checkedDataVersion_ = 0;
  if (int status = scope.Commit()) return status;
  if (cursor.position.keyNumber >= keyNumber) cursor.position.keyNumber = -1;
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Replace(const BtrvFileDefinition& definition) {
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    if (LiveBuild()) return BTRV_STATUS_FILE_LOCKED;
  }
  std::int64_t generation = 0;
  if (int status = ReadNumber("SELECT key_generation FROM btrv_file WHERE id = 1", generation)) return status;
  // The statements of this connection read the tables about to go.
  generation_.Reset();
  keys_.clear();
  building_.reset();
  if (int status = BtrvSchema::Drop(db_)) return status;
  // The new generation follows the old one, so every other connection reads the new keys.
  if (int status = BtrvSchema::Create(db_, definition, generation + 1)) return status;
  keyGeneration_ = -1;
  checkedDataVersion_ = 0;
  if (int status = scope.Commit()) return status;
  return LoadFileRow();
}
