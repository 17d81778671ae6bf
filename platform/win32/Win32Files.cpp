#include "platform/win32/Win32Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Paths.h"

namespace {

// The sharing bytes, far beyond any data. Every handle that writes or denies writing holds
// the first: exclusively when it writes and denies writing (the lock file's open, DeleteFileA),
// shared otherwise, so that one atomic lock call settles every case but one. In the case left,
// a writer that shares writing against a reader that denies it, both hold the first byte
// shared; each of them then also holds its own flag byte before it looks for the other's.
constexpr off_t kSharingByte = 0x40000000;
constexpr off_t kSharedWriterFlag = 0x40000001;
constexpr off_t kWriteDenierFlag = 0x40000002;
// Opens that find their path naming another inode after locking start again this many times.
constexpr int kOpenAttempts = 16;

class FileObject : public KernelObject {
 public:
  explicit FileObject(int descriptor) : descriptor_(descriptor) {}
  ~FileObject() override { close(descriptor_); }  // drops the handle's locks with it
  int Descriptor() const { return descriptor_; }

 private:
  const int descriptor_;
};

int FileDescriptor(HANDLE handle) {
  FileObject* file = FindKernelObjectAs<FileObject>(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return file->Descriptor();
}

struct flock OneByte(short type, off_t offset) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = 1;
  return range;
}

// False when another open file description holds the byte in a conflicting way (or the lock
// call itself fails; errno tells).
bool TryLock(int descriptor, short type, off_t offset) {
  struct flock range = OneByte(type, offset);
  return fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

// True when another open file description holds any lock on the byte.
bool OthersHold(int descriptor, off_t offset) {
  struct flock range = OneByte(F_WRLCK, offset);
  if (fcntl(descriptor, F_OFD_GETLK, &range) != 0) return true;
  return range.l_type != F_UNLCK;
}

bool IsLockError(int error) { return error == EAGAIN || error == EACCES; }

// What a handle's access and share mode ask of the sharing locks.
struct Sharing {
  bool writes;
  bool reads;
  bool sharesWriting;

  bool Locks() const { return writes || !sharesWriting; }
  bool Exclusive() const { return writes && !sharesWriting; }
  // Read mode is needed for a shared lock.
  int OpenMode() const {
    if (writes && (reads || sharesWriting)) return O_RDWR;
    return writes ? O_WRONLY : O_RDONLY;
  }
};

DWORD LockFailure() { return IsLockError(errno) ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno); }

// Takes the locks of `sharing` on a fresh descriptor; ERROR_SHARING_VIOLATION when another
// handle excludes it. A flag byte is locked before the other flag is looked at, so of two
// openers that exclude each other at least one sees the other.
DWORD TakeSharing(int descriptor, const Sharing& sharing) {
  if (!TryLock(descriptor, sharing.Exclusive() ? F_WRLCK : F_RDLCK, kSharingByte)) return LockFailure();
  if (sharing.Exclusive()) return ERROR_SUCCESS;
  const off_t ownFlag = sharing.writes ? kSharedWriterFlag : kWriteDenierFlag;
  const off_t otherFlag = sharing.writes ? kWriteDenierFlag : kSharedWriterFlag;
  if (!TryLock(descriptor, F_RDLCK, ownFlag)) return LockFailure();
  return OthersHold(descriptor, otherFlag) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

// True when the path still names the inode the descriptor locked, and that inode is linked.
bool StillNamesLockedInode(int descriptor, const std::string& posixPath, struct stat& status) {
  struct stat named;
  return fstat(descriptor, &status) == 0 && status.st_nlink > 0 && stat(posixPath.c_str(), &named) == 0 &&
         named.st_dev == status.st_dev && named.st_ino == status.st_ino;
}

struct Opened {
  int descriptor;
  bool created;
};

// Opens by disposition; `created` tells a file this call made. -1 with errno on failure.
Opened OpenByDisposition(const std::string& posixPath, DWORD disposition, int flags, mode_t mode) {
  if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
    return {open(posixPath.c_str(), flags), false};
  int created = open(posixPath.c_str(), flags | O_CREAT | O_EXCL, mode);
  if (created >= 0 || errno != EEXIST || disposition == CREATE_NEW) return {created, created >= 0};
  // It exists: open it as it is. Should it vanish in between, create it after all.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int existing = open(posixPath.c_str(), flags);
    if (existing >= 0 || errno != ENOENT) return {existing, false};
    created = open(posixPath.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (created >= 0 || errno != EEXIST) return {created, created >= 0};
  }
  errno = EAGAIN;
  return {-1, false};
}

bool Truncates(DWORD disposition) { return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING; }

bool ValidOpen(DWORD access, DWORD disposition, DWORD attributes, HANDLE templateFile) {
  constexpr DWORD kKnownAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                     FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_SEQUENTIAL_SCAN;
  return (access & ~(GENERIC_READ | GENERIC_WRITE)) == 0 && access != 0 && disposition >= CREATE_NEW &&
         disposition <= TRUNCATE_EXISTING && (attributes & ~kKnownAttributes) == 0 && templateFile == nullptr &&
         (!Truncates(disposition) || (access & GENERIC_WRITE) != 0);
}

void Advise(int descriptor, DWORD attributes) {
  if ((attributes & FILE_FLAG_SEQUENTIAL_SCAN) != 0) posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  if ((attributes & FILE_FLAG_RANDOM_ACCESS) != 0) posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
}

// One open attempt: ERROR_SUCCESS with the descriptor, or the error; `retry` when the locked
// inode is no longer the one the path names.
DWORD OpenOnce(const std::string& posixPath, DWORD disposition, DWORD attributes, const Sharing& sharing,
               int& descriptor, bool& existed, bool& retry) {
  int flags = sharing.OpenMode() | O_CLOEXEC | ((attributes & FILE_FLAG_WRITE_THROUGH) != 0 ? O_DSYNC : 0);
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;  // less the umask
  Opened opened = OpenByDisposition(posixPath, disposition, flags, mode);
  if (opened.descriptor < 0) return Win32ErrorFromErrno(errno, posixPath.c_str());
  descriptor = opened.descriptor;
  existed = !opened.created;
  struct stat status;
  DWORD error = ERROR_SUCCESS;
  if (sharing.Locks()) {
    error = TakeSharing(descriptor, sharing);
    if (error == ERROR_SUCCESS && !StillNamesLockedInode(descriptor, posixPath, status)) retry = true;
  } else if (fstat(descriptor, &status) != 0) {
    error = Win32ErrorFromErrno(errno);
  }
  if (error == ERROR_SUCCESS && !retry && S_ISDIR(status.st_mode)) error = ERROR_ACCESS_DENIED;
  if (error == ERROR_SUCCESS && !retry && existed && Truncates(disposition) && status.st_size > 0 &&
      ftruncate(descriptor, 0) != 0)
    error = Win32ErrorFromErrno(errno);
  if (error != ERROR_SUCCESS || retry) close(descriptor);
  return error;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES /*security*/, DWORD disposition,
                   DWORD attributes, HANDLE templateFile) {
  if (path == nullptr || path[0] == '\0' || !ValidOpen(access, disposition, attributes, templateFile)) {
    SetLastError(path != nullptr && path[0] == '\0' ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string posixPath = PosixPath(path);
  const Sharing sharing{(access & GENERIC_WRITE) != 0, (access & GENERIC_READ) != 0,
                        (shareMode & FILE_SHARE_WRITE) != 0};
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int descriptor = -1;
    bool existed = false;
    bool retry = false;
    DWORD error = OpenOnce(posixPath, disposition, attributes, sharing, descriptor, existed, retry);
    if (retry) continue;
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    Advise(descriptor, attributes);
    HANDLE handle = RegisterKernelObject(new FileObject(descriptor));
    bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

namespace {

// The common part of ReadFile and WriteFile: checks the arguments, then calls `step` (read or
// write) until `size` bytes are moved, the step reports the end of the file (0 bytes), or it
// fails; an interrupted step is retried. `*moved` counts the bytes moved, even on failure.
template <class Bytes, class Step>
BOOL Transfer(HANDLE file, Bytes* buffer, DWORD size, LPDWORD moved, LPOVERLAPPED overlapped, Step step) {
  if (moved != nullptr) *moved = 0;
  int descriptor = FileDescriptor(file);
  if (descriptor < 0) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && size > 0) || moved == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  while (*moved < size) {
    ssize_t done = step(descriptor, buffer + *moved, size - *moved);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (done == 0) break;
    *moved += static_cast<DWORD>(done);
  }
  return TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  return Transfer(file, static_cast<char*>(buffer), size, read, overlapped,
                  [](int descriptor, char* bytes, DWORD count) { return ::read(descriptor, bytes, count); });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  return Transfer(file, static_cast<const char*>(buffer), size, written, overlapped,
                  [](int descriptor, const char* bytes, DWORD count) { return ::write(descriptor, bytes, count); });
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  int descriptor = FileDescriptor(file);
  if (descriptor < 0) return INVALID_SET_FILE_POINTER;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the distance is a signed 32-bit value; with one, a signed 64-bit value.
  std::int64_t offset = distanceHigh == nullptr
                            ? distance
                            : static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                                        static_cast<std::uint32_t>(distance));
  off_t position = lseek(descriptor, offset, kWhence[method]);
  if (position < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
  int descriptor = FileDescriptor(file);
  if (descriptor < 0) return FALSE;
  // A file that already ends there is left alone: cutting it at its own size changes nothing
  // but still costs a metadata update on some file systems.
  off_t position = lseek(descriptor, 0, SEEK_CUR);
  struct stat status;
  if (position < 0 || fstat(descriptor, &status) != 0 ||
      (status.st_size != position && ftruncate(descriptor, position) != 0)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  int descriptor = FileDescriptor(file);
  if (descriptor < 0) return INVALID_FILE_SIZE;
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
  int descriptor = FileDescriptor(file);
  if (descriptor < 0) return FALSE;
  if (fsync(descriptor) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

namespace {

// One attempt to delete: ERROR_SUCCESS, an error, or `retry` when the path changed inode
// between the open and the lock.
DWORD DeleteOnce(const std::string& posixPath, bool& retry) {
  int descriptor = open(posixPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return Win32ErrorFromErrno(errno, posixPath.c_str());
  DWORD error = TakeSharing(descriptor, Sharing{true, false, false});
  struct stat status;
  if (error == ERROR_SUCCESS && !StillNamesLockedInode(descriptor, posixPath, status)) retry = true;
  if (error == ERROR_SUCCESS && !retry && unlink(posixPath.c_str()) != 0)
    error = Win32ErrorFromErrno(errno, posixPath.c_str());
  close(descriptor);
  return error;
}

}  // namespace

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string posixPath = PosixPath(path);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool retry = false;
    DWORD error = DeleteOnce(posixPath, retry);
    if (retry) continue;
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return FALSE;
}
