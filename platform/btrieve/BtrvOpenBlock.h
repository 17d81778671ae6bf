#pragma once
// What an opened position block stands for: the data file it opened (through either backend,
// BtrvBackend.h), its access (read-only or not), its own connection when it opened the file
// exclusively, and its cursor (its position, and the records a server read ahead for it).
//
// Thread-safety: calls through one position block hold Mutex() for their whole length, which
// guards the cursor; the rest is fixed at Open.

#include <memory>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBackend.h"
#include "platform/btrieve/BtrvCursor.h"

class BtrvOpenBlock {
 public:
  explicit BtrvOpenBlock(std::shared_ptr<BtrvBackendFile> file) : file_(std::move(file)) { file_->AddBlock(); }
  BtrvOpenBlock(const BtrvOpenBlock&) = delete;
  BtrvOpenBlock& operator=(const BtrvOpenBlock&) = delete;
  ~BtrvOpenBlock() {
    own_.reset();
    file_->RemoveBlock();
  }

  VMutex& Mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }
  const std::shared_ptr<BtrvBackendFile>& File() const { return file_; }
  // The exclusive open's connection; null for other opens, which lease one per call.
  const std::shared_ptr<BtrvBackendConnection>& OwnConnection() const { return own_; }
  bool ReadOnly() const { return readOnly_; }
  BtrvCursor& Cursor() REQUIRES(mutex_) { return cursor_; }

  void SetOwnConnection(std::shared_ptr<BtrvBackendConnection> connection) { own_ = std::move(connection); }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

 private:
  VMutex mutex_;
  const std::shared_ptr<BtrvBackendFile> file_;
  std::shared_ptr<BtrvBackendConnection> own_;
  bool readOnly_ = false;
  BtrvCursor cursor_ GUARDED_BY(mutex_);
};
