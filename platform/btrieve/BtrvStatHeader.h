#pragma once
// The 16-byte file header at the start of what Stat returns: little-endian, packed. Filled as
// a value and copied into the caller's buffer with std::memcpy.
// Thread-safety: a value.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/btrieve/btrcall.h"

#pragma pack(push, 1)
struct BtrvStatHeader {
  std::uint16_t recordLength = 0;
  std::uint16_t pageSize = 0;
  std::uint8_t keyCount = 0;
  std::uint8_t fileVersion = 0;
  std::uint32_t recordCount = 0;
  std::uint16_t fileFlags = 0;
  std::uint8_t unused12[4] = {};
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little, "the header is written in place as little-endian");
static_assert(sizeof(BtrvStatHeader) == BTRV_STAT_HEADER_SIZE);
static_assert(offsetof(BtrvStatHeader, pageSize) == 2);
static_assert(offsetof(BtrvStatHeader, keyCount) == 4);
static_assert(offsetof(BtrvStatHeader, fileVersion) == 5);
static_assert(offsetof(BtrvStatHeader, recordCount) == 6);
static_assert(offsetof(BtrvStatHeader, fileFlags) == 10);
