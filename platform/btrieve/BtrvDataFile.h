#pragma once
// One open of a data file: a SQLite connection of its own on the database at the data file's
// path, the keys as that connection last read them, and the position of Get operations.
//
// Storage: table btrv_file holds the one row of the file definition (record length, page
// size, file flags), the record count, the owner's hash and a key generation that every
// Create Index and Drop Index raises; btrv_key holds each key's number, its SQLite index and
// its key blocks; btrv_record holds the records as BLOBs, the rowid giving
// insertion order. Each key is an index on btrv_key(data, <blocks>), a registered
// deterministic function giving the key's ordered value (BtrvKey); keys without duplicates
// are UNIQUE indexes, and the rowid that SQLite appends orders duplicates by insertion.
//
// Invariants: the record count in btrv_file equals the number of rows of btrv_record in every
// committed state; the rows of btrv_key and the SQLite indexes agree; the cached keys are
// used only inside a snapshot whose key generation equals the cached one.
// Thread-safety: none; one thread at a time (BTRCALL serialises calls per open file).

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvStatement.h"

class BtrvDataFile {
 public:
  enum class Access { kNormal, kReadOnly, kExclusive };
  enum class Seek { kEqual, kNext, kPrevious, kGreater, kGreaterOrEqual, kLess, kLessOrEqual, kFirst, kLast };

  // A caller's buffer: `capacity` bytes at `bytes` (null when capacity is 0).
  struct Buffer {
    unsigned char* bytes = nullptr;
    std::size_t capacity = 0;
  };

  BtrvDataFile(const BtrvDataFile&) = delete;
  BtrvDataFile& operator=(const BtrvDataFile&) = delete;
  ~BtrvDataFile();

  // Makes a new data file at `path`. An existing file is refused (59) unless `replace`.
  static int Create(const std::string& path, const BtrvFileDefinition& definition, bool replace);
  // Opens the data file at `path` for `access`, checking `owner` when the file has one.
  static int Open(const std::string& path, const std::string& owner, bool ownerValid, Access access,
                  std::unique_ptr<BtrvDataFile>& file);

  // Writes the file header and every key's blocks into `out`; `written` tells how many bytes.
  int Stat(Buffer out, std::size_t& written);
  // `keyNumber` -1 leaves the position alone; otherwise the record becomes the position on
  // that key and its key value goes to `key`.
  int Insert(const unsigned char* record, std::size_t size, int keyNumber, Buffer key);
  int Update(const unsigned char* record, std::size_t size, int keyNumber, Buffer key);
  int Delete();
  // `key` gives the value sought (Equal, Greater...) and receives the found record's value.
  int Get(Seek seek, int keyNumber, Buffer key, Buffer data, std::size_t& written);
  // `keyNumber` from 0 to 118 names the new key; -1 takes the lowest free number.
  int CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber);
  // `renumber`: the keys above the dropped one move down by one.
  int DropIndex(int keyNumber, bool renumber);
  int SetOwner(const std::string& owner, int mode);

  // A transaction spanning the calls until Commit or Rollback.
  int BeginTransaction();
  int CommitTransaction();
  void RollbackTransaction();
  bool InTransaction() const { return inTransaction_; }

 private:
  struct KeyEntry {
    BtrvKey key;
    std::string indexName;
    std::string expression;
    BtrvStatement statements[11];  // per Seek, then next and previous duplicate
  };
  struct Position {
    int keyNumber = -1;
    std::vector<unsigned char> ordered;
    std::int64_t id = 0;
    bool onRecord = false;
  };
  class Snapshot;
  class WriteScope;

  explicit BtrvDataFile(sqlite3* db);
  static int Configure(sqlite3* db, const std::string& path, bool writable);
  static int InitialiseSchema(sqlite3* db, const BtrvFileDefinition& definition);
  static int AddKey(sqlite3* db, const BtrvKey& key, std::int64_t indexNumber);
  static int ResetInPlace(const std::string& path, const BtrvFileDefinition& definition);
  static int CreateFresh(const std::string& path, const BtrvFileDefinition& definition, bool replace);
  int CommitTransactionBody();
  int LoadFileRow();
  int LoadKeys();
  int CheckOwner(const std::string& owner, bool ownerValid, Access access);
  int Exec(const char* sql);
  KeyEntry* FindKey(int keyNumber);
  int LowestFreeKeyNumber() const;
  unsigned SegmentCount() const;
  BtrvStatement& KeyStatement(KeyEntry& entry, Seek seek, bool duplicatesOnly);
  int FetchRecord(std::int64_t id, std::vector<unsigned char>& record);
  std::int64_t DataVersion() const;
  // `current` null: inside a Snapshot. Otherwise set to whether every query of the read saw
  // the data version at which the keys were last checked; false means repeat in a Snapshot.
  int Find(Seek seek, int keyNumber, Buffer key, Buffer data, std::size_t& written, bool* current);
  int StepKeyStatement(BtrvStatement& statement, const unsigned char* probe, std::size_t length,
                       std::int64_t fromId, bool* current);
  int CheckRecordSize(std::size_t size) const;
  int PrepareKeyOutput(int keyNumber, Buffer key, KeyEntry*& entry);
  void PositionOn(KeyEntry* entry, std::int64_t id, const unsigned char* record, std::size_t size, Buffer key);
  int WritableStatus() const;

  sqlite3* db_;
  bool readOnly_ = false;
  bool inTransaction_ = false;
  bool transactionChecked_ = false;
  std::int64_t pendingCountDelta_ = 0;
  std::int64_t keyGeneration_ = -1;
  std::int64_t checkedDataVersion_ = 0;  // data version of the last Snapshot; 0: none valid
  std::int64_t recordCount_ = 0;
  unsigned recordLength_ = 0;
  unsigned pageSize_ = 0;
  unsigned fileFlags_ = 0;
  std::map<int, KeyEntry> keys_;
  Position position_;
  BtrvStatement generation_;
  BtrvStatement insert_;
  BtrvStatement update_;
  BtrvStatement delete_;
  BtrvStatement fetch_;
  BtrvStatement addCount_;
};
