#pragma once
// Data-file paths as callers give them: both '\' and '/' separate components; the operating
// system receives '/'. Thread-safety: pure functions.

#include <cstddef>
#include <string>

class BtrvPath {
 public:
  // The path in the first `capacity` bytes of `buffer`, up to its first NUL, with every '\'
  // turned into '/'. Never reads beyond `capacity` bytes.
  static std::string FromKeyBuffer(const void* buffer, std::size_t capacity);
  // The folder part of `path` ("." when it has none).
  static std::string Folder(const std::string& path);
};
