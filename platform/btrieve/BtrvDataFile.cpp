#include "platform/btrieve/BtrvDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <thread>

#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Paths.h"

namespace {

constexpr int kAttempts = 100;
constexpr std::chrono::milliseconds kReplacementWait{1};

bool IsWritable(const std::string& path) {
  return access(path.c_str(), W_OK) == 0 && access(PosixParentFolder(path).c_str(), W_OK) == 0;
}

BtrvFileIdentity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

}  // namespace

// The files open in this process, by identity. A file leaves the table only after its
// connections and descriptors are closed; until then a new open of the same file waits, so
// that no descriptor of a file closes while another object's connections may lock it.
class BtrvDataFile::Table {
 public:
  static Table& Instance() {
    static Table* instance = new Table();  // lives until exit: threads may outlive statics
    return *instance;
  }

  int Acquire(const std::string& path, std::shared_ptr<BtrvDataFile>& file) {
    struct stat info;
    if (SystemCalls::Stat(path.c_str(), &info) != 0) return BtrvStatus::OfOpenError(errno);
    if (!S_ISREG(info.st_mode)) return BTRV_STATUS_NOT_A_DATA_FILE;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      {
        VMutex::Hold hold(mutex_);
        if (attempt == 0 && (file = FindOpen(IdentityOf(info)))) return BTRV_STATUS_SUCCESS;
        const int status = OpenAnew(path, file);
        if (status != BTRV_STATUS_FILE_LOCKED) return status;
      }
      std::this_thread::sleep_for(kReplacementWait);  // another process is replacing the file
    }
    return BTRV_STATUS_FILE_LOCKED;
  }

  int ReplaceUnused(const std::string& path, const std::function<int()>& replace) {
    std::shared_ptr<BtrvDataFile> holder;  // released after the mutex: it may be the last use of a file
    VMutex::Hold hold(mutex_);
    struct stat status;
    const int descriptor = OpenRegularFile(path.c_str(), O_RDWR, 0, status);
    if (descriptor < 0) return errno == ENOENT ? replace() : BtrvStatus::OfOpenError(errno);
    const BtrvFileIdentity identity = IdentityOf(status);
    if (auto known = files_.find(identity); known != files_.end()) {
      if ((holder = known->second.lock())) holder->KeepDescriptor(descriptor);
      // A file on its way out keeps its locks until it is gone: this descriptor waits too.
      else
        lingering_[identity].push_back(descriptor);
      return BTRV_STATUS_FILE_LOCKED;
    }
    // No connection of this process is on the file, so this descriptor may close.
    const PathLock claim = LockByteOfPath(descriptor, path.c_str(), F_WRLCK, status,
                                          BtrvFileSystem::kDataFileLockByte);
    const int result = claim == PathLock::kHeld     ? replace()
                       : claim == PathLock::kFailed ? BTRV_STATUS_IO_ERROR
                                                    : BTRV_STATUS_FILE_LOCKED;
    SystemCalls::Close(descriptor);
    return result;
  }

  void Remove(BtrvDataFile* file) {
    const BtrvFileIdentity identity = file->identity_;
    delete file;
    VMutex::Hold hold(mutex_);
    files_.erase(identity);
    if (auto lingering = lingering_.find(identity); lingering != lingering_.end()) {
      for (int descriptor : lingering->second) SystemCalls::Close(descriptor);
      lingering_.erase(lingering);
    }
    gone_.notify_all();
  }

 private:
  // The open file of `identity`, waiting while one is closing; null when none is open.
  std::shared_ptr<BtrvDataFile> FindOpen(const BtrvFileIdentity& identity) REQUIRES(mutex_) {
    for (;;) {
      auto found = files_.find(identity);
      if (found == files_.end()) return nullptr;
      if (auto open = found->second.lock()) return open;
      mutex_.Wait(gone_);
    }
  }

  // Opens the file at `path` with its shared lock; 85 while another process holds the lock
  // byte exclusively (a replacement) or the path names another file now, 2 when the file
  // system refuses the lock. May give the mutex back while it waits (FindOpen).
  int OpenAnew(const std::string& path, std::shared_ptr<BtrvDataFile>& file) REQUIRES(mutex_) {
    const bool writable = IsWritable(path);
    struct stat status;
    const int descriptor = OpenRegularFile(path.c_str(), writable ? O_RDWR : O_RDONLY, 0, status);
    if (descriptor < 0) return BtrvStatus::OfOpenError(errno);
    const BtrvFileIdentity identity = IdentityOf(status);
    // The path may name another file now than at the caller's first look, one of ours.
    if ((file = FindOpen(identity))) {
      file->KeepDescriptor(descriptor);
      return BTRV_STATUS_SUCCESS;
    }
    const PathLock opened = LockByteOfPath(descriptor, path.c_str(), F_RDLCK, status,
                                           BtrvFileSystem::kDataFileLockByte);
    if (opened != PathLock::kHeld) {
      SystemCalls::Close(descriptor);  // no connection of this process is on that file
      return opened == PathLock::kFailed ? BTRV_STATUS_IO_ERROR : BTRV_STATUS_FILE_LOCKED;
    }
    file.reset(new BtrvDataFile(path, identity, descriptor, writable), [this](BtrvDataFile* f) { Remove(f); });
    files_[identity] = file;
    return BTRV_STATUS_SUCCESS;
  }

  VMutex mutex_;
  std::condition_variable gone_;
  std::map<BtrvFileIdentity, std::weak_ptr<BtrvDataFile>> files_ GUARDED_BY(mutex_);
  std::map<BtrvFileIdentity, std::vector<int>> lingering_ GUARDED_BY(mutex_);
};

BtrvDataFile::BtrvDataFile(std::string path, const BtrvFileIdentity& identity, int descriptor, bool writable)
    : path_(std::move(path)),
      identity_(identity),
      writable_(writable),
      descriptors_{descriptor},
      lockDescriptors_(std::make_shared<BtrvLockDescriptors>(descriptor, path_, identity_)) {}

BtrvDataFile::~BtrvDataFile() {
  idle_.clear();  // the connections close first, then the descriptors
  lockDescriptors_.reset();
  for (int descriptor : descriptors_) SystemCalls::Close(descriptor);
}

int BtrvDataFile::Acquire(const std::string& path, std::shared_ptr<BtrvDataFile>& file) {
  file.reset();
  return Table::Instance().Acquire(path, file);
}

int BtrvDataFile::ReplaceUnused(const std::string& path, const std::function<int()>& replace) {
  return Table::Instance().ReplaceUnused(path, replace);
}

void BtrvDataFile::KeepDescriptor(int descriptor) {
  VMutex::Hold hold(mutex_);
  descriptors_.push_back(descriptor);
}

int BtrvDataFile::Lease(std::shared_ptr<BtrvConnection>& connection) {
  {
    VMutex::Hold hold(mutex_);
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
      return BTRV_STATUS_SUCCESS;
    }
  }
  return OpenConnection(connection);
}

void BtrvDataFile::Return(std::shared_ptr<BtrvConnection> connection) {
  VMutex::Hold hold(mutex_);
  if (idle_.size() < blocks_) idle_.push_back(std::move(connection));
}

int BtrvDataFile::OpenConnection(std::shared_ptr<BtrvConnection>& connection) const {
  return BtrvConnection::Open(*this, connection);
}

int BtrvDataFile::Lease(std::shared_ptr<BtrvBackendConnection>& connection) {
  std::shared_ptr<BtrvConnection> own;
  const int status = Lease(own);
  connection = std::move(own);
  return status;
}

void BtrvDataFile::Return(std::shared_ptr<BtrvBackendConnection> connection) {
  // Only this file's connections come back to it.
  Return(std::static_pointer_cast<BtrvConnection>(std::move(connection)));
}

int BtrvDataFile::OpenConnection(std::shared_ptr<BtrvBackendConnection>& connection) {
  std::shared_ptr<BtrvConnection> own;
  const int status = OpenConnection(own);
  connection = std::move(own);
  return status;
}

void BtrvDataFile::AddBlock() {
  VMutex::Hold hold(mutex_);
  ++blocks_;
}

void BtrvDataFile::RemoveBlock() {
  std::vector<std::shared_ptr<BtrvConnection>> extra;
  VMutex::Hold hold(mutex_);
  --blocks_;
  while (idle_.size() > blocks_) {
    extra.push_back(std::move(idle_.back()));
    idle_.pop_back();
  }
}
