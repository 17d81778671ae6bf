/*
 * Takes the folder from the environment or the built-in default, completes its separator and, on
 * request, checks that it is a directory.
 */
#include "platform/utils/CommonTablesPath.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Paths.h"

namespace {
constexpr const char* kDefaultFolder = "/var/lib/vormak/common/";
}

bool GetCommonTablesPath(CString& path, bool mustExist) {
  const char* configured = std::getenv("VORMAK_COMMON_TABLES");
  path = configured != nullptr && configured[0] != '\0' ? configured : kDefaultFolder;
  // The index cannot be -1: an empty variable has already given way to the default folder.
  const char last = static_cast<const char*>(path)[path.GetLength() - 1];
  if (last != '/' && last != '\\') path += '/';
  if (!mustExist) return true;
  struct stat status;
  return SystemCalls::Stat(PosixPath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
