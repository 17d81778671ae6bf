#include "platform/btrieve/BtrvDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <thread>

#include "platform/btrieve/btrcall.h"
#include "platform/win32/Win32Paths.h"

namespace {

constexpr int kAttempts = 100;
constexpr std::chrono::milliseconds kReplacementWait{1};

int StatusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return BTRV_STATUS_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return BTRV_STATUS_ACCESS_DENIED;
    default:
      return BTRV_STATUS_IO_ERROR;
  }
}

bool IsWritable(const std::string& path) {
  return access(path.c_str(), W_OK) == 0 && access(PosixParentFolder(path).c_str(), W_OK) == 0;
}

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
    if (stat(path.c_str(), &info) != 0) return StatusOfOpenError(errno);
    if (!S_ISREG(info.st_mode)) return BTRV_STATUS_NOT_A_DATA_FILE;
    std::unique_lock<std::mutex> lock(mutex_);
    if ((file = FindOpen({info.st_dev, info.st_ino}, lock))) return BTRV_STATUS_SUCCESS;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int status = OpenAnew(path, lock, file);
      if (status != BTRV_STATUS_FILE_LOCKED) return status;
      lock.unlock();
      std::this_thread::sleep_for(kReplacementWait);  // another process is replacing the file
      lock.lock();
    }
    return BTRV_STATUS_FILE_LOCKED;
  }

  int ReplaceUnused(const std::string& path, const std::function<int()>& replace) {
    std::shared_ptr<BtrvDataFile> holder;  // released after the mutex: it may be the last use of a file
    std::unique_lock<std::mutex> lock(mutex_);
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return errno == ENOENT ? replace() : StatusOfOpenError(errno);
    BtrvFileIdentity identity;
    if (!BtrvFileSystem::IdentityOf(descriptor, identity)) return BTRV_STATUS_IO_ERROR;
    if (auto known = files_.find(identity); known != files_.end()) {
      if ((holder = known->second.lock())) holder->KeepDescriptor(descriptor);
      // A file on its way out keeps its locks until it is gone: this descriptor waits too.
      else lingering_[identity].push_back(descriptor);
      return BTRV_STATUS_FILE_LOCKED;
    }
    // No connection of this process is on the file, so this descriptor may close.
    const bool unused = BtrvFileSystem::TryLock(descriptor, true) && BtrvFileSystem::PathNames(path, descriptor);
    const int status = unused ? replace() : BTRV_STATUS_FILE_LOCKED;
    close(descriptor);
    return status;
  }

  void Remove(BtrvDataFile* file) {
    const BtrvFileIdentity identity = file->identity_;
    delete file;
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(identity);
    if (auto lingering = lingering_.find(identity); lingering != lingering_.end()) {
      for (int descriptor : lingering->second) close(descriptor);
      lingering_.erase(lingering);
    }
    gone_.notify_all();
  }

 private:
  // The open file of `identity`, waiting while one is closing; null when none is open.
  std::shared_ptr<BtrvDataFile> FindOpen(const BtrvFileIdentity& identity, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      auto found = files_.find(identity);
      if (found == files_.end()) return nullptr;
      if (auto open = found->second.lock()) return open;
      gone_.wait(lock);
    }
  }

  // Opens the file at `path` with its shared lock; 85 while another process holds the lock
  // byte exclusively (a replacement) or the path names another file now, 2 when the file
  // system refuses the lock. Holds `lock`, but may wait on it.
  int OpenAnew(const std::string& path, std::unique_lock<std::mutex>& lock, std::shared_ptr<BtrvDataFile>& file) {
    const bool writable = IsWritable(path);
    const int descriptor = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return StatusOfOpenError(errno);
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(descriptor);
      return BTRV_STATUS_NOT_A_DATA_FILE;
    }
    const BtrvFileIdentity identity{info.st_dev, info.st_ino};
    // The path may name another file now than at the caller's first look, one of ours.
    if ((file = FindOpen(identity, lock))) {
      file->KeepDescriptor(descriptor);
      return BTRV_STATUS_SUCCESS;
    }
    const bool locked = BtrvFileSystem::TryLock(descriptor, false);
    const bool held = !locked && (errno == EAGAIN || errno == EACCES);
    if (!locked || !BtrvFileSystem::PathNames(path, descriptor)) {
      close(descriptor);  // no connection of this process is on that file
      return locked || held ? BTRV_STATUS_FILE_LOCKED : BTRV_STATUS_IO_ERROR;
    }
    file.reset(new BtrvDataFile(path, identity, descriptor, writable), [this](BtrvDataFile* f) { Remove(f); });
    files_[identity] = file;
    return BTRV_STATUS_SUCCESS;
  }

  std::mutex mutex_;
  std::condition_variable gone_;
  std::map<BtrvFileIdentity, std::weak_ptr<BtrvDataFile>> files_;  // guarded by mutex_
  std::map<BtrvFileIdentity, std::vector<int>> lingering_;         // guarded by mutex_
};

BtrvDataFile::BtrvDataFile(std::string path, const BtrvFileIdentity& identity, int descriptor, bool writable)
    : path_(std::move(path)), identity_(identity), writable_(writable), descriptors_{descriptor} {}

BtrvDataFile::~BtrvDataFile() {
  idle_.clear();  // the connections close first, then the descriptors
  for (int descriptor : descriptors_) close(descriptor);
}

int BtrvDataFile::Acquire(const std::string& path, std::shared_ptr<BtrvDataFile>& file) {
  file.reset();
  return Table::Instance().Acquire(path, file);
}

int BtrvDataFile::ReplaceUnused(const std::string& path, const std::function<int()>& replace) {
  return Table::Instance().ReplaceUnused(path, replace);
}

void BtrvDataFile::KeepDescriptor(int descriptor) {
  std::lock_guard<std::mutex> lock(mutex_);
  descriptors_.push_back(descriptor);
}

int BtrvDataFile::Lease(std::shared_ptr<BtrvConnection>& connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
      return BTRV_STATUS_SUCCESS;
    }
  }
  return OpenConnection(connection);
}

void BtrvDataFile::Return(std::shared_ptr<BtrvConnection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.size() < blocks_) idle_.push_back(std::move(connection));
}

int BtrvDataFile::OpenConnection(std::shared_ptr<BtrvConnection>& connection) const {
  return BtrvConnection::Open(path_, writable_, connection);
}

void BtrvDataFile::AddBlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++blocks_;
}

void BtrvDataFile::RemoveBlock() {
  std::vector<std::shared_ptr<BtrvConnection>> extra;
  std::lock_guard<std::mutex> lock(mutex_);
  --blocks_;
  while (idle_.size() > blocks_) {
    extra.push_back(std::move(idle_.back()));
    idle_.pop_back();
  }
}
