#include "platform/dictionary/FolderHold.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dictionary/OpenerRecord.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

struct FolderHold::SharedDescriptor {
  int descriptor;
  dev_t device;
  ino_t inode;
  bool writable;
  unsigned int holds GUARDED_BY(Table().mutex);
  unsigned int exclusiveLevels GUARDED_BY(Table().mutex);
  // Tells others that this process has the folder open, for as long as the description lives.
  OpenerRecord record;
};

// Allocated once and never deleted, so the mutex stays usable even while static objects are being
// destroyed.
FolderHold::HoldTable& FolderHold::Table() {
  static auto* table = new HoldTable;
  return *table;
}

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

int OpenLockFile(const std::string& path, bool& writable, struct stat& status) {
  writable = true;
  int descriptor = OpenRegularFile(path.c_str(), O_RDWR | O_CREAT, 0666, status);
  if (descriptor < 0 && (errno == EACCES || errno == EROFS)) {
    // Read access is enough for the shared lock but not for an exclusive one, so TakeExclusive
    // refuses when this flag is false.
    writable = false;
    descriptor = OpenRegularFile(path.c_str(), O_RDONLY, 0, status);
  }
  return descriptor;
}

}  // namespace

bool FolderHold::Acquire(const std::string& folder, std::string& error) {
  VMutex::Hold hold(Table().mutex);
  if (shared_ != nullptr) {
    error = "the handler already holds a folder";
    return false;
  }
  const std::string path = folder + kFolderLockFileName;
  for (int attempt = 0; attempt < kLockByteAttempts; ++attempt) {
    bool writable = false;
    struct stat opened {};
    const int descriptor = OpenLockFile(path, writable, opened);
    if (descriptor < 0) {
      error = SystemError("cannot open the folder's lock file " + path);
      return false;
    }
    auto& descriptors = Table().descriptors;
    const auto known = std::find_if(descriptors.begin(), descriptors.end(), [&](const SharedDescriptor* shared) {
      return shared->device == opened.st_dev && shared->inode == opened.st_ino;
    });
    if (known != descriptors.end()) {
      // This process holds the folder already: share that description. Closing ours leaves
      // its lock alone (an OFD lock belongs to its own description only).
      SystemCalls::Close(descriptor);
      shared_ = *known;
      ++shared_->holds;
      return true;
    }
    const PathLock lock = LockByteOfPath(descriptor, path.c_str(), F_RDLCK, opened);
    if (lock == PathLock::kHeld) {
      shared_ = new SharedDescriptor{descriptor, opened.st_dev, opened.st_ino, writable, 1, 0, {}};
      descriptors.push_back(shared_);
      if (writable) shared_->record.Write(folder);
      return true;
    }
    if (lock == PathLock::kRefused) error = "the folder is held exclusively by another process";
    if (lock == PathLock::kFailed) error = SystemError("cannot lock the folder's lock file " + path);
    SystemCalls::Close(descriptor);
    if (lock != PathLock::kReplaced) return false;
  }
  error = "the folder's lock file " + path + " keeps being replaced";
  return false;
}

void FolderHold::Release() {
  VMutex::Hold hold(Table().mutex);
  if (shared_ == nullptr) return;
  while (GiveBackLevelLocked()) {
  }
  if (--shared_->holds == 0) {
    shared_->record.Remove();
    SystemCalls::Close(shared_->descriptor);  // drops the lock: this was the last descriptor of the description
    auto& descriptors = Table().descriptors;
    descriptors.erase(std::find(descriptors.begin(), descriptors.end(), shared_));
    delete shared_;
  }
  shared_ = nullptr;
}

bool FolderHold::TakeExclusive() {
  VMutex::Hold hold(Table().mutex);
  if (shared_ == nullptr) return false;
  // Only the first level touches the system lock: if two holds take one level each, the second
  // just raises the sum to 2, and the lock turns shared again when both are given back.
  if (shared_->exclusiveLevels == 0) {
    // Converting our shared lock to an exclusive one is refused while any other description
    // (so any other process) holds a lock on the byte.
    if (!shared_->writable || !TryLockByte(shared_->descriptor, F_WRLCK)) return false;
  }
  ++shared_->exclusiveLevels;
  ++levels_;
  return true;
}

bool FolderHold::GiveBackExclusive() {
  VMutex::Hold hold(Table().mutex);
  return GiveBackLevelLocked();
}

bool FolderHold::GiveBackLevelLocked() {
  // Checking this hold's own count keeps it from giving back a level that another hold took.
  if (shared_ == nullptr || levels_ == 0) return false;
  --levels_;
  // Converting an exclusive lock back to shared never conflicts, so it cannot fail.
  if (--shared_->exclusiveLevels == 0) TryLockByte(shared_->descriptor, F_RDLCK);
  return true;
}
