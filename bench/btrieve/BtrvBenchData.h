#pragma once
// What the engine's benchmarks share: the data set (N records of 100 bytes: a 4-byte integer
// id at offset 0, a 20-byte text at offset 4, filler after), the engine through BTRCALL and
// plain SQLite with the same settings, and the way two measurements of one iteration take
// turns.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/btrieve/btrcall.h"

namespace btrv_bench {

using Clock = std::chrono::steady_clock;
inline constexpr unsigned kRecordLength = 100;
inline constexpr unsigned kTextOffset = 4;
inline constexpr unsigned kTextLength = 20;
// The records of the data set: 100000, or --btrv_records.
inline std::uint32_t recordCount = 100000;

inline double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A folder of the run's own in $TMPDIR (else /tmp): TMPDIR=/dev/shm measures the engine on a
// file system whose flushes cost nothing, apart from the disk's.
inline std::string Folder() {
  static const std::string folder = [] {
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/btrv-bench-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

inline std::string MakeRecord(std::uint32_t id, std::mt19937& random) {
  std::string record(kRecordLength, '.');
  std::memcpy(record.data(), &id, 4);
  for (unsigned i = 0; i < kTextLength; ++i) record[kTextOffset + i] = static_cast<char>('A' + random() % 26);
  return record;
}

inline std::vector<std::string> Records() {
  std::mt19937 random(42);
  std::vector<std::string> records;
  records.reserve(recordCount);
  for (std::uint32_t id = 0; id < recordCount; ++id) records.push_back(MakeRecord(id, random));
  return records;
}

// --- the engine, through BTRCALL ---

inline std::string PathKey(const std::string& path) {
  std::string key(256, '\0');
  std::memcpy(key.data(), path.data(), path.size());
  return key;
}

struct Engine {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};

  static short Create(const std::string& path, bool withIdKey, bool withSameValueKey = false) {
    std::string definition(16, '\0');
    definition[0] = static_cast<char>(kRecordLength);
    definition[3] = 0x10;  // 4096-byte pages
    definition[4] = static_cast<char>((withIdKey ? 1 : 0) + (withSameValueKey ? 1 : 0));
    if (withIdKey) definition += IdKeyBlock();
    if (withSameValueKey) definition += SameValueKeyBlock();
    unsigned int length = static_cast<unsigned int>(definition.size());
    std::string key = PathKey(path);
    unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
    return BTRCALL(BTRV_OP_CREATE, block, definition.data(), &length, key.data(), 255, BTRV_CREATE_REPLACE);
  }
  static std::string IdKeyBlock() {
    std::string block(16, '\0');
    block[0] = 1;
    block[2] = 4;
    block[5] = 0x01;  // extended type
    block[10] = BTRV_TYPE_INTEGER;
    return block;
  }
  // The filler bytes after the text: one value shared by every record.
  static std::string SameValueKeyBlock() {
    std::string block(16, '\0');
    block[0] = kTextOffset + kTextLength + 1;
    block[2] = 8;
    block[4] = BTRV_KEY_DUPLICATES;
    block[5] = 0x01;
    block[10] = BTRV_TYPE_STRING;
    return block;
  }
  static std::string TextKeyBlock() {
    std::string block(16, '\0');
    block[0] = kTextOffset + 1;
    block[2] = kTextLength;
    block[4] = BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE;
    block[5] = 0x01;
    block[10] = BTRV_TYPE_STRING;
    return block;
  }
  short Open(const std::string& path, const std::string& ownerName = "") {
    std::string key = PathKey(path);
    char owner[9] = {};
    std::memcpy(owner, ownerName.data(), std::min<std::size_t>(ownerName.size(), 8));
    unsigned int length = static_cast<unsigned int>(ownerName.size());
    return BTRCALL(BTRV_OP_OPEN, block, owner, &length, key.data(), 255, 0);
  }
  short SetOwner(const std::string& ownerName) {
    char owner[9] = {};
    char confirmation[9] = {};
    std::memcpy(owner, ownerName.data(), std::min<std::size_t>(ownerName.size(), 8));
    std::memcpy(confirmation, owner, sizeof owner);
    unsigned int length = static_cast<unsigned int>(ownerName.size());
    return BTRCALL(BTRV_OP_SET_OWNER, block, owner, &length, confirmation, 9, BTRV_OWNER_REQUIRED);
  }
  // Get First / Last then Get Next / Previous through key `keyNumber`; the number of records met.
  std::uint32_t Walk(signed char keyNumber, bool backwards) {
    unsigned char data[kRecordLength];
    unsigned char key[255];
    unsigned int length = kRecordLength;
    std::uint32_t count = 0;
    short status = BTRCALL(backwards ? BTRV_OP_GET_LAST : BTRV_OP_GET_FIRST, block, data, &length, key, 255,
                           keyNumber);
    while (status == 0) {
      ++count;
      length = kRecordLength;
      status = BTRCALL(backwards ? BTRV_OP_GET_PREVIOUS : BTRV_OP_GET_NEXT, block, data, &length, key, 255,
                       keyNumber);
    }
    return count;
  }
  void Close() { BTRCALL(BTRV_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0); }
  short Insert(std::string& record) {
    unsigned int length = static_cast<unsigned int>(record.size());
    unsigned char key[255];
    return BTRCALL(BTRV_OP_INSERT, block, record.data(), &length, key, 255, -1);
  }
  short CreateTextKey() {
    std::string blocks = TextKeyBlock();
    unsigned int length = 16;
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_CREATE_INDEX, block, blocks.data(), &length, key, 255, static_cast<signed char>(128 + 1));
  }
  short DropTextKey() {
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_DROP_INDEX, block, nullptr, nullptr, key, 255, static_cast<signed char>(128 + 1));
  }
  short Update(std::string& record) {
    unsigned int length = static_cast<unsigned int>(record.size());
    unsigned char key[255];
    return BTRCALL(BTRV_OP_UPDATE, block, record.data(), &length, key, 255, -1);
  }
  short Delete() {
    unsigned char key[255];
    return BTRCALL(BTRV_OP_DELETE, block, nullptr, nullptr, key, 255, 0);
  }
  // Get Equal through key `keyNumber` for the value at `value` (the key's length).
  short GetEqualOn(signed char keyNumber, const unsigned char* value, std::size_t length, unsigned char* data) {
    unsigned int dataLength = kRecordLength;
    unsigned char key[255];
    std::memcpy(key, value, length);
    return BTRCALL(BTRV_OP_GET_EQUAL, block, data, &dataLength, key, 255, keyNumber);
  }
  short GetEqual(std::uint32_t id, unsigned char* data) {
    unsigned int length = kRecordLength;
    unsigned char key[255];
    std::memcpy(key, &id, 4);
    return BTRCALL(BTRV_OP_GET_EQUAL, block, data, &length, key, 255, 0);
  }
  short Stat(unsigned char* data) {
    unsigned int length = 1920;
    unsigned char key[256];
    return BTRCALL(BTRV_OP_STAT, block, data, &length, key, 255, -1);
  }
};

inline short Transaction(unsigned short operation) {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  return BTRCALL(operation, block, nullptr, nullptr, nullptr, 0, 0);
}

inline void EngineFill(Engine& engine, std::vector<std::string>& records) {
  Transaction(BTRV_OP_BEGIN_TRANSACTION);
  for (std::string& record : records) engine.Insert(record);
  Transaction(BTRV_OP_END_TRANSACTION);
}

// --- plain SQLite with the same settings ---

inline sqlite3* PlainOpen(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  return db;
}

inline void PlainFill(sqlite3* db, const std::vector<std::string>& records, bool withIntegerIndex) {
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, data BLOB NOT NULL)", nullptr, nullptr,
               nullptr);
  if (withIntegerIndex) sqlite3_exec(db, "CREATE UNIQUE INDEX t_k ON t(k)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(k, data) VALUES(?1, ?2)", -1, &insert, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::int64_t k = 0;
  for (const std::string& record : records) {
    sqlite3_bind_int64(insert, 1, k++);
    sqlite3_bind_blob(insert, 2, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(insert);
}

// The seconds a new plain database at `path` takes to insert `records`, in one transaction or
// each committed on its own.
inline double PlainInsertSeconds(const std::string& path, const std::vector<std::string>& records,
                                 bool oneTransaction) {
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  sqlite3* db = PlainOpen(path);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB NOT NULL)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(data) VALUES(?1)", -1, &insert, nullptr);
  const auto start = Clock::now();
  if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const std::string& record : records) {
    sqlite3_bind_blob(insert, 1, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  if (oneTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double elapsed = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return elapsed;
}

// Runs one iteration's two measurements, the engine's first every other iteration, so that
// neither always meets the other's checkpoint or a cold page cache.
template <class Ours, class Plain>
inline void Alternately(bool& oursFirst, Ours ours, Plain plain) {
  if (oursFirst) {
    ours();
    plain();
  } else {
    plain();
    ours();
  }
  oursFirst = !oursFirst;
}

// The shared data set, built once: an engine file with the id key and a plain database.
struct DataSet {
  std::vector<std::string> records = Records();
  std::string enginePath = Folder() + "/DATA.DAT";
  std::string plainPath = Folder() + "/plain.db";
  DataSet() {
    Engine::Create(enginePath, true);
    Engine engine;
    engine.Open(enginePath);
    EngineFill(engine, records);
    engine.Close();
    sqlite3* db = PlainOpen(plainPath);
    PlainFill(db, records, true);
    sqlite3_close(db);
  }
  static DataSet& Get() {
    static DataSet data;
    return data;
  }
};

// The program run again with --btrv_build_memory=<how>:<path> (BtrvOnlineBuildBench.cpp):
// builds the key, prints the rise of its peak memory in MB, and returns the exit code.
int RunBuildMemoryChild(const std::string& how, const std::string& path);

}  // namespace btrv_bench
