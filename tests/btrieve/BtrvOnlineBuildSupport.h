#pragma once
// What the tests of key builds share: a file of records with fields that keys cover, a writer
// making random changes to it, the check that a key holds exactly the file's records in
// order, and an environment variable set for a scope.
//
// Records (64 bytes): a 4-byte id at 0 (key 0, unique), a 6-byte text at 4 and a 2-byte number
// at 10 drawn from few values (a key on both has many duplicates), a 4-byte serial at 12 that
// no two records share, filler after.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SlowFiles.h"

inline constexpr unsigned kRecordLength = 64;
inline constexpr std::uint32_t kBusyRecords = 200000;
inline const SegmentDef kIdKey{1, 4, 0, BTRV_TYPE_INTEGER};
inline const std::vector<SegmentDef> kTextNumberKey = {{5, 6, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE,
                                                        BTRV_TYPE_STRING},
                                                       {11, 2, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE,
                                                        BTRV_TYPE_UNSIGNED_BINARY}};
inline const std::vector<SegmentDef> kSerialKey = {{13, 4, BTRV_KEY_MODIFIABLE, BTRV_TYPE_UNSIGNED_BINARY}};
// The filler: one value in every record, a key nobody may change.
inline const std::vector<SegmentDef> kFillerKey = {{17, 4, BTRV_KEY_DUPLICATES, BTRV_TYPE_STRING}};

inline std::uint32_t SerialOf(std::uint32_t id) { return id * 16 + 1; }

inline std::string MakeRecord(std::uint32_t id, const std::string& text, std::uint16_t number, std::uint32_t serial,
                              char filler = '.') {
  std::string record(kRecordLength, filler);
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, text.data(), std::min<std::size_t>(text.size(), 6));
  std::memcpy(record.data() + 10, &number, 2);
  std::memcpy(record.data() + 12, &serial, 4);
  return record;
}

inline std::string IdKey(std::uint32_t id) { return std::string(reinterpret_cast<const char*>(&id), 4); }
inline std::string SerialKey(std::uint32_t serial) { return std::string(reinterpret_cast<const char*>(&serial), 4); }

// One of four texts.
inline std::string TextOf(unsigned draw) {
  std::string text = "AAAAAA";
  text[0] = static_cast<char>('A' + (draw & 1));
  text[5] = static_cast<char>('A' + ((draw >> 1) & 1));
  return text;
}

inline short Transaction(unsigned short operation) {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  return BTRCALL(operation, block, nullptr, nullptr, nullptr, 0, 0);
}

// A new file of `count` records (ids 0 to count - 1) with key 0 on the id.
inline void FillFile(const std::string& path, std::uint32_t count) {
  ASSERT_EQ(CreateDataFile(path, FileDefinition(kRecordLength, 4096, {{kIdKey}})), 0);
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  ASSERT_EQ(Transaction(BTRV_OP_BEGIN_TRANSACTION), 0);
  for (std::uint32_t id = 0; id < count; ++id) {
    ASSERT_EQ(file.Insert(MakeRecord(id, TextOf(id * 7 + id / 3), static_cast<std::uint16_t>(id % 8), SerialOf(id))),
              0);
  }
  ASSERT_EQ(Transaction(BTRV_OP_END_TRANSACTION), 0);
}

// The value a key of `segments` gives `record`, made here from the layout: the bytes of a
// string, an unsigned binary number big-endian. Its byte order is the key's order.
inline std::string OrderedValue(const std::string& record, const std::vector<SegmentDef>& segments) {
  std::string value;
  for (const SegmentDef& segment : segments) {
    std::string bytes = record.substr(segment.position - 1, segment.length);
    if (segment.type == BTRV_TYPE_UNSIGNED_BINARY) std::reverse(bytes.begin(), bytes.end());
    value += bytes;
  }
  return value;
}

// Key `keyNumber` of `segments` reaches every record of the file (as key 0 reads them), each
// once, in key order, forward and backward; a unique key's values differ.
inline void ExpectExactKey(OpenedFile& file, signed char keyNumber, const std::vector<SegmentDef>& segments) {
  short status = 0;
  std::vector<std::string> all = file.Walk(0, &status);
  ASSERT_EQ(status, BTRV_STATUS_END_OF_FILE);
  std::vector<std::string> walked = file.Walk(keyNumber, &status, false, all.size() + 1);
  ASSERT_EQ(status, BTRV_STATUS_END_OF_FILE) << "the key reaches more records than the file holds";
  EXPECT_EQ(walked.size(), all.size());
  EXPECT_EQ(file.RecordCount(), all.size());
  for (std::size_t i = 1; i < walked.size(); ++i) {
    ASSERT_LE(OrderedValue(walked[i - 1], segments), OrderedValue(walked[i], segments)) << "out of order at " << i;
  }
  std::vector<std::string> backwards = file.Walk(keyNumber, &status, true, all.size() + 1);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_TRUE(backwards == walked) << "walking backward meets other records";
  auto byValue = [&](const std::string& a, const std::string& b) {
    const std::string first = OrderedValue(a, segments), second = OrderedValue(b, segments);
    return first != second ? first < second : a < b;
  };
  std::sort(all.begin(), all.end(), byValue);
  std::sort(walked.begin(), walked.end(), byValue);
  EXPECT_TRUE(all == walked) << "the key does not hold exactly the file's records";
  if (!(segments.front().flags & BTRV_KEY_DUPLICATES)) {
    for (std::size_t i = 1; i < all.size(); ++i)
      ASSERT_NE(OrderedValue(all[i - 1], segments), OrderedValue(all[i], segments)) << "a unique key holds twice";
  }
}

// Random changes to a file filled by FillFile, as writer `number` (1 to 15): inserts of new
// ids, updates of the text, number and serial of a record, deletes, alone or one to three in
// a transaction that commits or aborts. New serials are its own, so no two records share
// one. Failures counts what a writer must never meet: any status but "not found" for the Get
// and "no current record" for a record another writer deleted meanwhile.
class RandomWriter {
 public:
  RandomWriter(const std::string& path, unsigned number, unsigned seed)
      : random_(seed),
        nextId_(0x10000000u + number * 0x01000000u),
        firstId_(nextId_),
        nextSerial_(0x40000000u + number * 0x01000000u) {
    ready_ = file_.Open(path) == 0;
  }

  bool Ready() const { return ready_; }
  long Operations() const { return operations_; }
  long Failures() const { return failures_; }

  void Step() {
    const bool together = random_() % 3 == 0;
    if (together && Transaction(BTRV_OP_BEGIN_TRANSACTION) != 0) {
      ++failures_;
      return;
    }
    const unsigned changes = together ? 1 + random_() % 3 : 1;
    for (unsigned i = 0; i < changes; ++i) Change(together);
    if (together && Transaction(random_() % 3 == 0 ? BTRV_OP_ABORT_TRANSACTION : BTRV_OP_END_TRANSACTION) != 0)
      ++failures_;
  }

 private:
  void Change(bool inTransaction) {
    ++operations_;
    const unsigned kind = random_() % 3;
    if (kind == 0) {
      Expect(file_.Insert(NewVersion(nextId_++)), false);
      return;
    }
    // A record of the file's first ones, or one of this writer's own.
    const std::uint32_t id = random_() % 2 == 0 || nextId_ == firstId_
                                 ? static_cast<std::uint32_t>(random_() % kBusyRecords)
                                 : firstId_ + static_cast<std::uint32_t>(random_() % (nextId_ - firstId_));
    std::string key = IdKey(id), record;
    const short found = file_.Get(BTRV_OP_GET_EQUAL, 0, key, record);
    if (found == BTRV_STATUS_KEY_NOT_FOUND) return;
    if (found != 0) {
      ++failures_;
      return;
    }
    Expect(kind == 1 ? file_.Update(NewVersion(id), 0) : file_.Delete(), !inTransaction);
  }

  std::string NewVersion(std::uint32_t id) {
    return MakeRecord(id, TextOf(random_()), static_cast<std::uint16_t>(random_() % 8), nextSerial_++);
  }

  // `gone`: the record may have been deleted by another writer since it was read.
  void Expect(short status, bool gone) {
    if (status != 0 && !(gone && status == BTRV_STATUS_INVALID_POSITIONING)) ++failures_;
  }

  OpenedFile file_;
  std::mt19937 random_;
  std::uint32_t nextId_;
  const std::uint32_t firstId_;
  std::uint32_t nextSerial_;
  bool ready_ = false;
  long operations_ = 0;
  long failures_ = 0;
};

// An environment variable set for a scope, and put back. Set it before starting the threads
// that may read it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* previous = ::getenv(name)) previous_ = previous;
    ::setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (previous_.empty()) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, previous_.c_str(), 1);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::string previous_;
};

// The names of the tables and indexes in the database at `path`, read with SQLite itself.
inline std::vector<std::string> SchemaNames(const std::string& path) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema ORDER BY name", -1, &statement, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return names;
}

// The key numbers that Stat reports.
inline std::vector<int> KeyNumbers(OpenedFile& file) {
  std::vector<unsigned char> stat;
  EXPECT_EQ(file.Stat(stat), 0);
  std::vector<int> numbers;
  for (std::size_t offset = 16; offset + 16 <= stat.size(); offset += 16) {
    if (!(GetU16(&stat[offset + 4]) & BTRV_KEY_SEGMENTED)) numbers.push_back(stat[offset + 14]);
  }
  return numbers;
}

// The keys that the builds of the tests make, by name.
inline const std::vector<SegmentDef>& KeyNamed(const std::string& name) {
  return name == "serial" ? kSerialKey : kTextNumberKey;
}

// Child role: builds key 1 (args[1], "text" or "serial") on the file at args[0] with every
// read and write of a file paused by args[2] and args[3] microseconds and the progress
// published at each chunk; says "building" before, then Create Index's status, and waits for
// its input to end.
inline int SlowBuildRole(const std::vector<std::string>& args) {
  ::setenv("VORMAK_BTRV_BUILD_PUBLISH_MS", "1", 1);
  SlowFiles slow(std::chrono::microseconds(std::stol(args.at(2))), std::chrono::microseconds(std::stol(args.at(3))));
  OpenedFile file;
  if (file.Open(args.at(0)) != 0) return 2;
  TellParent("building");
  TellParent(std::to_string(file.CreateIndex(KeyNamed(args.at(1)), 128 + 1)));
  ReadFromParent();
  return 0;
}
inline const bool kSlowBuildRole = RegisterChildRole("btrv-slow-build", &SlowBuildRole);
