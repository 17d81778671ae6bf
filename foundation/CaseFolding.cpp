#include "foundation/CaseFolding.h"

bool EqualsNoCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept {
  if (aLength != bLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// FNV-1a over the folded bytes.
std::size_t HashNoCase(std::string_view text) noexcept {
  std::size_t hash = 14695981039346656037u;
  for (const char c : text) hash = (hash ^ FoldCase(static_cast<unsigned char>(c))) * 1099511628211u;
  return hash;
}
