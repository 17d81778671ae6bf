/*
 * Writes the SQL text that turns a record into the ordered bytes of one key; no value is computed
 * here. Of takes the segments in key order, and SegmentHex picks a builder by type, which returns
 * an expression for hexadecimal digits, two per byte. A descending segment is inverted last, then
 * the pieces are joined and decoded into one bytea. Each segment yields a fixed number of digits,
 * so later segments keep their place whatever the earlier ones hold.
 */
#include "platform/btrieve/BtrvServerKeyExpression.h"

#include <array>

#include "foundation/CaseFolding.h"
#include "platform/btrieve/btrcall.h"

namespace {

using ByteTable = std::array<unsigned char, 256>;

constexpr char kDigits[] = "0123456789abcdef";

std::string Hex(unsigned char byte) { return {kDigits[byte >> 4], kDigits[byte & 0xF]}; }

constexpr ByteTable Identity() {
  ByteTable table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<unsigned char>(byte);
  return table;
}

// Flipping the sign bit sorts negative integers before the others: in two bytes, -2 is fffe and
// becomes 7ffe, while 1 is 0001 and becomes 8001.
constexpr ByteTable SignFlipped() {
  ByteTable table = Identity();
  for (unsigned char& byte : table) byte ^= 0x80;
  return table;
}

constexpr ByteTable SignSet() {
  ByteTable table = Identity();
  for (unsigned char& byte : table) byte |= 0x80;
  return table;
}

// 1-based position of the record byte at `offset` (0-based), for substring.
std::string From(unsigned offset) { return std::to_string(offset + 1); }

std::string RawBytes(unsigned offset, unsigned length) {
  return "substring(data from " + From(offset) + " for " + std::to_string(length) + ")";
}

std::string RawHex(unsigned offset, unsigned length) { return "encode(" + RawBytes(offset, length) + ", 'hex')"; }

// Two hex digits: the record byte at `offset` through `table`.
std::string MappedByte(unsigned offset, const ByteTable& table) {
  if (table == Identity()) return RawHex(offset, 1);
  std::string digits;
  digits.reserve(512);
  for (unsigned char byte : table) digits += Hex(byte);
  // Byte b has its two digits at 2b + 1, as substr counts from 1: byte 65 reads digits 131 and
  // 132.
  return "substr('" + digits + "', get_byte(data, " + std::to_string(offset) + ") * 2 + 1, 2)";
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const std::string& piece : pieces) joined += (joined.empty() ? "" : " || ") + piece;
  return pieces.size() == 1 ? joined : "(" + joined + ")";
}

// The bytes of a segment from the last to the first (little-endian to big-endian), the first
// of the result (the record's last) through `top`.
std::string Reversed(const BtrvKeySegment& segment, const ByteTable& top) {
  std::vector<std::string> pieces;
  for (unsigned i = segment.length; i-- > 0;) {
    const unsigned offset = segment.offset + i;
    pieces.push_back(i + 1 == segment.length ? MappedByte(offset, top) : RawHex(offset, 1));
  }
  return Joined(pieces);
}

std::string Inverted(const std::string& hex) {
  return "translate(" + hex + ", '0123456789abcdef', 'fedcba9876543210')";
}

std::string Text(const BtrvKeySegment& segment) {
  std::string hex;
  if (segment.flags & BTRV_KEY_CASE_INSENSITIVE) {
    std::vector<std::string> pieces;
    for (unsigned i = 0; i < segment.length; ++i) pieces.push_back(MappedByte(segment.offset + i, kCaseFoldTable));
    hex = Joined(pieces);
  } else {
    hex = RawHex(segment.offset, segment.length);
  }
  if (segment.type != BTRV_TYPE_ZSTRING) return hex;
  // The bytes before the first zero of the record's segment, then zeros to its length.
  const std::string zero = "position(decode('00', 'hex') in " + RawBytes(segment.offset, segment.length) + ")";
  // A segment of 5 bytes with its first zero at position 3 keeps 2 * (3 - 1) = 4 digits and is
  // padded to 10. Without a zero, position gives 0 and all 10 stay. Folding maps byte for byte, so
  // the position found in the raw bytes also fits the folded digits.
  const std::string digits = std::to_string(2u * segment.length);
  return "rpad(substr(" + hex + ", 1, CASE " + zero + " WHEN 0 THEN " + digits + " ELSE 2 * (" + zero +
         " - 1) END), " + digits + ", '0')";
}

std::string Float(const BtrvKeySegment& segment) {
  // Negative zero is kept from the inversion so that it gets the same bytes as zero. In four
  // bytes, -1 reads bf800000 once reversed and becomes 407fffff, and -2 reads c0000000 and becomes
  // 3fffffff, so -2 sorts first.
  std::string negativeZero(2u * (segment.length - 1), '0');
  negativeZero += "80";
  const std::string sign = "get_byte(data, " + std::to_string(segment.offset + segment.length - 1) + ")";
  return "CASE WHEN " + sign + " >= 128 AND " + RawBytes(segment.offset, segment.length) + " <> decode('" +
         negativeZero + "', 'hex') THEN " + Inverted(Reversed(segment, Identity())) + " ELSE " +
         Reversed(segment, SignSet()) + " END";
}

std::string SegmentHex(const BtrvKeySegment& segment) {
  std::string hex;
  switch (segment.type) {
    case BTRV_TYPE_STRING:
    case BTRV_TYPE_ZSTRING: hex = Text(segment); break;
    case BTRV_TYPE_INTEGER:
    case BTRV_TYPE_CURRENCY: hex = Reversed(segment, SignFlipped()); break;
    case BTRV_TYPE_FLOAT: hex = Float(segment); break;
    default: hex = Reversed(segment, Identity()); break;  // UNSIGNED BINARY, DATE, TIME, TIMESTAMP
  }
  return (segment.flags & BTRV_KEY_DESCENDING) ? Inverted(hex) : hex;
}

}  // namespace

std::string BtrvServerKeyExpression::Of(const BtrvKey& key) {
  // Such a key needs no conversion, so its bytes are taken directly, without the way through
  // hexadecimal.
  if (key.IsPlainBytes()) return RawBytes(key.Segments().front().offset, key.Segments().front().length);
  std::vector<std::string> pieces;
  for (const BtrvKeySegment& segment : key.Segments()) pieces.push_back(SegmentHex(segment));
  return "decode(" + Joined(pieces) + ", 'hex')";
}
