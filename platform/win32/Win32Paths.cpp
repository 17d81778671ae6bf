/*
 * Works on the path text alone, without asking the file system, so "." and ".." stay as they are.
 */
#include "platform/win32/Win32Paths.h"

#include <algorithm>

std::string PosixPath(const char* path) {
  std::string posix = path == nullptr ? std::string() : std::string(path);
  std::replace(posix.begin(), posix.end(), '\\', '/');
  return posix;
}

std::string PosixParentFolder(const std::string& posixPath) {
  std::string::size_type end = posixPath.find_last_not_of('/');
  if (end == std::string::npos) return posixPath.empty() ? "." : "/";
  std::string::size_type slash = posixPath.rfind('/', end);
  if (slash == std::string::npos) return ".";
  // Skips a whole run of slashes: "a//b" gives "a", while "//b" leaves nothing before them and
  // gives the root.
  std::string::size_type folderEnd = posixPath.find_last_not_of('/', slash);
  return folderEnd == std::string::npos ? "/" : posixPath.substr(0, folderEnd + 1);
}
