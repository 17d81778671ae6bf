/*
 * Keeps one transaction per thread as an active flag and a list of joined files, each paired with
 * its connection. Begin raises the flag, Join adds to the list and ConnectionFor searches it. End
 * and Abort both empty it through Finish.
 */
#include "platform/btrieve/BtrvThreadTransaction.h"

#include "platform/btrieve/btrcall.h"

BtrvThreadTransaction& BtrvThreadTransaction::Current() {
  thread_local BtrvThreadTransaction transaction;
  return transaction;
}

int BtrvThreadTransaction::Begin() {
  if (active_) return BTRV_STATUS_TRANSACTION_ACTIVE;
  active_ = true;
  return BTRV_STATUS_SUCCESS;
}

std::shared_ptr<BtrvBackendConnection> BtrvThreadTransaction::ConnectionFor(const BtrvBackendFile& file) const {
  for (const Joined& joined : joined_) {
    if (joined.file.get() == &file) return joined.connection;
  }
  return nullptr;
}

int BtrvThreadTransaction::Join(const std::shared_ptr<BtrvBackendFile>& file,
                                const std::shared_ptr<BtrvBackendConnection>& connection, bool leased) {
  // A failed begin returns before the list grows, so Finish handles only connections whose
  // transaction began.
  if (int status = connection->BeginTransaction()) return status;
  joined_.push_back({file, connection, leased});
  return BTRV_STATUS_SUCCESS;
}

// Commits (while every commit before succeeded) or rolls back each joined file, and gives the
// leased connections back.
void BtrvThreadTransaction::Finish(bool commit, int& result) {
  std::vector<Joined> joined = std::move(joined_);
  joined_.clear();
  active_ = false;
  for (Joined& entry : joined) {
    {
      VMutex::Hold hold(entry.connection->Mutex());
      // The first failure stays in result: if the second of three commits fails, the first file
      // stays committed and the third is only rolled back.
      if (commit && result == BTRV_STATUS_SUCCESS) result = entry.connection->CommitTransaction();
      entry.connection->RollbackTransaction();
    }
    // The inner block has ended, so the connection's mutex is unlocked before the connection is
    // moved away.
    if (entry.leased) entry.file->Return(std::move(entry.connection));
  }
}

int BtrvThreadTransaction::End() {
  if (!active_) return BTRV_STATUS_NO_TRANSACTION;
  int result = BTRV_STATUS_SUCCESS;
  Finish(true, result);
  return result;
}

void BtrvThreadTransaction::Abort() {
  int ignored = BTRV_STATUS_SUCCESS;
  Finish(false, ignored);
}
