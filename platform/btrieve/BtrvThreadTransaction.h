#pragma once
// The transaction of the calling thread. It belongs to the thread, not to a position block:
// once it has begun, the first call of the thread on a data file joins that file, taking a
// connection (the block's own, or one leased from the file) into a write transaction of its
// own, and every later call of the thread on that file, through any of its position blocks,
// runs on that same connection, reads included. Other threads, with their own connections,
// read the file's last committed state and wait (then get 85) to write it. End commits the
// files in the order they joined; their commits are not atomic together. Abort, and the end of
// the thread inside a transaction, roll them all back. A joined file stays in the transaction
// until it ends, even if the thread closes its position blocks meanwhile.
//
// Thread-safety: each thread has its own (Current); a joined connection is locked while used.

#include <memory>
#include <vector>

#include "platform/btrieve/BtrvBackend.h"

class BtrvThreadTransaction {
 public:
  static BtrvThreadTransaction& Current();

  BtrvThreadTransaction() = default;
  BtrvThreadTransaction(const BtrvThreadTransaction&) = delete;
  BtrvThreadTransaction& operator=(const BtrvThreadTransaction&) = delete;
  ~BtrvThreadTransaction() { Abort(); }

  bool Active() const { return active_; }
  int Begin();
  int End();
  void Abort();

  // The connection the transaction runs on for `file`; null when it has not joined the file.
  std::shared_ptr<BtrvBackendConnection> ConnectionFor(const BtrvBackendFile& file) const;
  // Joins `file` with `connection` (which `leased` says to give back to the file at the end),
  // beginning its write transaction.
  int Join(const std::shared_ptr<BtrvBackendFile>& file, const std::shared_ptr<BtrvBackendConnection>& connection,
           bool leased) REQUIRES(connection->Mutex());

 private:
  struct Joined {
    std::shared_ptr<BtrvBackendFile> file;
    std::shared_ptr<BtrvBackendConnection> connection;
    bool leased;
  };
  void Finish(bool commit, int& result);

  bool active_ = false;
  std::vector<Joined> joined_;
};
