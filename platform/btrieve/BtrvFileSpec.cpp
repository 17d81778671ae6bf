/*
 * Reads a file description from raw bytes, decoding little-endian header fields at fixed offsets
 * where BtrvFileDefinition copies a struct. The checks and their order mirror that class, so a
 * rule changed in one alone makes the two disagree.
 */
#include "platform/btrieve/BtrvFileSpec.h"

#include "platform/btrieve/btrcall.h"

namespace {

constexpr unsigned kMinRecordLength = 4;
constexpr unsigned kPageOverhead = 8;

unsigned ReadU16(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

bool HasKeyNumber(const std::vector<BtrvKey>& keys, int number) {
  for (const BtrvKey& key : keys) {
    if (key.Number() == number) return true;
  }
  return false;
}

}  // namespace

unsigned BtrvFileSpec::SegmentRoom(unsigned pageSize) {
  if (pageSize < 1024) return 8;
  if (pageSize < 1536) return 23;
  if (pageSize < 2048) return 24;
  if (pageSize < 4096) return 54;
  return 119;
}

bool BtrvFileSpec::IsValidPageSize(unsigned pageSize) {
  return pageSize >= 512 && pageSize <= 16384 && pageSize % 512 == 0;
}

int BtrvFileSpec::Parse(const unsigned char* data, std::size_t length, BtrvFileSpec& spec) {
  // Starting from a fresh object keeps the keys of an earlier Parse from counting as duplicates in
  // this one.
  spec = BtrvFileSpec();
  if (!data || length < BTRV_STAT_HEADER_SIZE) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  spec.recordLength = ReadU16(data);
  spec.pageSize = ReadU16(data + 2);
  const unsigned keyCount = ReadU16(data + 4);
  spec.fileFlags = ReadU16(data + 10);
  if (!IsValidPageSize(spec.pageSize)) return BTRV_STATUS_INVALID_PAGE_SIZE;
  if (spec.recordLength < kMinRecordLength || spec.recordLength > spec.pageSize - kPageOverhead)
    return BTRV_STATUS_INVALID_RECORD_LENGTH;
  if (keyCount > BTRV_MAX_KEY_NUMBER + 1u) return BTRV_STATUS_INVALID_KEY_COUNT;
  std::size_t offset = BTRV_STAT_HEADER_SIZE;
  unsigned segments = 0;
  for (unsigned i = 0; i < keyCount; ++i) {
    BtrvKey key;
    std::size_t consumed = 0;
    // A successful key never consumes more than it was offered, so offset stays within length and
    // the subtraction cannot wrap.
    if (int status = BtrvKey::Parse(data + offset, length - offset, spec.recordLength, key, consumed))
      return status;
    offset += consumed;
    segments += static_cast<unsigned>(key.Segments().size());
    if (segments > SegmentRoom(spec.pageSize)) return BTRV_STATUS_INVALID_KEY_COUNT;
    // Without the flag a key is numbered by its place, whatever its block says. With it the
    // block's number stands, and two keys both numbered 5 fail at the second.
    if (!(spec.fileFlags & BTRV_FILE_KEY_NUMBERS_GIVEN)) key.SetNumber(static_cast<int>(i));
    if (key.Number() > BTRV_MAX_KEY_NUMBER || HasKeyNumber(spec.keys, key.Number()))
      return BTRV_STATUS_INVALID_KEY_NUMBER;
    spec.keys.push_back(key);
  }
  return BTRV_STATUS_SUCCESS;
}
