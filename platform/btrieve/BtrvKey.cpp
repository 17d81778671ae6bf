/*
 * Translates key blocks into segments and back, and turns record bytes into values that memcmp can
 * order. Parse checks each block through ParseSegment, and FromBlocks runs the same checks on
 * blocks written by Blocks or CodecBlocks. For a record, ExtractNative gathers the segment bytes
 * and Order then rewrites each segment by its type through OrderSegment. Both walk the segments in
 * the same order and keep every length, so a segment has the same place in both forms.
 */
#include "platform/btrieve/BtrvKey.h"

#include <algorithm>
#include <cstring>

#include "foundation/CaseFolding.h"
#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"

namespace {

// These flags describe the key as a whole, so Parse demands that all segments agree on them; other
// flags, such as descending, may differ from segment to segment.
constexpr std::uint16_t kSharedKeyFlags = BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE | BTRV_KEY_REPEATING_DUPLICATES;

bool IsTextType(unsigned type) { return type == BTRV_TYPE_STRING || type == BTRV_TYPE_ZSTRING; }

bool IsSupportedType(unsigned type) {
  switch (type) {
    case BTRV_TYPE_STRING:
    case BTRV_TYPE_INTEGER:
    case BTRV_TYPE_FLOAT:
    case BTRV_TYPE_DATE:
    case BTRV_TYPE_TIME:
    case BTRV_TYPE_ZSTRING:
    case BTRV_TYPE_UNSIGNED_BINARY:
    case BTRV_TYPE_CURRENCY:
    case BTRV_TYPE_TIMESTAMP: return true;
    default: return false;
  }
}

// Numeric and date types accept only their fixed widths, which the byte shuffling in OrderSegment
// relies on: a DATE reads exactly in[0] to in[3].
bool IsValidLength(unsigned type, unsigned length) {
  switch (type) {
    case BTRV_TYPE_INTEGER: return length == 1 || length == 2 || length == 4 || length == 8;
    case BTRV_TYPE_FLOAT: return length == 4 || length == 8;
    case BTRV_TYPE_DATE:
    case BTRV_TYPE_TIME: return length == 4;
    case BTRV_TYPE_CURRENCY:
    case BTRV_TYPE_TIMESTAMP: return length == 8;
    default: return length >= 1 && length <= BTRV_MAX_KEY_LENGTH;
  }
}

// Little-endian bytes to big-endian: unsigned numbers then compare as bytes.
void Reverse(const unsigned char* in, std::size_t length, unsigned char* out) {
  for (std::size_t i = 0; i < length; ++i) out[i] = in[length - 1 - i];
}

// Makes IEEE numbers comparable as bytes: positives get the sign bit set, negatives have all bits
// inverted so that larger magnitudes sort lower. As 4-byte floats, -2 (C0000000) becomes 3FFFFFFF,
// -1 (BF800000) becomes 407FFFFF and 1 (3F800000) becomes BF800000.
void OrderFloat(const unsigned char* in, std::size_t length, unsigned char* out) {
  Reverse(in, length, out);
  // Without this step -0 would become 7FFFFFFF and +0 80000000, two different keys for equal
  // numbers.
  bool allZeroButSign = (out[0] & 0x7F) == 0;
  for (std::size_t i = 1; i < length && allZeroButSign; ++i) allZeroButSign = out[i] == 0;
  if (allZeroButSign) out[0] = 0;  // -0 and +0 are the same number
  if (out[0] & 0x80) {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(~out[i]);
  } else {
    out[0] |= 0x80;
  }
}

// A ZSTRING counts up to its first zero byte; what follows is cleared, so leftovers in the record
// cannot make equal strings differ. Five bytes "AB", 0, "xy" become "AB" and three zeros. A
// STRING, or a ZSTRING with no zero, uses its full length.
void OrderText(const BtrvKeySegment& segment, const unsigned char* in, unsigned char* out) {
  const bool fold = (segment.flags & BTRV_KEY_CASE_INSENSITIVE) != 0;
  std::size_t used = segment.length;
  if (segment.type == BTRV_TYPE_ZSTRING) {
    const void* zero = std::memchr(in, 0, segment.length);
    if (zero) used = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - in);
  }
  for (std::size_t i = 0; i < used; ++i) out[i] = fold ? FoldCase(in[i]) : in[i];
  std::memset(out + used, 0, segment.length - used);
}

void OrderSegment(const BtrvKeySegment& segment, const unsigned char* in, unsigned char* out) {
  switch (segment.type) {
    case BTRV_TYPE_STRING:
    case BTRV_TYPE_ZSTRING: OrderText(segment, in, out); break;
    case BTRV_TYPE_INTEGER:
    case BTRV_TYPE_CURRENCY:
      Reverse(in, segment.length, out);
      // Flipping the sign bit puts negatives below positives: in 2 bytes, -1 becomes 7FFF and 1
      // becomes 8001.
      out[0] ^= 0x80;
      break;
    case BTRV_TYPE_FLOAT: OrderFloat(in, segment.length, out); break;
    // For example 15 March 2024, stored as 0F 03 E8 07, becomes 07 E8 03 0F.
    case BTRV_TYPE_DATE:  // day, month, year (2 bytes): year, month, day
      out[0] = in[3];
      out[1] = in[2];
      out[2] = in[1];
      out[3] = in[0];
      break;
    default:  // UNSIGNED BINARY, TIME (hundredths first), TIMESTAMP: unsigned little-endian
      Reverse(in, segment.length, out);
      break;
  }
  // Inversion comes last, on the finished ascending form, so it reverses the order of any type.
  if (segment.flags & BTRV_KEY_DESCENDING) {
    for (std::size_t i = 0; i < segment.length; ++i) out[i] = static_cast<unsigned char>(~out[i]);
  }
}

int ParseSegment(const BTI_INDEX& block, unsigned recordLength, BtrvKeySegment& segment) {
  const unsigned position = block.position;
  const unsigned length = block.length;
  const unsigned flags = block.flags;
  unsigned type = block.extendedType;
  // Without the extended type flag the block's type byte is ignored and the binary flag alone
  // decides.
  if (!(flags & BTRV_KEY_EXTENDED_TYPE)) {
    type = (flags & BTRV_KEY_BINARY) ? BTRV_TYPE_UNSIGNED_BINARY : BTRV_TYPE_STRING;
  }
  if (!IsSupportedType(type)) return BTRV_STATUS_INVALID_EXTENDED_TYPE;
  if (!IsValidLength(type, length)) return BTRV_STATUS_INVALID_KEY_LENGTH;
  // Positions count from 1. Zero is tested first because position - 1 would wrap and a short
  // segment could then pass. With a record length of 10, a 4-byte segment fits at position 7 (6 +
  // 4 = 10) but not at 8.
  if (position < 1 || position - 1 + length > recordLength) return BTRV_STATUS_INVALID_KEY_POSITION;
  if ((flags & BTRV_KEY_CASE_INSENSITIVE) && !IsTextType(type)) return BTRV_STATUS_INCONSISTENT_KEY_FLAGS;
  if (flags & BTRV_KEY_ALTERNATE_COLLATION) return BTRV_STATUS_INCONSISTENT_KEY_FLAGS;
  if ((flags & BTRV_KEY_REPEATING_DUPLICATES) && !(flags & BTRV_KEY_DUPLICATES))
    return BTRV_STATUS_INCONSISTENT_KEY_FLAGS;
  segment.offset = static_cast<std::uint16_t>(position - 1);
  segment.length = static_cast<std::uint16_t>(length);
  // The segmented bit is dropped because it follows from a segment's place in the key; CodecBlocks
  // sets it again.
  segment.flags = static_cast<std::uint16_t>(flags & ~BTRV_KEY_SEGMENTED);
  segment.type = static_cast<std::uint8_t>(type);
  segment.nullValue = block.nullValue;
  segment.collation = block.alternateCollation;
  return BTRV_STATUS_SUCCESS;
}

}  // namespace

// On failure `key` may hold the segments read so far, so callers must use it only after a success
// status.
int BtrvKey::Parse(const unsigned char* blocks, std::size_t available, unsigned recordLength, BtrvKey& key,
                   std::size_t& consumed) {
  key = BtrvKey();
  consumed = 0;
  bool more = true;
  while (more) {
    // `consumed` grows only after this check has passed, so the subtraction cannot wrap.
    if (available - consumed < BTRV_KEY_BLOCK_SIZE) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
    BTI_INDEX block;
    std::memcpy(&block, blocks + consumed, sizeof block);
    BtrvKeySegment segment;
    if (int status = ParseSegment(block, recordLength, segment)) return status;
    if (!key.segments_.empty() &&
        (segment.flags & kSharedKeyFlags) != (key.segments_.front().flags & kSharedKeyFlags))
      return BTRV_STATUS_INCONSISTENT_KEY_FLAGS;
    if (key.segments_.size() > BTRV_MAX_KEY_NUMBER) return BTRV_STATUS_INVALID_KEY_COUNT;
    // The first block names the key; numbers in later blocks are not looked at.
    if (key.segments_.empty()) key.number_ = block.keyNumber;
    key.segments_.push_back(segment);
    key.length_ += segment.length;
    consumed += BTRV_KEY_BLOCK_SIZE;
    more = (block.flags & BTRV_KEY_SEGMENTED) != 0;
  }
  // OrderRecord's fixed buffer depends on this limit on the total length.
  if (key.length_ > BTRV_MAX_KEY_LENGTH) return BTRV_STATUS_INVALID_KEY_LENGTH;
  return BTRV_STATUS_SUCCESS;
}

bool BtrvKey::IsPlainBytes() const {
  if (segments_.size() != 1) return false;
  const BtrvKeySegment& segment = segments_.front();
  return segment.type == BTRV_TYPE_STRING && !(segment.flags & (BTRV_KEY_CASE_INSENSITIVE | BTRV_KEY_DESCENDING));
}

bool BtrvKey::AllowsDuplicates() const {
  return !segments_.empty() && (segments_.front().flags & BTRV_KEY_DUPLICATES);
}

bool BtrvKey::IsModifiable() const { return !segments_.empty() && (segments_.front().flags & BTRV_KEY_MODIFIABLE); }

// Stamps the low byte of the number into each block, not just the first.
std::string BtrvKey::Blocks() const {
  std::string blocks = CodecBlocks();
  for (std::size_t i = 0; i < segments_.size(); ++i)
    blocks[i * BTRV_KEY_BLOCK_SIZE + 14] = static_cast<char>(number_ & 0xFF);
  return blocks;
}

// The key number byte stays zero here, so keys that differ only in number give identical blocks.
std::string BtrvKey::CodecBlocks() const {
  std::string blocks(segments_.size() * BTRV_KEY_BLOCK_SIZE, '\0');
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const BtrvKeySegment& segment = segments_[i];
    const bool last = i + 1 == segments_.size();
    BTI_INDEX block{};
    block.position = static_cast<std::uint16_t>(segment.offset + 1u);
    block.length = segment.length;
    block.flags = static_cast<std::uint16_t>(segment.flags | (last ? 0u : unsigned{BTRV_KEY_SEGMENTED}));
    block.extendedType = segment.type;
    block.nullValue = segment.nullValue;
    block.alternateCollation = segment.collation;
    std::memcpy(blocks.data() + i * BTRV_KEY_BLOCK_SIZE, &block, sizeof block);
  }
  return blocks;
}

// The real record length is not known here, so 0xFFFF stands in as the widest bound. Bytes left
// over after the last segment make the blocks malformed, as does empty input.
bool BtrvKey::FromBlocks(const unsigned char* blocks, std::size_t size, BtrvKey& key) {
  std::size_t consumed = 0;
  return Parse(blocks, size, 0xFFFF, key, consumed) == BTRV_STATUS_SUCCESS && consumed == size;
}

void BtrvKey::ExtractNative(const unsigned char* record, std::size_t recordSize, unsigned char* out) const {
  for (const BtrvKeySegment& segment : segments_) {
    std::size_t present = 0;
    // The offset is compared first, as the subtraction would wrap for a segment past the record's
    // end. With offset 8, length 4 and a 10-byte record, 2 bytes are copied and 2 zeroed.
    if (segment.offset < recordSize) present = std::min<std::size_t>(segment.length, recordSize - segment.offset);
    if (present) std::memcpy(out, record + segment.offset, present);
    std::memset(out + present, 0, segment.length - present);
    out += segment.length;
  }
}

// `out` must not overlap `native`: reversing a segment in place would overwrite bytes still to be
// read.
void BtrvKey::Order(const unsigned char* native, unsigned char* out) const {
  for (const BtrvKeySegment& segment : segments_) {
    OrderSegment(segment, native, out);
    native += segment.length;
    out += segment.length;
  }
}

void BtrvKey::OrderRecord(const unsigned char* record, std::size_t recordSize, unsigned char* out) const {
  unsigned char native[BTRV_MAX_KEY_LENGTH];
  ExtractNative(record, recordSize, native);
  Order(native, out);
}
