/*
 * Turns a bounded key buffer into a POSIX path, finding the NUL before the text is read as a
 * string.
 */
#include "platform/btrieve/BtrvPath.h"

#include <cstring>

#include "platform/win32/Win32Paths.h"

bool BtrvPath::FromKeyBuffer(const void* buffer, std::size_t capacity, std::string& path) {
  path.clear();
  if (!buffer || capacity == 0) return false;
  const char* text = static_cast<const char*>(buffer);
  const void* end = std::memchr(text, 0, capacity);
  if (!end || end == text) return false;
  path = PosixPath(text);
  return true;
}
