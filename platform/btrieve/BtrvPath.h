#pragma once
// Data-file paths as callers hand them to BTRCALL: a NUL-terminated text in a key buffer of
// bounded size. Thread-safety: pure functions.

#include <cstddef>
#include <string>

class BtrvPath {
 public:
  // The POSIX path (see PosixPath) of the text in the first `capacity` bytes of `buffer`, up to
  // its first NUL. Never reads beyond `capacity` bytes.
  static std::string FromKeyBuffer(const void* buffer, std::size_t capacity);
};
