#pragma once
// Helpers of the storage engine's tests: file definitions, key blocks, a scratch folder
// and one open data file, all driven through BTRCALL only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "tests/support/ScratchFolder.h"

struct SegmentDef {
  unsigned position;  // from 1
  unsigned length;
  unsigned flags;
  unsigned type;
  // Written to byte 14 of the key block; the default lets a segment be given by its first four
  // values alone.
  unsigned keyNumber = 0;
};

// Fields of a Stat answer, read in place at the offsets a test checks.
inline unsigned GetU16(const unsigned char* p) { return BtrvLoadU16(p); }
inline std::uint32_t GetU32(const unsigned char* p) { return BtrvLoadU32(p); }

// The blocks of one key: the segmented bit on all but the last, the extended type flag always.
inline std::string KeyBlocks(const std::vector<SegmentDef>& segments) {
  std::string blocks;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const SegmentDef& s = segments[i];
    BTI_INDEX block{};
    block.position = static_cast<std::uint16_t>(s.position);
    block.length = static_cast<std::uint16_t>(s.length);
    block.flags = static_cast<std::uint16_t>(s.flags | BTRV_KEY_EXTENDED_TYPE |
                                             (i + 1 < segments.size() ? BTRV_KEY_SEGMENTED : 0));
    block.extendedType = static_cast<std::uint8_t>(s.type);
    block.keyNumber = static_cast<std::uint8_t>(s.keyNumber);
    blocks.append(reinterpret_cast<const char*>(&block), sizeof block);
  }
  return blocks;
}

inline std::string FileDefinition(unsigned recordLength, unsigned pageSize,
                                  const std::vector<std::vector<SegmentDef>>& keys, unsigned fileFlags = 0) {
  BtrvCreateHeader header{};
  header.recordLength = static_cast<std::uint16_t>(recordLength);
  header.pageSize = static_cast<std::uint16_t>(pageSize);
  header.keyCount = static_cast<std::uint16_t>(keys.size());
  header.fileFlags = static_cast<std::uint16_t>(fileFlags);
  std::string definition(reinterpret_cast<const char*>(&header), sizeof header);
  for (const auto& key : keys) definition += KeyBlocks(key);
  return definition;
}

// At most 259 bytes are copied into 260 zeros, so the path always ends in a zero; a longer one is
// cut.
inline std::string PathBuffer(const std::string& path) {
  std::string buffer(260, '\0');
  std::memcpy(buffer.data(), path.data(), std::min<std::size_t>(path.size(), 259));
  return buffer;
}

// `definition` is taken by value because BTRCALL gets a writable buffer. The position block is
// dropped afterwards, so the new file still has to be opened by the caller.
inline short CreateDataFile(const std::string& path, std::string definition,
                            signed char mode = BTRV_CREATE_REPLACE) {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  std::string key = PathBuffer(path);
  unsigned int length = static_cast<unsigned int>(definition.size());
  return BTRCALL(BTRV_OP_CREATE, block, definition.data(), &length, key.data(), 255, mode);
}

// Every record of `file` in the order of `keyNumber`, from Get First then Get Next (Get Last
// then Get Previous `backwards`); the status that ended the walk goes to `endStatus`. For any
// file with OpenedFile's Get.
template <typename File>
std::vector<std::string> WalkThrough(File& file, signed char keyNumber, short* endStatus, bool backwards,
                                     std::size_t limit = static_cast<std::size_t>(-1)) {
  std::vector<std::string> records;
  std::string key;
  std::string record;
  short status = file.Get(backwards ? BTRV_OP_GET_LAST : BTRV_OP_GET_FIRST, keyNumber, key, record);
  while (status == 0 && records.size() < limit) {
    records.push_back(record);
    status = file.Get(backwards ? BTRV_OP_GET_PREVIOUS : BTRV_OP_GET_NEXT, keyNumber, key, record);
  }
  if (endStatus) *endStatus = status;
  return records;
}

// One open of a data file through its own position block.
class OpenedFile {
 public:
  OpenedFile() = default;
  // A copy would hold the same position block, and both destructors would then close it.
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() { Close(); }

  short Open(const std::string& path, signed char mode = BTRV_OPEN_NORMAL, const std::string& owner = "") {
    // One object can be opened again and again: an earlier open is closed first, so its block is
    // not overwritten while in use.
    Close();
    std::string ownerBuffer(9, '\0');
    std::memcpy(ownerBuffer.data(), owner.data(), std::min<std::size_t>(owner.size(), 8));
    unsigned int length = static_cast<unsigned int>(owner.size());
    std::string key = PathBuffer(path);
    const short status = BTRCALL(BTRV_OP_OPEN, block_, ownerBuffer.data(), &length, key.data(), 255, mode);
    // After a refused open the flag stays false, so neither Close nor the destructor calls the
    // engine for it.
    open_ = status == 0;
    return status;
  }

  short Close() {
    if (!open_) return 0;
    // Cleared before the call, so a close that fails is not tried again by the destructor.
    open_ = false;
    unsigned char key[255] = {};
    return BTRCALL(BTRV_OP_CLOSE, block_, nullptr, nullptr, key, 255, 0);
  }

  short Insert(const std::string& record, signed char keyNumber = -1) {
    std::string data = record;
    unsigned int length = static_cast<unsigned int>(data.size());
    unsigned char key[255] = {};
    return BTRCALL(BTRV_OP_INSERT, block_, data.data(), &length, key, 255, keyNumber);
  }

  short Update(const std::string& record, signed char keyNumber) {
    std::string data = record;
    unsigned int length = static_cast<unsigned int>(data.size());
    unsigned char key[255] = {};
    return BTRCALL(BTRV_OP_UPDATE, block_, data.data(), &length, key, 255, keyNumber);
  }

  short Delete() {
    unsigned char key[255] = {};
    return BTRCALL(BTRV_OP_DELETE, block_, nullptr, nullptr, key, 255, 0);
  }

  // A Get operation; `key` carries the value sought in and the record's key value out.
  short Get(unsigned short operation, signed char keyNumber, std::string& key, std::string& record,
            unsigned dataCapacity = 4096) {
    std::string data(dataCapacity, '\0');
    unsigned int length = dataCapacity;
    // The value sought is padded with zeros to 255 bytes. If the call fails, `key` and `record`
    // keep their old contents; on success `key` becomes the whole 255-byte buffer, ready to be
    // passed to the next Get.
    std::string keyBuffer = key;
    keyBuffer.resize(255, '\0');
    const short status = BTRCALL(operation, block_, data.data(), &length, keyBuffer.data(), 255, keyNumber);
    if (status == 0) {
      // The call has replaced the buffer's capacity in `length` by the size of the record.
      record.assign(data.data(), length);
      key = keyBuffer;
    }
    return status;
  }

  short Stat(std::vector<unsigned char>& out, unsigned capacity = 1920) {
    out.assign(capacity, 0);
    unsigned int length = capacity;
    unsigned char key[256] = {};
    const short status = BTRCALL(BTRV_OP_STAT, block_, out.data(), &length, key, 255, -1);
    if (status == 0) out.resize(length);
    return status;
  }

  std::uint32_t RecordCount() {
    std::vector<unsigned char> stat;
    // A failed Stat gives a count that no test expects, so it cannot pass for an empty file.
    if (Stat(stat) != 0) return 0xFFFFFFFF;
    return GetU32(stat.data() + 6);
  }

  // `keyNumberByte` is the raw byte from 0 to 255; BTRCALL takes it as a signed char, so 0x81
  // arrives as -127.
  short CreateIndex(const std::vector<SegmentDef>& segments, int keyNumberByte) {
    std::string blocks = KeyBlocks(segments);
    unsigned int length = static_cast<unsigned int>(blocks.size());
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_CREATE_INDEX, block_, blocks.data(), &length, key, 255,
                   static_cast<signed char>(static_cast<unsigned char>(keyNumberByte)));
  }

  short DropIndex(int keyNumberByte) {
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_DROP_INDEX, block_, nullptr, nullptr, key, 255,
                   static_cast<signed char>(static_cast<unsigned char>(keyNumberByte)));
  }

  // Every record in the order of `keyNumber`, from Get First then Get Next; the status that
  // ended the walk goes to `endStatus`. A walk stops after `limit` records (with status 0), so
  // that a key that leads back on itself cannot walk for ever.
  std::vector<std::string> Walk(signed char keyNumber, short* endStatus = nullptr, bool backwards = false,
                                std::size_t limit = static_cast<std::size_t>(-1)) {
    return WalkThrough(*this, keyNumber, endStatus, backwards, limit);
  }

  // For tests that call BTRCALL themselves, with buffer sizes the methods above do not offer.
  unsigned char* Block() { return block_; }

 private:
  unsigned char block_[BTRV_POSITION_BLOCK_SIZE] = {};
  bool open_ = false;
};

// The build under way on `path` as any process reads it.
inline BTRV_BUILD_PROGRESS ReadProgress(const std::string& path, short* status = nullptr) {
  BTRV_BUILD_PROGRESS progress;
  const short read = BTRVBUILDPROGRESS(path.c_str(), &progress);
  if (status) *status = read;
  return progress;
}

// Waits until the build on `path` reads as in `phase` or a later one, 60 s at most; false when
// it never did (the build ended first, or never started).
inline bool WaitForPhase(const std::string& path, int phase) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const BTRV_BUILD_PROGRESS progress = ReadProgress(path);
    if (progress.phase >= phase) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}
