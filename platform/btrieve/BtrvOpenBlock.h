#pragma once
// What an opened position block stands for: the data file it opened, its access (read-only or
// not), its own connection when it opened the file exclusively, and its position.
//
// Thread-safety: calls through one position block hold Mutex() for their whole length, which
// guards the position; the rest is fixed at Open.

#include <memory>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvPosition.h"

class BtrvOpenBlock {
 public:
  explicit BtrvOpenBlock(std::shared_ptr<BtrvDataFile> file) : file_(std::move(file)) { file_->AddBlock(); }
  BtrvOpenBlock(const BtrvOpenBlock&) = delete;
  BtrvOpenBlock& operator=(const BtrvOpenBlock&) = delete;
  ~BtrvOpenBlock() {
    own_.reset();
    file_->RemoveBlock();
  }

  VMutex& Mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }
  const std::shared_ptr<BtrvDataFile>& File() const { return file_; }
  // The exclusive open's connection; null for other opens, which lease one per call.
  const std::shared_ptr<BtrvConnection>& OwnConnection() const { return own_; }
  bool ReadOnly() const { return readOnly_; }
  BtrvPosition& Position() REQUIRES(mutex_) { return position_; }

  void SetOwnConnection(std::shared_ptr<BtrvConnection> connection) { own_ = std::move(connection); }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

 private:
  VMutex mutex_;
  const std::shared_ptr<BtrvDataFile> file_;
  std::shared_ptr<BtrvConnection> own_;
  bool readOnly_ = false;
  BtrvPosition position_ GUARDED_BY(mutex_);
};
