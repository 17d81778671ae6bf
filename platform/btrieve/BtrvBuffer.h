#pragma once
// A caller's buffer: `capacity` bytes at `bytes` (null when capacity is 0).
// Thread-safety: a value.

#include <cstddef>

struct BtrvBuffer {
  unsigned char* bytes = nullptr;
  std::size_t capacity = 0;
};
