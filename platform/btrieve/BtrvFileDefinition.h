#pragma once
// The file definition a data file is created with: the 16-byte header (record length,
// page size, number of keys, file flags) followed by the key blocks.
//
// Invariants after a successful Parse: page size a multiple of 512 from 512 to 16384; record
// length from 4 to page size - 8; at most 119 keys with distinct numbers 0 to 118 whose
// segments fit the segment room of the page size.
// Thread-safety: a value.

#include <cstddef>
#include <vector>

#include "platform/btrieve/BtrvKey.h"

class BtrvFileDefinition {
 public:
  // Reads a Create data buffer of `length` bytes. Returns a status.
  static int Parse(const unsigned char* data, std::size_t length, BtrvFileDefinition& definition);
  // Key segments a file of `pageSize` may hold: 512: 8, 1024: 23, 1536: 24, 2048 to 3584: 54,
  // 4096 and above: 119.
  static unsigned SegmentRoom(unsigned pageSize);
  static bool IsValidPageSize(unsigned pageSize);

  unsigned recordLength = 0;
  unsigned pageSize = 0;
  unsigned fileFlags = 0;
  std::vector<BtrvKey> keys;
};
