#pragma once
// One key of a data file: its segments as the key blocks describe them, and the
// two byte forms of a key value.
// - The native value is what callers see in the key buffer: the bytes of every segment, taken
//   from the record in segment order.
// - The ordered value is what the SQLite index holds: each segment made byte-comparable by its
//   extended type (folded for case-insensitive segments, inverted for descending ones), of the
//   same length as the native value, so memcmp order on ordered values is key order.
//
// Invariants after a successful Parse: 1 to 119 segments, each inside the fixed part of the
// record, of a length its type accepts, a total length of at most 255, and the same
// duplicates / modifiable flags on every segment.
// Thread-safety: a value; const members may be used from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BtrvKeySegment {
  std::uint16_t offset = 0;  // first byte in the record, from 0
  std::uint16_t length = 0;
  std::uint16_t flags = 0;  // as given, without the segmented bit
  std::uint8_t type = 0;    // effective extended type
  std::uint8_t nullValue = 0;
  std::uint8_t collation = 0;
};

class BtrvKey {
 public:
  // Reads the blocks of one key from `blocks` (at most `available` bytes): blocks follow one
  // another while the segmented bit is set. Returns a status; on 0 `consumed` tells the bytes
  // read. Key positions must lie within `recordLength`.
  static int Parse(const unsigned char* blocks, std::size_t available, unsigned recordLength, BtrvKey& key,
                   std::size_t& consumed);

  int Number() const { return number_; }
  void SetNumber(int number) { number_ = number; }
  const std::vector<BtrvKeySegment>& Segments() const { return segments_; }
  std::size_t Length() const { return length_; }
  // True when the ordered value is the native value itself and lies in one piece in the
  // record: one ascending STRING segment without case folding.
  bool IsPlainBytes() const;
  bool AllowsDuplicates() const;
  bool IsModifiable() const;

  // The key blocks, with the segmented bit on all but the last and the key
  // number at offset 14.
  std::string Blocks() const;
  // The blocks without the key number: the constant argument of the key's index expression,
  // so renumbering a key never changes its index.
  std::string CodecBlocks() const;
  // Rebuilds a key from blocks written by Blocks() or CodecBlocks(); false when malformed.
  static bool FromBlocks(const unsigned char* blocks, std::size_t size, BtrvKey& key);

  // Native value of `record` (record bytes beyond `recordSize` read as zero) into `out`,
  // Length() bytes.
  void ExtractNative(const unsigned char* record, std::size_t recordSize, unsigned char* out) const;
  // Ordered value of a native value of Length() bytes into `out`, Length() bytes.
  void Order(const unsigned char* native, unsigned char* out) const;
  // Ordered value straight from a record.
  void OrderRecord(const unsigned char* record, std::size_t recordSize, unsigned char* out) const;

 private:
  int number_ = 0;
  std::vector<BtrvKeySegment> segments_;
  std::size_t length_ = 0;
};
