// Owners through a connection: the check at Open and Set Owner.

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvOwner.h"
#include "platform/btrieve/BtrvOwnerCheck.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/BtrvWriteScope.h"
#include "platform/btrieve/btrcall.h"

// Copies the stored hash and mode out of the single btrv_file row and leaves the verdict,
// including readOnly, to BtrvOwnerCheck::Decide. A missing row means the file is not a data file.
int BtrvConnection::CheckOwner(const BtrvFileIdentity& file, const std::string& owner, bool ownerValid,
                               Access access, bool& readOnly) {
  readOnly = false;
  if (int status = Ready(owner_)) return status;
  const int rc = owner_.Step();
  if (rc != SQLITE_ROW) {
    owner_.Reset();
    return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
  }
  // The text belongs to the statement's current row, so it is copied before Reset; a NULL hash
  // becomes an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(owner_.Get(), 0));
  const std::string hash = text ? text : "";
  const int mode = sqlite3_column_int(owner_.Get(), 1);
  owner_.Reset();
  return BtrvOwnerCheck::Decide(file, hash, mode, owner, ownerValid, access == Access::kExclusive, readOnly);
}

// NULL and an empty hash both count as no owner. The step result is kept across Reset, so the
// statement is released before the status is worked out.
int BtrvConnection::HasOwner(bool& hasOwner) {
  hasOwner = false;
  if (int status = Ready(owner_)) return status;
  const int rc = owner_.Step();
  if (rc == SQLITE_ROW) {
    const auto* hash = sqlite3_column_text(owner_.Get(), 0);
    hasOwner = hash && *hash;
  }
  owner_.Reset();
  if (rc == SQLITE_ROW) return BTRV_STATUS_SUCCESS;
  return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
}

int BtrvConnection::SetOwner(const std::string& owner, int mode) {
  if (owner.empty() || mode < BTRV_OWNER_REQUIRED || mode > BTRV_OWNER_READ_ONLY_ENCRYPTED)
    return BTRV_STATUS_INVALID_OWNER;
  BtrvWriteScope scope(*this);
  if (int status = scope.Status()) return status;
  bool hasOwner = false;
  // Checked inside the write scope, so the test and the update belong to one write.
  if (int status = HasOwner(hasOwner)) return status;
  if (hasOwner) return BTRV_STATUS_OWNER_ALREADY_SET;
  const std::string hash = BtrvOwner::Hash(owner);
  // HasOwner takes an empty hash for no owner, so storing one would report success on a file left
  // without an owner.
  if (hash.empty()) return BTRV_STATUS_IO_ERROR;
  BtrvStatement update;
  int rc = update.Prepare(db_, "UPDATE btrv_file SET owner_hash = ?1, owner_mode = ?2 WHERE id = 1");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  sqlite3_bind_text(update.Get(), 1, hash.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(update.Get(), 2, mode);
  if (int status = BtrvStatus::OfSqlite(update.Step())) return status;
  return scope.Commit();
}
