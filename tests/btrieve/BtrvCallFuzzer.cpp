// Random operations, buffers, lengths and key numbers through BTRCALL on a few data files
// must never crash nor touch memory outside the buffers given.
//
// Each input is read as a series of calls: one byte picks the operation, one the position
// block, one the key number, two the data length, one the key length, then as many bytes of
// data and key buffer content as the lengths ask (what the input lacks is zero). Every buffer
// is allocated at exactly its length, so AddressSanitizer catches any access past it.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/btrieve/btrcall.h"

namespace {

constexpr unsigned short kOperations[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 29, 31, 32, 99};
constexpr int kBlocks = 3;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return offset_ >= size_; }
  std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  void Fill(unsigned char* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out[i] = Byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/btrv-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder;
}

// A valid file definition, so that the random calls reach real files with keys.
void MakeSeedFile(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  unsigned char definition[16 + 32] = {};
  definition[0] = 32;            // record length
  definition[3] = 0x04;          // page size 1024
  definition[4] = 2;             // two keys
  definition[16] = 1;            // key 0: position 1, length 4, integer
  definition[18] = 4;
  definition[21] = 0x01;
  definition[26] = BTRV_TYPE_INTEGER;
  definition[32] = 5;            // key 1: position 5, length 8, case-insensitive string, duplicates
  definition[34] = 8;
  definition[36] = 0x01;
  definition[37] = 0x05;
  unsigned int length = sizeof definition;
  char key[256] = {};
  std::memcpy(key, path.data(), path.size());
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  BTRCALL(BTRV_OP_CREATE, block, definition, &length, key, 255, BTRV_CREATE_REPLACE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/FUZZ.DAT";
  MakeSeedFile(path);
  unsigned char blocks[kBlocks][BTRV_POSITION_BLOCK_SIZE] = {};
  Input input(data, size);
  for (int call = 0; call < 32 && !input.Empty(); ++call) {
    const unsigned short operation = kOperations[input.Byte() % (sizeof kOperations / sizeof kOperations[0])];
    unsigned char* block = blocks[input.Byte() % kBlocks];
    const auto keyNumber = static_cast<signed char>(input.Byte());
    unsigned dataLength = input.Byte();
    dataLength |= (input.Byte() & 0x07) << 8;
    const std::uint8_t keyLength = input.Byte();
    std::vector<unsigned char> dataBuffer(dataLength);
    std::vector<unsigned char> keyBuffer(keyLength);
    input.Fill(dataBuffer.data(), dataBuffer.size());
    input.Fill(keyBuffer.data(), keyBuffer.size());
    // Open and Create name one of our files most of the time: the path replaces the key.
    if ((operation == BTRV_OP_OPEN || operation == BTRV_OP_CREATE) && keyLength > path.size() && keyBuffer[0] < 0xF0) {
      std::memcpy(keyBuffer.data(), path.c_str(), path.size() + 1);
    }
    unsigned int length = dataLength;
    const bool noData = dataLength == 0 && (keyNumber & 1);
    BTRCALL(operation, block, dataBuffer.empty() ? nullptr : dataBuffer.data(), noData ? nullptr : &length,
            keyBuffer.empty() ? nullptr : keyBuffer.data(), keyLength, keyNumber);
    if (!noData && length > dataLength) __builtin_trap();  // a length beyond the buffer given
  }
  for (auto& block : blocks) BTRCALL(BTRV_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0);
  BTRCALL(BTRV_OP_ABORT_TRANSACTION, blocks[0], nullptr, nullptr, nullptr, 0, 0);
  return 0;
}
