#pragma once
// The 16-byte file header at the start of a Create data buffer, as callers lay it out:
// little-endian, packed. Read it with std::memcpy from the buffer.
// Thread-safety: a value.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/btrieve/btrcall.h"

#pragma pack(push, 1)
struct BtrvCreateHeader {
  std::uint16_t recordLength;
  std::uint16_t pageSize;
  std::uint16_t keyCount;
  std::uint8_t unused6[4];
  std::uint16_t fileFlags;
  std::uint8_t unused12[4];
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little, "the header is read in place as little-endian");
static_assert(sizeof(BtrvCreateHeader) == BTRV_STAT_HEADER_SIZE);
static_assert(offsetof(BtrvCreateHeader, recordLength) == 0);
static_assert(offsetof(BtrvCreateHeader, pageSize) == 2);
static_assert(offsetof(BtrvCreateHeader, keyCount) == 4);
static_assert(offsetof(BtrvCreateHeader, fileFlags) == 10);
