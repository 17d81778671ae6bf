/*
 * Compares equally long texts byte by byte through FoldCase, giving up at the first folded
 * difference.
 */
#include "foundation/CaseFolding.h"

bool EqualsNoCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept {
  if (aLength != bLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
