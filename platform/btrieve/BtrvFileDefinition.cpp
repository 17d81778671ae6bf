#include "platform/btrieve/BtrvFileDefinition.h"

#include <cstring>

#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"

namespace {

constexpr unsigned kMinRecordLength = 4;
constexpr unsigned kPageOverhead = 8;

bool HasKeyNumber(const std::vector<BtrvKey>& keys, int number) {
  for (const BtrvKey& key : keys) {
    if (key.Number() == number) return true;
  }
  return false;
}

}  // namespace

unsigned BtrvFileDefinition::SegmentRoom(unsigned pageSize) {
  if (pageSize < 1024) return 8;
  if (pageSize < 1536) return 23;
  if (pageSize < 2048) return 24;
  if (pageSize < 4096) return 54;
  return 119;
}

bool BtrvFileDefinition::IsValidPageSize(unsigned pageSize) {
  return pageSize >= 512 && pageSize <= 16384 && pageSize % 512 == 0;
}

int BtrvFileDefinition::Parse(const unsigned char* data, std::size_t length, BtrvFileDefinition& definition) {
  definition = BtrvFileDefinition();
  if (!data || length < sizeof(BtrvCreateHeader)) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  BtrvCreateHeader header;
  std::memcpy(&header, data, sizeof header);
  definition.recordLength = header.recordLength;
  definition.pageSize = header.pageSize;
  const unsigned keyCount = header.keyCount;
  definition.fileFlags = header.fileFlags;
  if (!IsValidPageSize(definition.pageSize)) return BTRV_STATUS_INVALID_PAGE_SIZE;
  // The page size must have passed its check by now: at 512 or more, subtracting the overhead
  // cannot wrap. A 512-byte page takes records of 4 to 504 bytes.
  if (definition.recordLength < kMinRecordLength || definition.recordLength > definition.pageSize - kPageOverhead)
    return BTRV_STATUS_INVALID_RECORD_LENGTH;
  if (keyCount > BTRV_MAX_KEY_NUMBER + 1u) return BTRV_STATUS_INVALID_KEY_COUNT;
  std::size_t offset = sizeof(BtrvCreateHeader);
  unsigned segments = 0;
  for (unsigned i = 0; i < keyCount; ++i) {
    BtrvKey key;
    std::size_t consumed = 0;
    if (int status = BtrvKey::Parse(data + offset, length - offset, definition.recordLength, key, consumed))
      return status;
    offset += consumed;
    segments += static_cast<unsigned>(key.Segments().size());
    // The room is shared by all keys of the file: on a 512-byte page, three keys of three segments
    // each reach 9 against a room of 8, so the third is refused.
    if (segments > SegmentRoom(definition.pageSize)) return BTRV_STATUS_INVALID_KEY_COUNT;
    if (!(definition.fileFlags & BTRV_FILE_KEY_NUMBERS_GIVEN)) key.SetNumber(static_cast<int>(i));
    if (key.Number() > BTRV_MAX_KEY_NUMBER || HasKeyNumber(definition.keys, key.Number()))
      return BTRV_STATUS_INVALID_KEY_NUMBER;
    definition.keys.push_back(key);
  }
  return BTRV_STATUS_SUCCESS;
}
