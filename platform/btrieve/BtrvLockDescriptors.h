#pragma once
// The descriptors of one data file on which the engine takes its open file description locks
// for one connection or one key build alone: the gate of each connection (BtrvGate), whose
// turn must exclude the other connections of the same process too, and the lock a key build
// holds while it runs. A user borrows one and gives it back; a descriptor given back serves
// the next user, so the process keeps as many as it ever had users at once. They close only
// when the last holder of this object goes, after every connection that used them: a close of
// any descriptor of the file drops the classic POSIX locks that SQLite holds on it in this
// process.
//
// Thread-safety: every member may be called from any thread.

#include <memory>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvFileSystem.h"

class BtrvLockDescriptors {
 public:
  // `file`: a descriptor of the data file at `path`, of `identity`, that outlives this object.
  // New descriptors open the file it names (through /proc/self/fd), else the path, kept only
  // when it still names that file.
  BtrvLockDescriptors(int file, std::string path, const BtrvFileIdentity& identity)
      : file_(file), path_(std::move(path)), identity_(identity) {}
  BtrvLockDescriptors(const BtrvLockDescriptors&) = delete;
  BtrvLockDescriptors& operator=(const BtrvLockDescriptors&) = delete;
  ~BtrvLockDescriptors();

  // The descriptor given at construction, which holds none of these locks: through it anyone
  // sees them all.
  int Probe() const { return file_; }
  // A descriptor of the file, open for reading and writing; -1 when none can be opened.
  int Borrow();
  void GiveBack(int descriptor);

 private:
  int Open() const;

  const int file_;
  const std::string path_;
  const BtrvFileIdentity identity_;
  VMutex mutex_;
  std::vector<int> all_ GUARDED_BY(mutex_);
  std::vector<int> free_ GUARDED_BY(mutex_);
};

// One borrowed descriptor, given back when this object goes.
class BtrvLockDescriptor {
 public:
  explicit BtrvLockDescriptor(std::shared_ptr<BtrvLockDescriptors> pool)
      : pool_(std::move(pool)), descriptor_(pool_ ? pool_->Borrow() : -1) {}
  BtrvLockDescriptor(const BtrvLockDescriptor&) = delete;
  BtrvLockDescriptor& operator=(const BtrvLockDescriptor&) = delete;
  ~BtrvLockDescriptor() {
    if (descriptor_ >= 0) pool_->GiveBack(descriptor_);
  }

  int Get() const { return descriptor_; }

 private:
  std::shared_ptr<BtrvLockDescriptors> pool_;
  int descriptor_ = -1;
};
