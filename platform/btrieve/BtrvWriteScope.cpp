/*
 * Begins a transaction in the constructor and ends it in Commit, or else in the destructor; when
 * the connection is already in one, began_ stays false and both leave it alone.
 */
#include "platform/btrieve/BtrvWriteScope.h"

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/btrcall.h"

BtrvWriteScope::BtrvWriteScope(BtrvConnection& connection) : connection_(connection) {
  if (connection.inTransaction_) return;
  status_ = connection.Run(connection.begin_);
  began_ = status_ == BTRV_STATUS_SUCCESS;
}

BtrvWriteScope::~BtrvWriteScope() {
  if (!began_) return;
  connection_.Run(connection_.rollback_);
  connection_.pendingCountDelta_ = 0;
}

int BtrvWriteScope::Commit() {
  if (!began_) return BTRV_STATUS_SUCCESS;
  // Cleared first, so the destructor does not roll back again.
  began_ = false;
  const int status = connection_.CommitTransactionBody();
  if (status != BTRV_STATUS_SUCCESS) connection_.Run(connection_.rollback_);
  connection_.pendingCountDelta_ = 0;
  return status;
}
