#include "platform/dictionary/FolderHold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

struct FolderHold::SharedDescriptor {
  int descriptor;
  dev_t device;
  ino_t inode;
  bool writable;
  unsigned int holds;
  unsigned int exclusiveLevels;
};

namespace {

// One byte far beyond any content, so a lock never stands in the way of reading the file.
constexpr off_t kLockOffset = 0x40000000;
// A lock file that another process replaces between our open and our lock is opened again,
// a few times at most.
constexpr int kOpenAttempts = 3;

// Never destroyed: handlers that are static objects of the application may still release
// their holds while the process exits.
std::mutex& TableMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<FolderHold::SharedDescriptor*>& Descriptors() {
  static auto* descriptors = new std::vector<FolderHold::SharedDescriptor*>;
  return *descriptors;
}

// F_OFD_SETLK of kind (F_RDLCK, F_WRLCK) on the lock byte; errno tells why on false.
bool SetLock(int descriptor, short kind) {
  struct flock request {};
  request.l_type = kind;
  request.l_whence = SEEK_SET;
  request.l_start = kLockOffset;
  request.l_len = 1;
  request.l_pid = 0;  // required to be 0 for OFD locks
  return ::fcntl(descriptor, F_OFD_SETLK, &request) == 0;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

int OpenLockFile(const std::string& path, bool& writable) {
  writable = true;
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0 && (errno == EACCES || errno == EROFS)) {
    writable = false;
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return descriptor;
}

// True when path still names the inode the descriptor has open (not removed, not replaced).
bool StillNamed(const std::string& path, const struct stat& opened) {
  struct stat named {};
  return ::stat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
         opened.st_nlink > 0;
}

}  // namespace

bool FolderHold::Acquire(const std::string& folder, std::string& error) {
  std::lock_guard<std::mutex> guard(TableMutex());
  if (shared_ != nullptr) {
    error = "the handler already holds a folder";
    return false;
  }
  const std::string path = folder + kFolderLockFileName;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool writable = false;
    const int descriptor = OpenLockFile(path, writable);
    struct stat opened {};
    if (descriptor < 0 || ::fstat(descriptor, &opened) != 0) {
      error = SystemError("cannot open the folder's lock file " + path);
      if (descriptor >= 0) ::close(descriptor);
      return false;
    }
    auto& descriptors = Descriptors();
    const auto known = std::find_if(descriptors.begin(), descriptors.end(), [&](const SharedDescriptor* shared) {
      return shared->device == opened.st_dev && shared->inode == opened.st_ino;
    });
    if (known != descriptors.end()) {
      // This process holds the folder already: share that description. Closing ours leaves
      // its lock alone (an OFD lock belongs to its own description only).
      ::close(descriptor);
      shared_ = *known;
      ++shared_->holds;
      return true;
    }
    if (!SetLock(descriptor, F_RDLCK)) {
      error = errno == EAGAIN || errno == EACCES
                  ? "the folder is held exclusively by another process"
                  : SystemError("cannot lock the folder's lock file " + path);
      ::close(descriptor);
      return false;
    }
    if (!StillNamed(path, opened)) {
      ::close(descriptor);
      continue;
    }
    shared_ = new SharedDescriptor{descriptor, opened.st_dev, opened.st_ino, writable, 1, 0};
    descriptors.push_back(shared_);
    return true;
  }
  error = "the folder's lock file " + path + " keeps being replaced";
  return false;
}

void FolderHold::Release() {
  std::lock_guard<std::mutex> guard(TableMutex());
  if (shared_ == nullptr) return;
  while (GiveBackLevelLocked()) {
  }
  if (--shared_->holds == 0) {
    ::close(shared_->descriptor);  // drops the lock: this was the last descriptor of the description
    auto& descriptors = Descriptors();
    descriptors.erase(std::find(descriptors.begin(), descriptors.end(), shared_));
    delete shared_;
  }
  shared_ = nullptr;
}

bool FolderHold::TakeExclusive() {
  std::lock_guard<std::mutex> guard(TableMutex());
  if (shared_ == nullptr) return false;
  if (shared_->exclusiveLevels == 0) {
    // Converting our shared lock to an exclusive one is refused while any other description
    // (so any other process) holds a lock on the byte.
    if (!shared_->writable || !SetLock(shared_->descriptor, F_WRLCK)) return false;
  }
  ++shared_->exclusiveLevels;
  ++levels_;
  return true;
}

bool FolderHold::GiveBackExclusive() {
  std::lock_guard<std::mutex> guard(TableMutex());
  return GiveBackLevelLocked();
}

bool FolderHold::GiveBackLevelLocked() {
  if (shared_ == nullptr || levels_ == 0) return false;
  --levels_;
  // Converting an exclusive lock back to shared never conflicts, so it cannot fail.
  if (--shared_->exclusiveLevels == 0) SetLock(shared_->descriptor, F_RDLCK);
  return true;
}
