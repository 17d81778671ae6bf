// Random data-file contents, and random operations, buffers, lengths and key numbers through
// BTRCALL and the key-build extensions on them, must never crash nor touch memory outside the
// buffers given.
//
// Each input first says how to spoil the fresh data file it starts from (its first byte): its
// rows in btrv_file and btrv_key rewritten from the input (numbers, index names, key blocks,
// owner hash), the tables of a key build planted with random rows (a build's row, its log, an
// entries table), and or stretches of its bytes overwritten. The rest is read as a series of
// calls: one byte picks the operation, one the position block, one the key number, two the
// data length, one the key length, then as many bytes of data and key buffer content as the
// lengths ask (what the input lacks is zero). Open and Create mostly name the data file, or a
// link file beside it (when the first byte asks for one) whose table name and last lines come
// from the input and whose server is a folder where none listens, so that every call on it
// meets a lost server (95) or a refused link (30); the two extensions (BTRVBUILDPROGRESS,
// BTRVSTOPBUILD) take the data file's path, the link's or the key buffer's bytes as a path.
// Every buffer is allocated at exactly its length, so AddressSanitizer catches any access past
// it.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/btrieve/btrcall.h"

namespace {

// The extensions, called in the series like operations.
constexpr unsigned short kBuildProgress = 1000;
constexpr unsigned short kStopBuild = 1001;
constexpr unsigned short kOperations[] = {0,         1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                          12,        13, 14, 15, 19, 20, 21, 29, 31, 32, 99, kBuildProgress,
                                          kStopBuild};
constexpr int kBlocks = 3;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return offset_ >= size_; }
  std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::uint32_t Number() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
  std::string Bytes(std::size_t length) {
    std::string bytes(length, '\0');
    Fill(reinterpret_cast<unsigned char*>(bytes.data()), length);
    return bytes;
  }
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
  definition[0] = 32;    // record length
  definition[3] = 0x04;  // page size 1024
  definition[4] = 2;     // two keys
  definition[16] = 1;    // key 0: position 1, length 4, integer
  definition[18] = 4;
  definition[21] = 0x01;
  definition[26] = BTRV_TYPE_INTEGER;
  definition[32] = 5;  // key 1: position 5, length 8, case-insensitive string, duplicates
  definition[34] = 8;
  definition[36] = 0x01;
  definition[37] = 0x05;
  unsigned int length = sizeof definition;
  char key[256] = {};
  std::memcpy(key, path.data(), path.size());
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  BTRCALL(BTRV_OP_CREATE, block, definition, &length, key, 255, BTRV_CREATE_REPLACE);
}

// Rewrites rows of btrv_file and btrv_key from the input, as anyone who may write the file can.
void SpoilRows(const std::string& path, Input& input) {
  static const char* const kFileChanges[] = {
      "UPDATE btrv_file SET record_length = ?1",
      "UPDATE btrv_file SET page_size = ?1",
      "UPDATE btrv_file SET file_flags = ?1",
      "UPDATE btrv_file SET record_count = ?1",
      "UPDATE btrv_file SET key_generation = ?1",
      "UPDATE btrv_file SET next_index = ?1",
      "UPDATE btrv_file SET owner_mode = ?1",
      "UPDATE btrv_file SET owner_hash = ?2",
      "INSERT INTO btrv_key(key_number, index_name, blocks) VALUES(?1, ?2, ?3)",
      "UPDATE btrv_key SET index_name = ?2 WHERE rowid = ?1 % 3",
      "UPDATE btrv_key SET blocks = ?3 WHERE rowid = ?1 % 3",
      "UPDATE btrv_key SET key_number = ?1 WHERE rowid = 1",
      "DELETE FROM btrv_key WHERE rowid = ?1 % 3",
      // A key build's tables, as a builder makes them, and rows in them.
      "CREATE TABLE btrv_build(id INTEGER PRIMARY KEY CHECK (id = 1), key_number INTEGER NOT NULL,"
      " entries_number INTEGER NOT NULL, blocks BLOB NOT NULL, phase INTEGER NOT NULL, done INTEGER NOT NULL,"
      " total INTEGER NOT NULL, started INTEGER NOT NULL, machine TEXT NOT NULL, user TEXT NOT NULL)",
      "CREATE TABLE btrv_build_log(seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, old BLOB, new BLOB)",
      "CREATE TABLE btrv_entries_2(key BLOB NOT NULL, id INTEGER NOT NULL, PRIMARY KEY(key, id)) WITHOUT ROWID",
      "INSERT INTO btrv_build VALUES(1, ?1 % 120, 2, ?3, ?1 % 7, ?1, ?1 / 3, ?1, ?2, ?2)",
      "INSERT INTO btrv_build_log(id, old, new) VALUES(?1 % 20, ?3, ?2)",
      "INSERT INTO btrv_entries_2 VALUES(?3, ?1 % 20)",
      "UPDATE btrv_key SET index_name = 'btrv_entries_2' WHERE rowid = ?1 % 3",
  };
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    for (int change = input.Byte() % 8; change > 0; --change) {
      const char* sql = kFileChanges[input.Byte() % (sizeof kFileChanges / sizeof kFileChanges[0])];
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) continue;
      const std::uint32_t number = input.Number();
      const std::string text = input.Bytes(input.Byte() % 24);
      const std::string blocks = input.Bytes(input.Byte() % 64);
      sqlite3_bind_int64(statement, 1, static_cast<std::int32_t>(number));
      sqlite3_bind_text(statement, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(statement, 3, blocks.data(), static_cast<int>(blocks.size()), SQLITE_TRANSIENT);
      sqlite3_step(statement);
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
}

// Overwrites stretches of the file's bytes from the input.
void SpoilBytes(const std::string& path, Input& input) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return;
  for (int stretch = input.Byte() % 8; stretch > 0; --stretch) {
    const long offset = static_cast<long>(input.Number() % (64 * 1024));
    const std::string bytes = input.Bytes(input.Byte());
    if (std::fseek(file, offset, SEEK_SET) == 0) std::fwrite(bytes.data(), 1, bytes.size(), file);
  }
  std::fclose(file);
}

// A link file at `path` to a server that is not there (nothing listens in the fuzzer's folder),
// with a table name and what follows it from the input.
void WriteLink(const std::string& path, Input& input) {
  std::string text = "vormak-link 1\nserver=host=" + Folder() + " dbname=none\ntable=";
  const std::size_t tail = input.Byte() % 64;
  for (std::size_t i = 0; i < tail; ++i) text += static_cast<char>(input.Byte());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/FUZZ.DAT";
  MakeSeedFile(path);
  unsigned char blocks[kBlocks][BTRV_POSITION_BLOCK_SIZE] = {};
  Input input(data, size);
  const std::uint8_t spoil = input.Byte();
  if (spoil & 1) SpoilRows(path, input);
  if (spoil & 2) SpoilBytes(path, input);
  const std::string link = Folder() + "/LINK.DAT";
  unlink(link.c_str());
  if (spoil & 4) WriteLink(link, input);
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
    const std::string& named = keyBuffer.empty() || !(keyBuffer[0] & 0x08) ? path : link;
    if ((operation == BTRV_OP_OPEN || operation == BTRV_OP_CREATE) && keyLength > named.size() &&
        keyBuffer[0] < 0xF0) {
      std::memcpy(keyBuffer.data(), named.c_str(), named.size() + 1);
    }
    if (operation == kBuildProgress || operation == kStopBuild) {
      // The key buffer as a path, up to its first zero, or the data file's.
      std::string given(keyBuffer.begin(), keyBuffer.end());
      given = given.substr(0, given.find('\0'));
      const std::string& target = keyNumber & 1 ? given : keyNumber & 2 ? link : path;
      BTRV_BUILD_PROGRESS progress;
      if (operation == kBuildProgress) {
        BTRVBUILDPROGRESS(target.c_str(), &progress);
        if (progress.phaseName[sizeof progress.phaseName - 1] != '\0' ||
            progress.machine[sizeof progress.machine - 1] != '\0' ||
            progress.user[sizeof progress.user - 1] != '\0' || progress.blocksLength > sizeof progress.keyBlocks)
          __builtin_trap();  // a text without its end, or blocks beyond their room
      } else {
        BTRVSTOPBUILD(target.c_str());
      }
      continue;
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
