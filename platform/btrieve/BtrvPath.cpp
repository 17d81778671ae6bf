#include "platform/btrieve/BtrvPath.h"

#include <cstring>

std::string BtrvPath::FromKeyBuffer(const void* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return {};
  const char* text = static_cast<const char*>(buffer);
  const void* end = std::memchr(text, 0, capacity);
  std::string path(text, end ? static_cast<const char*>(end) - text : capacity);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string BtrvPath::Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
