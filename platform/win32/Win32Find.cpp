#include "platform/win32/Win32Find.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Paths.h"

namespace {

// Carries no state; being a type of its own lets FindKernelObjectAs refuse live handles of other
// kinds.
class FindObject : public KernelObject {};

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

FILETIME FileTimeOf(const struct timespec& time) {
  // A time before 1970 has a negative tv_sec, which wraps in unsigned arithmetic yet still gives
  // the right sum: -1 second yields kUnixEpochTicks - 10000000.
  std::uint64_t ticks = kUnixEpochTicks + static_cast<std::uint64_t>(time.tv_sec) * 10000000ULL +
                        static_cast<std::uint64_t>(time.tv_nsec) / 100;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string LastComponent(const std::string& posixPath) {
  // Trailing slashes are skipped first: for "/a/b/" end is 3 and slash is 2, giving "b". A path of
  // slashes alone, or an empty one, comes back whole.
  std::string::size_type end = posixPath.find_last_not_of('/');
  if (end == std::string::npos) return posixPath;
  std::string::size_type slash = posixPath.rfind('/', end);
  return posixPath.substr(slash == std::string::npos ? 0 : slash + 1,
                          end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

DWORD AttributesOf(const struct stat& status, const std::string& name) {
  DWORD attributes = 0;
  if (S_ISDIR(status.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((status.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data) {
  if (path == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string posixPath = PosixPath(path);
  const std::string name = LastComponent(posixPath);
  // The length limit keeps the name and its terminating zero within cFileName, which the memcpy
  // below relies on.
  if (name.find_first_of("*?") != std::string::npos || name.size() >= MAX_PATH) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  struct stat status;
  if (posixPath.empty() || SystemCalls::Stat(posixPath.c_str(), &status) != 0) {
    SetLastErrorFromErrno(posixPath.empty() ? ENOENT : errno, posixPath.c_str());
    return INVALID_HANDLE_VALUE;
  }
  *data = {};
  data->dwFileAttributes = AttributesOf(status, name);
  data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime = FileTimeOf(status.st_mtim);
  data->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(status.st_size) >> 32);
  data->nFileSizeLow = static_cast<DWORD>(status.st_size);
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  return RegisterKernelObject(new FindObject);
}

BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA /*data*/) {
  SetLastError(FindKernelObjectAs<FindObject>(search) == nullptr ? ERROR_INVALID_HANDLE : ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL FindClose(HANDLE search) {
  // The type check comes first because CloseHandle destroys any registered object, whatever its
  // kind.
  if (FindKernelObjectAs<FindObject>(search) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(search);
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
  if (longPath == nullptr || (shortPath == nullptr && size > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string posixPath = PosixPath(longPath);
  struct stat status;
  if (SystemCalls::Stat(posixPath.c_str(), &status) != 0) {
    SetLastErrorFromErrno(errno, posixPath.c_str());
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(longPath));
  // The size asked for counts the terminating zero, the length returned on success does not: "abc"
  // with size 3 returns 4, with size 4 it returns 3.
  if (length + 1 > size) return length + 1;
  std::memmove(shortPath, longPath, length + 1);
  return length;
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (path == nullptr || path[0] == '\0' || (buffer == nullptr && size > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full = path;
  if (path[0] != '/' && path[0] != '\\') {
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
    const std::string base = folder;
    std::free(folder);
    full = base + (base.back() == '/' ? "" : "/") + full;
  }
  const auto length = static_cast<DWORD>(full.size());
  if (length + 1 > size) return length + 1;
  std::memcpy(buffer, full.c_str(), length + 1);
  if (filePart != nullptr) {
    const std::size_t last = full.find_last_of("/\\");
    *filePart = last + 1 == full.size() ? nullptr : buffer + (last + 1);
  }
  return length;
}
