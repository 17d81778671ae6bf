#include "platform/btrieve/BtrvSnapshot.h"

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"

BtrvSnapshot::BtrvSnapshot(BtrvConnection& connection) : connection_(connection) {
  // Inside a transaction this connection holds the write lock: nobody else changes the keys
  // or the count until it ends, so the state read at its first operation stays valid.
  if (connection.inTransaction_ && connection.transactionChecked_) return;
  connection.transactionChecked_ = connection.inTransaction_;
  if ((status_ = connection.Ready(connection.generation_))) return;
  const int rc = connection.generation_.Step();
  if (rc != SQLITE_ROW) {
    status_ = rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
    return;
  }
  const std::int64_t generation = sqlite3_column_int64(connection.generation_.Get(), 0);
  connection.recordCount_ = sqlite3_column_int64(connection.generation_.Get(), 1);
  connection.checkedDataVersion_ = 0;
  if (generation != connection.keyGeneration_) {
    status_ = connection.LoadKeys();
    if (status_ != BTRV_STATUS_SUCCESS) return;
    connection.keyGeneration_ = generation;
  }
  connection.checkedDataVersion_ = connection.DataVersion();
}

void BtrvSnapshot::End() { connection_.generation_.Reset(); }
