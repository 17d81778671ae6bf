#pragma once
// What every backend of the engine does alike around its records, whatever holds them: the
// sizes a record may have, where a position stands after a record was read or written, and
// the image Stat writes. Both backends use these.
//
// Thread-safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/btrieve/BtrvBuffer.h"
#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvPosition.h"

class BtrvRecordRules {
 public:
  // 22 when `size` is under the record length, 28 when over it (fixed-length files) or over
  // 65535 bytes (variable-length files), else 0.
  static int CheckRecordSize(std::size_t size, unsigned recordLength, unsigned fileFlags);
  // Puts `position` on record `id`: on `key` (its native value then also goes to `keyOut`,
  // which must hold the key's length), or on no key when `key` is null.
  static void PositionOn(BtrvPosition& position, const BtrvKey* key, std::int64_t id, const unsigned char* record,
                         std::size_t size, BtrvBuffer keyOut);
  // Stat's image: the 16-byte header, then the blocks of `keys` in key-number order. 22 when
  // `out` is too short; `written` tells the length.
  static int WriteStat(BtrvBuffer out, unsigned recordLength, unsigned pageSize, unsigned fileFlags,
                       std::int64_t recordCount, const std::vector<const BtrvKey*>& keys, std::size_t& written);
};
