/*
 * Brackets one write between the constructor and Commit or the destructor. At most one of began_
 * and guarded_ is set, and it tells both ends whether a whole transaction or just a savepoint is
 * theirs to finish.
 */
#include "platform/btrieve/BtrvWriteScope.h"

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/btrcall.h"

BtrvWriteScope::BtrvWriteScope(BtrvConnection& connection) : connection_(connection) {
  if (connection.inTransaction_) return;
  connection.gate_.Enter();
  status_ = connection.Run(connection.begin_);
  began_ = status_ == BTRV_STATUS_SUCCESS;
  // The destructor skips the gate when began_ is false, so a failed begin leaves it here.
  if (!began_) connection.gate_.Leave();
}

BtrvWriteScope::~BtrvWriteScope() {
  if (guarded_) {
    connection_.Run(connection_.rollbackToSavepoint_);
    // SQLite keeps a savepoint after rolling back to it, hence the release.
    connection_.Run(connection_.release_);
  }
  if (!began_) return;
  connection_.Run(connection_.rollback_);
  connection_.pendingCountDelta_ = 0;
  connection_.gate_.Leave();
}

int BtrvWriteScope::GuardSeveralStatements() {
  if (began_ || guarded_ || !connection_.inTransaction_) return BTRV_STATUS_SUCCESS;
  const int status = connection_.Run(connection_.savepoint_);
  guarded_ = status == BTRV_STATUS_SUCCESS;
  return status;
}

int BtrvWriteScope::Commit() {
  if (guarded_) {
    guarded_ = false;
    return connection_.Run(connection_.release_);
  }
  if (!began_) return BTRV_STATUS_SUCCESS;
  // Cleared first, so the destructor does not leave the gate again.
  began_ = false;
  const int status = connection_.CommitTransactionBody();
  if (status != BTRV_STATUS_SUCCESS) connection_.Run(connection_.rollback_);
  connection_.pendingCountDelta_ = 0;
  connection_.CheckpointAfterWrite();
  connection_.gate_.Leave();
  return status;
}
