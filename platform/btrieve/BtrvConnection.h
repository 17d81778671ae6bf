#pragma once
// One SQLite connection on the database of a data file: configured for the engine, holding
// the keys as it last read them, and running the operations of position blocks on records and
// keys. Which position block a call comes through is the caller's business: the call passes
// that block's position.
//
// Configuration. The database is opened without trusting its schema (no function but the key
// function in its indexes, no triggers, no views), with no room to attach another database,
// `synchronous=FULL`, the journal of BtrvJournal and the busy wait of BtrvBusyWait (1 s while
// opening, 5 s after). Open checks that the schema is the engine's own (BtrvSchema).
//
// Snapshots. Each operation runs on one snapshot (BtrvSnapshot): the statement reading the
// key generation stays stepped while the operation's queries run, and the keys are read again
// when the generation differs from the one cached. Inside a transaction the connection holds
// the write lock, so the first check of the transaction holds until its end.
//
// Invariants: the record count in btrv_file equals the number of rows of btrv_record in every
// committed state; the cached keys are used only inside a snapshot whose key generation equals
// the cached one; outside a transaction no write transaction is open.
// Thread-safety: none of its own; one thread at a time, holding Mutex() (every operation but
// Open requires it).
//
// The members are implemented by concern: BtrvConnection.cpp (opening, keys, transactions),
// BtrvConnectionReads.cpp, BtrvConnectionWrites.cpp, BtrvConnectionKeys.cpp (Create Index,
// Drop Index, replacing the content) and BtrvConnectionOwner.cpp.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBuffer.h"
#include "platform/btrieve/BtrvBusyWait.h"
#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvFileSystem.h"
#include "platform/btrieve/BtrvGate.h"
#include "platform/btrieve/BtrvLockDescriptors.h"
#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvKeyQueries.h"
#include "platform/btrieve/BtrvPosition.h"
#include "platform/btrieve/BtrvSeek.h"
#include "platform/btrieve/BtrvStatement.h"

class BtrvConnection {
 public:
  enum class Access { kNormal, kReadOnly, kExclusive };

  BtrvConnection(const BtrvConnection&) = delete;
  BtrvConnection& operator=(const BtrvConnection&) = delete;
  ~BtrvConnection();

  // Opens a connection on the data file at `path`, read-write when `writable`, and checks that
  // the file is one of ours; a writable connection in WAL mode borrows its gate's descriptor
  // from `lockDescriptors`. Returns a status.
  static int Open(const std::string& path, bool writable,
                  const std::shared_ptr<BtrvLockDescriptors>& lockDescriptors,
                  std::shared_ptr<BtrvConnection>& connection);

  VMutex& Mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Keeps SQLite's write lock for the life of the connection (exclusive open); 88 when
  // another connection holds a transaction.
  int HoldExclusively() REQUIRES(mutex_);
  // Reads the keys again when the schema changed since the connection last checked it.
  int CheckSchemaUnchanged() REQUIRES(mutex_);

  // Owners (BtrvConnectionOwner.cpp). CheckOwner sets `readOnly` when the owner's mode gives
  // read-only access without it.
  int CheckOwner(const BtrvFileIdentity& file, const std::string& owner, bool ownerValid, Access access,
                 bool& readOnly) REQUIRES(mutex_);
  int HasOwner(bool& hasOwner) REQUIRES(mutex_);
  int SetOwner(const std::string& owner, int mode) REQUIRES(mutex_);

  // Reads (BtrvConnectionReads.cpp). Stat writes the file header and every key's blocks into
  // `out`; `written` tells how many bytes. Get: `key` gives the value sought (Equal,
  // Greater...) and receives the found record's value.
  int Stat(BtrvBuffer out, std::size_t& written) REQUIRES(mutex_);
  int Get(BtrvPosition& position, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
          std::size_t& written) REQUIRES(mutex_);

  // Writes (BtrvConnectionWrites.cpp). `keyNumber` -1 leaves the position alone; otherwise the
  // record becomes the position on that key and its key value goes to `key`.
  int Insert(BtrvPosition& position, const unsigned char* record, std::size_t size, int keyNumber, BtrvBuffer key)
      REQUIRES(mutex_);
  int Update(BtrvPosition& position, const unsigned char* record, std::size_t size, int keyNumber, BtrvBuffer key)
      REQUIRES(mutex_);
  int Delete(BtrvPosition& position) REQUIRES(mutex_);

  // Keys (BtrvConnectionKeys.cpp). `keyNumber` from 0 to 118 names the new key; -1 takes the
  // lowest free number. `renumber`: the keys above the dropped one move down by one.
  int CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) REQUIRES(mutex_);
  int DropIndex(BtrvPosition& position, int keyNumber, bool renumber) REQUIRES(mutex_);
  // Replaces the whole content by an empty file of `definition`, in one transaction, so that
  // every other connection sees the old file or the new one.
  int Replace(const BtrvFileDefinition& definition) REQUIRES(mutex_);

  // A transaction spanning the calls until Commit or Rollback.
  int BeginTransaction() REQUIRES(mutex_);
  int CommitTransaction() REQUIRES(mutex_);
  void RollbackTransaction() REQUIRES(mutex_);
  bool InTransaction() const REQUIRES(mutex_) { return inTransaction_; }

 private:
  friend class BtrvSnapshot;
  friend class BtrvWriteScope;

  struct KeyEntry {
    KeyEntry(const BtrvKey& key, std::int64_t indexNumber);
    BtrvKey key;
    BtrvKeyQueries queries;
  };

  explicit BtrvConnection(sqlite3* db);
  int Configure(const std::string& path, bool writable, const std::shared_ptr<BtrvLockDescriptors>& lockDescriptors);
  int LoadFileRow();
  int LoadKeys();
  // Compiles `statement` at its first use: 30 when the database lacks what it reads.
  int Ready(BtrvStatement& statement);
  int Run(BtrvStatement& statement);
  // The number in the first column of the one row that `sql` returns (30 when none).
  int ReadNumber(const char* sql, std::int64_t& value);
  int CommitTransactionBody();
  KeyEntry* FindKey(int keyNumber);
  int LowestFreeKeyNumber() const;
  unsigned SegmentCount() const;
  std::int64_t DataVersion() const;
  std::int64_t SchemaVersion();

  // Reads: `current` null: inside a Snapshot. Otherwise set to whether every query of the read
  // saw the data version at which the keys were last checked; false means repeat in a Snapshot.
  int Find(BtrvPosition& position, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
           std::size_t& written, bool* current);
  int StepKeyStatement(BtrvStatement& statement, const unsigned char* probe, std::size_t length, std::int64_t fromId,
                       bool* current);
  int FetchRecord(std::int64_t id, std::vector<unsigned char>& record);
  void PositionOn(BtrvPosition& position, KeyEntry* entry, std::int64_t id, const unsigned char* record,
                  std::size_t size, BtrvBuffer key);
  // Writes.
  int CheckRecordSize(std::size_t size) const;
  int PrepareKeyOutput(int keyNumber, BtrvBuffer key, KeyEntry*& entry);

  sqlite3* db_;
  VMutex mutex_;
  std::optional<BtrvLockDescriptor> gateDescriptor_;
  BtrvGate gate_;
  BtrvBusyWait busyWait_;
  bool inTransaction_ = false;
  bool transactionChecked_ = false;
  std::int64_t pendingCountDelta_ = 0;
  std::int64_t keyGeneration_ = -1;
  std::int64_t checkedDataVersion_ = 0;  // data version of the last Snapshot; 0: none valid
  std::int64_t checkedSchemaVersion_ = -1;
  std::int64_t recordCount_ = 0;
  unsigned recordLength_ = 0;
  unsigned pageSize_ = 0;
  unsigned fileFlags_ = 0;
  std::map<int, KeyEntry> keys_;
  BtrvStatement generation_{"SELECT key_generation, record_count FROM btrv_file WHERE id = 1"};
  BtrvStatement schemaVersion_{"PRAGMA schema_version"};
  BtrvStatement owner_{"SELECT owner_hash, owner_mode FROM btrv_file WHERE id = 1"};
  BtrvStatement insert_{"INSERT INTO btrv_record(data) VALUES(?1)"};
  BtrvStatement update_{"UPDATE btrv_record SET data = ?1 WHERE id = ?2"};
  BtrvStatement delete_{"DELETE FROM btrv_record WHERE id = ?1"};
  BtrvStatement fetch_{"SELECT data FROM btrv_record WHERE id = ?1"};
  BtrvStatement addCount_{"UPDATE btrv_file SET record_count = record_count + ?1 WHERE id = 1"};
  BtrvStatement begin_{"BEGIN IMMEDIATE"};
  BtrvStatement commit_{"COMMIT"};
  BtrvStatement rollback_{"ROLLBACK"};
};
