// Key changes through a connection: Create Index, Drop Index, and replacing the whole content.

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvWriteScope.h"
#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/btrcall.h"

// Adds a key, drops one or replaces the whole content, each inside one write scope that is
// committed only after the schema change has succeeded. CreateIndex and DropIndex consult the
// cached keys under a snapshot that ends before BtrvSchema alters anything. All three then zero
// checkedDataVersion_, so that the next Get goes through a snapshot instead of using the cached
// keys directly.
int BtrvConnection::CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  BtrvKey key;
  std::size_t consumed = 0;
  if (int status = BtrvKey::Parse(blocks, blocks ? length : 0, recordLength_, key, consumed)) return status;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  std::int64_t indexNumber = 0;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    // A negative `keyNumber` asks for the lowest free number; the `number < 0` test below catches
    // a negative answer from that search.
    const int number = keyNumber >= 0 ? keyNumber : LowestFreeKeyNumber();
    if (number < 0 || number > BTRV_MAX_KEY_NUMBER || FindKey(number)) return BTRV_STATUS_INVALID_KEY_NUMBER;
    // The limit counts segments, not keys: with room for 8 and 7 in use, a one-segment key fits
    // and a two-segment key is refused.
    if (SegmentCount() + key.Segments().size() > BtrvFileDefinition::SegmentRoom(pageSize_))
      return BTRV_STATUS_INVALID_KEY_COUNT;
    key.SetNumber(number);
    if (int status = ReadNumber("SELECT next_index FROM btrv_file WHERE id = 1", indexNumber)) return status;
  }
  if (int status = BtrvSchema::AddKey(db_, key, indexNumber)) return status;
  checkedDataVersion_ = 0;  // this connection's own change does not move the data version
  return scope.Commit();
}

int BtrvConnection::DropIndex(BtrvPosition& position, int keyNumber, bool renumber) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  std::int64_t indexNumber = 0;
  {
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    KeyEntry* entry = FindKey(keyNumber);
    if (!entry) return BTRV_STATUS_INVALID_KEY_NUMBER;
    indexNumber = entry->queries.IndexNumber();
  }
  if (int status = BtrvSchema::DropKey(db_, keyNumber, indexNumber, renumber)) return status;
  checkedDataVersion_ = 0;
  if (int status = scope.Commit()) return status;
  // Dropping key 2 leaves a position on key 1 alone, but one on key 2 or 3 loses its key, so Next
  // and Previous fail until a new seek. The record itself stays current for Update and Delete.
  if (position.keyNumber >= keyNumber) position.keyNumber = -1;
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::Replace(const BtrvFileDefinition& definition) {
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  std::int64_t generation = 0;
  if (int status = ReadNumber("SELECT key_generation FROM btrv_file WHERE id = 1", generation)) return status;
  // The statements of this connection read the tables about to go.
  generation_.Reset();
  keys_.clear();
  if (int status = BtrvSchema::Drop(db_)) return status;
  // The new generation follows the old one, so every other connection reads the new keys.
  if (int status = BtrvSchema::Create(db_, definition, generation + 1)) return status;
  // Generations start at 0 and grow by one here, so -1 matches none of them.
  keyGeneration_ = -1;
  checkedDataVersion_ = 0;
  if (int status = scope.Commit()) return status;
  return LoadFileRow();
}
