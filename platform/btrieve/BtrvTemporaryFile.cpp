#include "platform/btrieve/BtrvTemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>

#include "foundation/VMutex.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

namespace {

constexpr const char* kMarker = ".creating-";
constexpr std::size_t kTargetNameKept = 64;
constexpr const char* kJournals[] = {"-journal", "-wal", "-shm"};
constexpr int kNameAttempts = 100;

// The temporary files this process is writing, by identity: a sweep never opens them, since
// closing its descriptor would drop the locks SQLite holds on them here.
class LiveFiles {
 public:
  static LiveFiles& Instance() {
    static LiveFiles* instance = new LiveFiles();  // lives until exit: threads may outlive statics
    return *instance;
  }
  void Add(const BtrvFileIdentity& file) {
    VMutex::Hold hold(mutex_);
    files_.insert(file);
  }
  void Remove(const BtrvFileIdentity& file) {
    VMutex::Hold hold(mutex_);
    files_.erase(file);
  }
  bool Contains(const BtrvFileIdentity& file) {
    VMutex::Hold hold(mutex_);
    return files_.count(file) != 0;
  }

 private:
  VMutex mutex_;
  std::set<BtrvFileIdentity> files_ GUARDED_BY(mutex_);
};

bool AllDigits(const std::string& text, std::size_t begin, std::size_t end) {
  if (begin >= end) return false;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// True when `name` ends, from `from`, with "<digits>-<digits>".
bool EndsWithNumbers(const std::string& name, std::size_t from) {
  const std::size_t dash = name.find('-', from);
  return dash != std::string::npos && AllDigits(name, from, dash) && AllDigits(name, dash + 1, name.size());
}

}  // namespace

int BtrvTemporaryFile::Create(const std::string& target, std::optional<mode_t> mode) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kTargetNameKept);
  const std::string prefix = folder + name + kMarker + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = prefix + std::to_string(counter++);
    struct stat status;
    const int descriptor = OpenRegularFile(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666, status);
    if (descriptor < 0 && errno == EEXIST) continue;  // a leftover of a creator of the same pid
    if (descriptor < 0) return BTRV_STATUS_CANNOT_CREATE;
    // Between the open and the lock a sweep may take the new file for a leftover: then it
    // holds the lock, or has removed the name, and this writer tries another name.
    const PathLock claim = LockByteOfPath(descriptor, path.c_str(), F_WRLCK, status,
                                          BtrvFileSystem::kDataFileLockByte);
    if (claim != PathLock::kHeld) {
      if (claim == PathLock::kFailed) SystemCalls::Unlink(path.c_str());
      SystemCalls::Close(descriptor);
      if (claim == PathLock::kFailed) return BTRV_STATUS_CANNOT_CREATE;
      continue;
    }
    identity_ = {status.st_dev, status.st_ino};
    LiveFiles::Instance().Add(identity_);
    path_ = path;
    descriptor_ = descriptor;
    if (mode && SystemCalls::Fchmod(descriptor, *mode) != 0) {
      Release();
      return BTRV_STATUS_CANNOT_CREATE;
    }
    return BTRV_STATUS_SUCCESS;
  }
  return BTRV_STATUS_CANNOT_CREATE;
}

void BtrvTemporaryFile::Release() {
  if (descriptor_ < 0) return;
  RemoveJournals(path_);
  SystemCalls::Unlink(path_.c_str());
  LiveFiles::Instance().Remove(identity_);
  SystemCalls::Close(descriptor_);
  descriptor_ = -1;
}

bool BtrvTemporaryFile::IsTemporaryName(const std::string& name, std::string& temporary) {
  const std::size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos) return false;
  const std::size_t numbers = marker + std::string_view(kMarker).size();
  temporary = name;
  for (const char* journal : kJournals) {
    const std::string_view suffix(journal);
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string base = name.substr(0, name.size() - suffix.size());
      if (EndsWithNumbers(base, numbers)) {
        temporary = base;
        return true;
      }
    }
  }
  return EndsWithNumbers(name, numbers);
}

void BtrvTemporaryFile::RemoveJournals(const std::string& path) {
  for (const char* journal : kJournals) SystemCalls::Unlink((path + journal).c_str());
}

void BtrvTemporaryFile::RemoveIfAbandoned(const std::string& path) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  if (LiveFiles::Instance().Contains({named.st_dev, named.st_ino})) return;
  if (named.st_nlink > 1) {
    // A finished Create killed before removing this second name of its data file: the file
    // is opened by no one under this name, and opening it here could close a descriptor of a
    // data file this process has open.
    SystemCalls::Unlink(path.c_str());
    return;
  }
  struct stat status;
  const int descriptor = OpenRegularFile(path.c_str(), O_RDWR | O_NOFOLLOW, 0, status);
  if (descriptor < 0) return;
  if (LockByteOfPath(descriptor, path.c_str(), F_WRLCK, status, BtrvFileSystem::kDataFileLockByte) ==
      PathLock::kHeld) {
    RemoveJournals(path);
    SystemCalls::Unlink(path.c_str());
  }
  SystemCalls::Close(descriptor);
}
