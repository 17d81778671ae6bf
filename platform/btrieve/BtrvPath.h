#pragma once
// Data-file paths as callers hand them to BTRCALL: a NUL-terminated text in a key buffer of
// bounded size. Thread-safety: pure functions.

#include <cstddef>
#include <string>

class BtrvPath {
 public:
  // The POSIX path (see PosixPath) of the text in the first `capacity` bytes of `buffer`, up to
  // its first NUL. False, with no path, when the text is empty or no NUL ends it within the
  // buffer: the path does not fit, and cutting it would name another file. Never reads beyond
  // `capacity` bytes.
  static bool FromKeyBuffer(const void* buffer, std::size_t capacity, std::string& path);
};
