#pragma once
// The byte layouts of the buffers BTRCALL reads and writes (btrcall.h), for C++ callers and
// for the engine itself: the 16-byte file header that starts the data buffer of Create and the
// answer of Stat, the 16-byte key block (one per key segment: Create, Create Index, Stat), and
// the little-endian loads and stores of a field read or written in place.
//
// Every field is little-endian. The structures are packed and laid out natively, so on the
// little-endian machines the engine runs on (checked below) a structure holds a buffer's
// bytes as they stand. Copy between the two with std::memcpy: a buffer need not be aligned for
// a cast.
//
// Thread-safety: values and pure functions.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/btrieve/btrcall.h"

static_assert(std::endian::native == std::endian::little,
              "the structures below are the buffers' bytes as they stand");

// ---- Little-endian fields at any address ----

inline std::uint16_t BtrvLoadU16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t BtrvLoadU32(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
inline void BtrvStoreU16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}
inline void BtrvStoreU32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// ---- The structures ----

#pragma pack(push, 1)

// One key specification block: one segment of a key, the key's blocks in a row, each but the
// last with BTRV_KEY_SEGMENTED.
struct BTI_INDEX {
  std::uint16_t position;           // first byte of the segment in the record, from 1
  std::uint16_t length;             // bytes
  std::uint16_t flags;              // BTRV_KEY_* flags
  std::uint32_t uniqueValues;       // 0 when written; the count of unique values after Stat
  std::uint8_t extendedType;        // BTRV_TYPE_* (read with BTRV_KEY_EXTENDED_TYPE)
  std::uint8_t nullValue;           // the null byte (BTRV_KEY_NULL, BTRV_KEY_MANUAL_NULL)
  std::uint16_t reserved;           // 0
  std::uint8_t keyNumber;           // the key's number (BTRV_FILE_KEY_NUMBERS_GIVEN, Create Index, Stat)
  std::uint8_t alternateCollation;  // 0
};

// The file header of a Create data buffer, followed by the key blocks of each key in turn.
struct BtrvCreateHeader {
  std::uint16_t recordLength;
  std::uint16_t pageSize;
  std::uint16_t keyCount;
  std::uint8_t unused6[4];
  std::uint16_t fileFlags;  // BTRV_FILE_* flags
  std::uint8_t unused12[4];
};

// The file header of a Stat answer, followed by the key blocks of each key in turn.
struct BtrvStatHeader {
  std::uint16_t recordLength = 0;
  std::uint16_t pageSize = 0;
  std::uint8_t keyCount = 0;
  std::uint8_t fileVersion = 0;
  std::uint32_t recordCount = 0;
  std::uint16_t fileFlags = 0;  // BTRV_FILE_* flags
  std::uint8_t unused12[4] = {};
};

#pragma pack(pop)

static_assert(sizeof(BTI_INDEX) == BTRV_KEY_BLOCK_SIZE);
static_assert(offsetof(BTI_INDEX, length) == 2);
static_assert(offsetof(BTI_INDEX, flags) == 4);
static_assert(offsetof(BTI_INDEX, uniqueValues) == 6);
static_assert(offsetof(BTI_INDEX, extendedType) == 10);
static_assert(offsetof(BTI_INDEX, nullValue) == 11);
static_assert(offsetof(BTI_INDEX, keyNumber) == 14);
static_assert(offsetof(BTI_INDEX, alternateCollation) == 15);

static_assert(sizeof(BtrvCreateHeader) == BTRV_STAT_HEADER_SIZE);
static_assert(offsetof(BtrvCreateHeader, pageSize) == 2);
static_assert(offsetof(BtrvCreateHeader, keyCount) == 4);
static_assert(offsetof(BtrvCreateHeader, fileFlags) == 10);

static_assert(sizeof(BtrvStatHeader) == BTRV_STAT_HEADER_SIZE);
static_assert(offsetof(BtrvStatHeader, pageSize) == 2);
static_assert(offsetof(BtrvStatHeader, keyCount) == 4);
static_assert(offsetof(BtrvStatHeader, fileVersion) == 5);
static_assert(offsetof(BtrvStatHeader, recordCount) == 6);
static_assert(offsetof(BtrvStatHeader, fileFlags) == 10);
