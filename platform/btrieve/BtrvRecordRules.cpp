/*
 * Checks record sizes, moves positions and lays out Stat's image from values that the caller
 * passes in, with no access to storage. The functions share no state, and each reports through its
 * status or its output arguments.
 */
#include "platform/btrieve/BtrvRecordRules.h"

#include <cstring>
#include <string>

#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"

namespace {

constexpr std::size_t kMaxVariableRecord = 65535;
constexpr unsigned char kFileVersion = 0x60;

}  // namespace

int BtrvRecordRules::CheckRecordSize(std::size_t size, unsigned recordLength, unsigned fileFlags) {
  if (size < recordLength) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  const bool variable = (fileFlags & BTRV_FILE_VARIABLE_LENGTH) != 0;
  // With a record length of 100, a fixed-length file takes exactly 100 bytes (99 gives 22, 101
  // gives 28), while a variable-length file takes 100 to 65535.
  if (size > (variable ? kMaxVariableRecord : recordLength)) return BTRV_STATUS_INVALID_RECORD_LENGTH;
  return BTRV_STATUS_SUCCESS;
}

void BtrvRecordRules::PositionOn(BtrvPosition& position, const BtrvKey* key, std::int64_t id,
                                 const unsigned char* record, std::size_t size, BtrvBuffer keyOut) {
  position.id = id;
  position.onRecord = true;
  if (!key) {
    // The old ordered value stays in the position, so keyNumber must be looked at before it is
    // used.
    position.keyNumber = -1;
    return;
  }
  position.keyNumber = key->Number();
  position.ordered.resize(key->Length());
  // Order reads the native value back from keyOut, so the extraction has to come first.
  key->ExtractNative(record, size, keyOut.bytes);
  key->Order(keyOut.bytes, position.ordered.data());
}

int BtrvRecordRules::WriteStat(BtrvBuffer out, unsigned recordLength, unsigned pageSize, unsigned fileFlags,
                               std::int64_t recordCount, const std::vector<const BtrvKey*>& keys,
                               std::size_t& written) {
  written = 0;
  std::size_t needed = sizeof(BtrvStatHeader);
  // One block per segment. The copies below are not checked again, so Blocks() must give exactly
  // this many bytes for each key.
  for (const BtrvKey* key : keys) needed += BTRV_KEY_BLOCK_SIZE * key->Segments().size();
  if (out.capacity < needed) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  BtrvStatHeader header;
  header.recordLength = static_cast<std::uint16_t>(recordLength);
  header.pageSize = static_cast<std::uint16_t>(pageSize);
  header.keyCount = static_cast<std::uint8_t>(keys.size());
  header.fileVersion = kFileVersion;
  header.recordCount = static_cast<std::uint32_t>(recordCount < 0 ? 0 : recordCount);
  header.fileFlags = static_cast<std::uint16_t>(fileFlags);
  std::memcpy(out.bytes, &header, sizeof header);
  std::size_t offset = sizeof header;
  for (const BtrvKey* key : keys) {
    const std::string blocks = key->Blocks();
    std::memcpy(out.bytes + offset, blocks.data(), blocks.size());
    offset += blocks.size();
  }
  written = offset;
  return BTRV_STATUS_SUCCESS;
}
