#include "platform/win32/Win32Errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Paths.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() noexcept { return lastError; }

void SetLastError(DWORD error) noexcept { lastError = error; }

namespace {

bool FolderExists(const char* posixPath) {
  // A stat that fails for whatever reason, a denied search included, counts as a missing folder.
  struct stat status;
  return SystemCalls::Stat(PosixParentFolder(posixPath).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DWORD Win32ErrorFromErrno(int error, const char* posixPath) noexcept {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
      return posixPath != nullptr && !FolderExists(posixPath) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO:
    case ELOOP: return ERROR_ACCESS_DENIED;  // not a regular file: a folder, a device, a link
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return ERROR_LOCK_VIOLATION;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EIO: return ERROR_READ_FAULT;
    default: return ERROR_WRITE_FAULT;
  }
}

void SetLastErrorFromErrno(int error, const char* posixPath) noexcept {
  SetLastError(Win32ErrorFromErrno(error, posixPath));
}
