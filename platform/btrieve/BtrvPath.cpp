#include "platform/btrieve/BtrvPath.h"

#include <cstring>

#include "platform/win32/Win32Paths.h"

std::string BtrvPath::FromKeyBuffer(const void* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return {};
  const char* text = static_cast<const char*>(buffer);
  const void* end = std::memchr(text, 0, capacity);
  const std::string bounded(text, end ? static_cast<const char*>(end) - text : capacity);
  return PosixPath(bounded.c_str());
}
