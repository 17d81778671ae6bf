#pragma once
// MiniString: a fixed 256-byte name field, the key of the registry of shared objects.
//
// Holds at most 255 bytes and a terminating zero; a longer name is cut to its first 255
// bytes. Names compare without regard to case, byte by byte on folded values (CaseFolding.h)
// up to the first zero byte, as a case-insensitive comparison of zero-terminated strings.
// A plain value with no pointer inside, so it means the same in every module.
//
// Thread-safety: a value; no shared state.

#include <cstring>

#include "foundation/CaseFolding.h"

class MiniString {
 public:
  static constexpr unsigned int kCapacity = 256;

  MiniString() noexcept { text_[0] = '\0'; }
  explicit MiniString(const char* name) noexcept {
    std::size_t length = name == nullptr ? 0 : strnlen(name, kCapacity - 1);
    if (length > 0) std::memcpy(text_, name, length);
    text_[length] = '\0';
  }

  const char* Text() const noexcept { return text_; }
  unsigned int Length() const noexcept { return static_cast<unsigned int>(strnlen(text_, kCapacity)); }

 private:
  char text_[kCapacity];
};

// The order of MiniString keys: folded unsigned bytes up to the first zero byte.
inline int CompareKeys(const MiniString& a, const MiniString& b) noexcept {
  const auto* left = reinterpret_cast<const unsigned char*>(a.Text());
  const auto* right = reinterpret_cast<const unsigned char*>(b.Text());
  while (*left != 0 && FoldCase(*left) == FoldCase(*right)) ++left, ++right;
  return static_cast<int>(FoldCase(*left)) - static_cast<int>(FoldCase(*right));
}
