#pragma once
// The one case folding of the system. Every comparison of texts without regard to case goes
// through this table, so names, keys, INI sections and dictionary lookups all agree.
//
// a to z fold to A to Z; 0xE0 to 0xFD fold to the byte 0x20 lower (a-grave to A-grave,
// e-acute to E-acute), except 0xE1, which folds to 0xC0, and 0xF0 and 0xF7, which stay;
// every other byte, 0xFE and 0xFF included, is unchanged. The bytes are Windows-1252.
//
// Thread-safety: pure functions over a constant table.

#include <array>
#include <cstddef>
#include <string_view>

namespace casefolding_detail {
constexpr std::array<unsigned char, 256> BuildTable() {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int folded = byte;
    if (byte >= 'a' && byte <= 'z') {
      folded = byte - 0x20;
    } else if (byte == 0xE1) {
      folded = 0xC0;
    } else if (byte >= 0xE0 && byte <= 0xFD && byte != 0xF0 && byte != 0xF7) {
      folded = byte - 0x20;
    }
    table[static_cast<std::size_t>(byte)] = static_cast<unsigned char>(folded);
  }
  return table;
}
}  // namespace casefolding_detail

// Internal linkage in every unit: an inline variable would be a process-unique symbol, which
// keeps the modules that define it from being unloaded.
static constexpr std::array<unsigned char, 256> kCaseFoldTable = casefolding_detail::BuildTable();

static constexpr unsigned char FoldCase(unsigned char byte) noexcept { return kCaseFoldTable[byte]; }

// True when both texts have the same length and equal folded bytes.
bool EqualsNoCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept;

// A hash of the folded bytes: texts that are equal without regard to case hash alike.
std::size_t HashNoCase(std::string_view text) noexcept;

// Hash and equality of unordered containers keyed by texts without regard to case.
struct NoCaseHash {
  std::size_t operator()(std::string_view text) const noexcept { return HashNoCase(text); }
};
struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return EqualsNoCase(a.data(), a.size(), b.data(), b.size());
  }
};
