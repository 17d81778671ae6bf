#include "platform/win32/Win32Files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/win32/FullTransfer.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Paths.h"

namespace {

// Every handle that writes or denies writing holds the lock byte (LockByte.h): exclusively
// when it writes and denies writing (the lock file's open, DeleteFileA), shared otherwise, so
// that one atomic lock call settles every case but one. In the case left, a writer that shares
// writing against a reader that denies it, both hold the lock byte shared; each of them then
// also holds its own flag byte before it looks for the other's.
constexpr off_t kSharedWriterFlag = kLockByte + 1;
constexpr off_t kWriteDenierFlag = kLockByte + 2;

class FileObject : public KernelObject {
 public:
  explicit FileObject(int descriptor) : descriptor_(descriptor) {}
  ~FileObject() override { SystemCalls::Close(descriptor_); }  // drops the handle's locks with it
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

DWORD LockFailure() { return IsLockRefusal(errno) ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno); }

// Takes the locks of `sharing` on a fresh descriptor of posixPath; ERROR_SHARING_VIOLATION
// when another handle excludes it, `replaced` when the path names another inode by then. A
// flag byte is locked before the other flag is looked at, so of two openers that exclude each
// other at least one sees the other.
DWORD TakeSharing(int descriptor, const std::string& posixPath, const Sharing& sharing, struct stat& status,
                  bool& replaced) {
  switch (LockByteOfPath(descriptor, posixPath.c_str(), sharing.Exclusive() ? F_WRLCK : F_RDLCK, status)) {
    case PathLock::kHeld: break;
    case PathLock::kRefused: return ERROR_SHARING_VIOLATION;
    case PathLock::kReplaced: replaced = true; return ERROR_SUCCESS;
    case PathLock::kFailed: return Win32ErrorFromErrno(errno);
  }
  if (sharing.Exclusive()) return ERROR_SUCCESS;
  const off_t ownFlag = sharing.writes ? kSharedWriterFlag : kWriteDenierFlag;
  const off_t otherFlag = sharing.writes ? kWriteDenierFlag : kSharedWriterFlag;
  if (!TryLockByte(descriptor, F_RDLCK, ownFlag)) return LockFailure();
  return OthersHoldByte(descriptor, otherFlag) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

struct Opened {
  int descriptor;
  bool created;
};

// Opens by disposition; `created` tells a file this call made. -1 with errno on failure
// (EISDIR, ENXIO, ELOOP: not a regular file).
Opened OpenByDisposition(const std::string& posixPath, DWORD disposition, int flags, mode_t mode,
                         struct stat& status) {
  const char* path = posixPath.c_str();
  if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
    return {OpenRegularFile(path, flags, 0, status), false};
  int created = OpenRegularFile(path, flags | O_CREAT | O_EXCL, mode, status);
  if (created >= 0 || errno != EEXIST || disposition == CREATE_NEW) return {created, created >= 0};
  // It exists: open it as it is. Should it vanish in between, create it after all.
  for (int attempt = 0; attempt < kLockByteAttempts; ++attempt) {
    int existing = OpenRegularFile(path, flags, 0, status);
    if (existing >= 0 || errno != ENOENT) return {existing, false};
    created = OpenRegularFile(path, flags | O_CREAT | O_EXCL, mode, status);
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
  if ((attributes & FILE_FLAG_SEQUENTIAL_SCAN) != 0)
    SystemCalls::PosixFadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  if ((attributes & FILE_FLAG_RANDOM_ACCESS) != 0) SystemCalls::PosixFadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
}

// One open attempt: ERROR_SUCCESS with the descriptor, or the error; `retry` when the locked
// inode is no longer the one the path names.
DWORD OpenOnce(const std::string& posixPath, DWORD disposition, DWORD attributes, const Sharing& sharing,
               int& descriptor, bool& existed, bool& retry) {
  // Never through a final symbolic link: anyone who may write in a shared folder could point
  // one at another user's file, which a truncating open would then overwrite.
  int flags = sharing.OpenMode() | O_NOFOLLOW | ((attributes & FILE_FLAG_WRITE_THROUGH) != 0 ? O_DSYNC : 0);
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;  // less the umask
  struct stat status;
  Opened opened = OpenByDisposition(posixPath, disposition, flags, mode, status);
  if (opened.descriptor < 0) return Win32ErrorFromErrno(errno, posixPath.c_str());
  descriptor = opened.descriptor;
  existed = !opened.created;
  DWORD error = sharing.Locks() ? TakeSharing(descriptor, posixPath, sharing, status, retry) : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS && !retry && existed && Truncates(disposition) && status.st_size > 0 &&
      SystemCalls::Ftruncate(descriptor, 0) != 0)
    error = Win32ErrorFromErrno(errno);
  if (error != ERROR_SUCCESS || retry) SystemCalls::Close(descriptor);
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
  for (int attempt = 0; attempt < kLockByteAttempts; ++attempt) {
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

// The common part of ReadFile and WriteFile: checks the arguments, then moves the whole
// buffer with `whole` (ReadFully or WriteFully). `*moved` counts the bytes moved, also on
// failure.
template <class Bytes>
BOOL Transfer(HANDLE file, Bytes* buffer, DWORD size, LPDWORD moved, LPOVERLAPPED overlapped,
              bool (*whole)(int, Bytes*, std::size_t, std::size_t&) noexcept) {
  if (moved != nullptr) *moved = 0;
  const int descriptor = FileDescriptor(file);
  if (descriptor < 0) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && size > 0) || moved == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::size_t done = 0;
  const bool moves = whole(descriptor, buffer, size, done);
  *moved = static_cast<DWORD>(done);
  if (!moves) SetLastErrorFromErrno(errno);
  return moves ? TRUE : FALSE;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  return Transfer<void>(file, buffer, size, read, overlapped, &ReadFully);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  return Transfer<const void>(file, buffer, size, written, overlapped, &WriteFully);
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
                            : static_cast<std::int64_t>(
                                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                  static_cast<std::uint32_t>(distance));
  off_t position = SystemCalls::Lseek(descriptor, offset, kWhence[method]);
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
  off_t position = SystemCalls::Lseek(descriptor, 0, SEEK_CUR);
  struct stat status;
  if (position < 0 || SystemCalls::Fstat(descriptor, &status) != 0 ||
      (status.st_size != position && SystemCalls::Ftruncate(descriptor, position) != 0)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  int descriptor = FileDescriptor(file);
  if (descriptor < 0) return INVALID_FILE_SIZE;
  struct stat status;
  if (SystemCalls::Fstat(descriptor, &status) != 0) {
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
  if (SystemCalls::Fsync(descriptor) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

namespace {

// One attempt to delete: ERROR_SUCCESS, an error, or `retry` when the path changed inode
// between the open and the lock.
DWORD DeleteOnce(const std::string& posixPath, bool& retry) {
  struct stat status;
  int descriptor = OpenRegularFile(posixPath.c_str(), O_WRONLY | O_NOFOLLOW, 0, status);
  if (descriptor < 0) return Win32ErrorFromErrno(errno, posixPath.c_str());
  DWORD error = TakeSharing(descriptor, posixPath, Sharing{true, false, false}, status, retry);
  if (error == ERROR_SUCCESS && !retry && SystemCalls::Unlink(posixPath.c_str()) != 0)
    error = Win32ErrorFromErrno(errno, posixPath.c_str());
  SystemCalls::Close(descriptor);
  return error;
}

}  // namespace

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string posixPath = PosixPath(path);
  for (int attempt = 0; attempt < kLockByteAttempts; ++attempt) {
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
