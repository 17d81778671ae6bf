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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBackend.h"
#include "platform/btrieve/BtrvBuffer.h"
#include "platform/btrieve/BtrvBuildPlan.h"
#include "platform/btrieve/BtrvBuildTables.h"
#include "platform/btrieve/BtrvBusyWait.h"
#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvFileSystem.h"
#include "platform/btrieve/BtrvGate.h"
#include "platform/btrieve/BtrvLockDescriptors.h"
#include "platform/btrieve/BtrvKey.h"
#include "platform/btrieve/BtrvKeyEntries.h"
#include "platform/btrieve/BtrvKeyQueries.h"
#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvPosition.h"
#include "platform/btrieve/BtrvSeek.h"
#include "platform/btrieve/BtrvStatement.h"

class BtrvDataFile;

class BtrvConnection : public BtrvBackendConnection {
 public:
  BtrvConnection(const BtrvConnection&) = delete;
  BtrvConnection& operator=(const BtrvConnection&) = delete;
  ~BtrvConnection() override;

  // Opens a connection on `file` (which it must not outlive), read-write when the file is
  // writable, and checks that the file is one of ours; a writable connection in WAL mode
  // borrows its gate's descriptor from the file's lock descriptors. Returns a status.
  static int Open(const BtrvDataFile& file, std::shared_ptr<BtrvConnection>& connection);

  VMutex& Mutex() override RETURN_CAPABILITY(mutex_) { return mutex_; }
  unsigned RecordLength() const { return recordLength_; }
  // The record count at the connection's last snapshot.
  std::int64_t RecordCountSeen() const { return recordCount_; }
  // True when the keys last read show a build's tables in the file, live or dead.
  bool SeesBuild() const { return building_.has_value(); }

  // Keeps SQLite's write lock for the life of the connection (exclusive open); 88 when
  // another connection holds a transaction or a key is built on the file.
  int HoldExclusively() override REQUIRES(mutex_);
  // Reads the keys again when the schema changed since the connection last checked it.
  int CheckSchemaUnchanged() override REQUIRES(mutex_);

  // Owners (BtrvConnectionOwner.cpp), by the rule of BtrvOwnerCheck.
  int CheckOwner(const BtrvFileIdentity& file, const std::string& owner, bool ownerValid, Access access,
                 bool& readOnly) override REQUIRES(mutex_);
  int HasOwner(bool& hasOwner) override REQUIRES(mutex_);
  int SetOwner(const std::string& owner, int mode) override REQUIRES(mutex_);

  // Reads (BtrvConnectionReads.cpp). Stat writes the file header and every key's blocks into
  // `out`; `written` tells how many bytes. Get: `key` gives the value sought (Equal,
  // Greater...) and receives the found record's value. A SQLite connection steps through its
  // own statements and reads nothing ahead.
  int Stat(BtrvBuffer out, std::size_t& written) override REQUIRES(mutex_);
  int Get(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
          std::size_t& written) override REQUIRES(mutex_);

  // Writes (BtrvConnectionWrites.cpp). `keyNumber` -1 leaves the position alone; otherwise the
  // record becomes the position on that key and its key value goes to `key`.
  int Insert(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
             BtrvBuffer key) override REQUIRES(mutex_);
  int Update(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
             BtrvBuffer key) override REQUIRES(mutex_);
  int Delete(BtrvCursor& cursor) override REQUIRES(mutex_);

  // Keys (BtrvConnectionKeys.cpp). Create Index builds online (BtrvOnlineBuild) with this
  // connection as the writer. `renumber`: the keys above the dropped one move down by one.
  // 85 while a key is built on the file.
  int CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) override REQUIRES(mutex_);
  int DropIndex(BtrvCursor& cursor, int keyNumber, bool renumber) override REQUIRES(mutex_);
  // Replaces the whole content by an empty file of `definition`, in one transaction, so that
  // every other connection sees the old file or the new one; 85 while a key is built on it.
  int Replace(const BtrvFileDefinition& definition) override REQUIRES(mutex_);

  // Key builds (BtrvConnectionBuild.cpp): the steps that BtrvOnlineBuild runs on the file, all
  // but the reads on this connection (the writer), the reads on connections of their own.
  // StartBuild, with the build's lock held (BtrvFileSystem::kBuildLockByte), checks the key's
  // number and room against the keys, removes what a dead build left, and makes the build's
  // tables and row: from its commit on, every writer logs its changes of the key. `key` is
  // parsed; `keyNumber` -1 takes the lowest free number. Builds commit without a flush but the
  // last (SetBuildDurability, outside a chunk; EndBuild puts the flush back).
  int StartBuild(BtrvKey key, int keyNumber, const BtrvBuildOrigin& origin, BtrvBuildPlan& plan) REQUIRES(mutex_);
  void SetBuildDurability(bool durable) REQUIRES(mutex_);
  // Readers: the records with ids from `first` to `last`, in id order, to `record` (id,
  // bytes, size), which returns a status (not 0 stops the scan with it). The records come
  // from a series of short read transactions: each is read as one of its versions since the
  // build's start, which is all that applying the log needs.
  int ScanRecords(std::int64_t first, std::int64_t last,
                  const std::function<int(std::int64_t, const unsigned char*, std::size_t)>& record)
      REQUIRES(mutex_);
  // A chunk of the build: one write transaction, in the gate's turn.
  int BeginBuildChunk() REQUIRES(mutex_);
  int CommitBuildChunk() REQUIRES(mutex_);
  void AbortBuildChunk() REQUIRES(mutex_);
  // True when another writer waits for the gate; false without a gate.
  bool WritersWait() const { return gate_.OthersWaiting(); }
  bool HasGate() const { return gate_.Enabled(); }
  // Inside a chunk: `count` entries of `entrySize` bytes (the value, then the id in 8
  // big-endian bytes) at `entries`, added to the build's entries.
  int AppendBuildEntries(const unsigned char* entries, std::size_t count, std::size_t entrySize) REQUIRES(mutex_);
  int PublishBuild(const BtrvBuildStanding& standing) REQUIRES(mutex_);
  // At most `limit` logged changes after `sequence`, in order.
  int ReadBuildChanges(std::int64_t sequence, int limit, std::vector<BtrvBuildChange>& changes) REQUIRES(mutex_);
  // Makes the entries agree with the record after `change`.
  int ApplyBuildChange(const BtrvBuildChange& change) REQUIRES(mutex_);
  // Whether records `first` and `second` hold the same value of the key built now.
  int RecordsShareValue(std::int64_t first, std::int64_t second, bool& share) REQUIRES(mutex_);
  // How many entries hold `value`, counting no further than 2.
  int CountBuildEntries(const unsigned char* value, std::size_t length, int& count) REQUIRES(mutex_);
  // Outside a chunk: checkpoints what the build wrote, flushing the WAL.
  void CheckpointBuild() REQUIRES(mutex_) { CheckpointIfDue(1); }
  // Inside the last chunk: the key joins the file's keys, and the build's tables go.
  int FinishBuild() REQUIRES(mutex_);
  // In a chunk of its own: removes everything of the build. Returns a status.
  int AbandonBuild() REQUIRES(mutex_);
  // Forgets the build (after FinishBuild or AbandonBuild, or when both failed) and puts the
  // flush of every commit back.
  void EndBuild() REQUIRES(mutex_);
  // When the file holds the tables of a build whose builder died, removes them, with the
  // build's lock taken through `buildLock` (nothing when a live builder holds it). Returns a
  // status.
  int RemoveDeadBuild(int buildLock) REQUIRES(mutex_);
  // The same at Open, on a writable file, with a build's lock of its own.
  void RemoveDeadBuild() override REQUIRES(mutex_);
  // The build's row, in a snapshot of its own; `found` false when the file has none. `key`
  // comes with its number.
  int ReadBuild(bool& found, BtrvBuildStanding& standing, BtrvBuildOrigin& origin, BtrvKey& key) REQUIRES(mutex_);
  // True when the keys last read show a build whose builder lives (seen through `probe`, a
  // descriptor that is not the builder's).
  bool BuildUnderWay(int probe) const REQUIRES(mutex_) { return BuilderLives(probe); }

  // A transaction spanning the calls until Commit or Rollback.
  int BeginTransaction() override REQUIRES(mutex_);
  int CommitTransaction() override REQUIRES(mutex_);
  void RollbackTransaction() override REQUIRES(mutex_);
  bool InTransaction() const override REQUIRES(mutex_) { return inTransaction_; }

 private:
  friend class BtrvSnapshot;
  friend class BtrvWriteScope;

  struct KeyEntry {
    explicit KeyEntry(const BtrvSchema::StoredKey& stored);
    BtrvKey key;
    BtrvKeyQueries queries;
    std::unique_ptr<BtrvKeyEntries> entries;  // for a key kept in an entries table
  };
  // The key a build under way makes, whose changes the writes log for it (BtrvBuildTables).
  struct Building {
    BtrvKey key;
    std::int64_t entriesNumber = 0;
  };

  // Checkpoints. The connections of a file in WAL mode replace SQLite's automatic checkpoint
  // by their own: a write checkpoints, passively, at its end when the WAL holds 1000 frames or
  // more, still in its turn (a checkpoint beside the next write's flush slowed both: the
  // writers made half as many writes); but not while a key is built on the file, whose
  // builder checkpoints what it writes outside its turn (every 4096 frames, after a chunk, and
  // at its end), so that no writer copies a build's pages inside its own write.
  static constexpr int kWriterCheckpointFrames = 1000;
  static constexpr int kBuildCheckpointFrames = 4096;
  static int NoteWalSize(void* self, sqlite3* db, const char* database, int frames);
  void CheckpointIfDue(int frames);
  void CheckpointAfterWrite();

  BtrvConnection(sqlite3* db, const BtrvDataFile& file);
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
  // The body of StartBuild, inside its chunk.
  int PrepareBuild(BtrvKey key, int keyNumber, const BtrvBuildOrigin& origin, BtrvBuildPlan& plan);
  std::vector<const BtrvKey*> KeysInOrder() const;
  // True when the keys last read show a build whose builder lives (BuildUnderWay), through
  // `probe`, or through the file's own probe (LiveBuild).
  bool BuilderLives(int probe) const;
  bool LiveBuild();
  int PrepareKeyOutput(int keyNumber, BtrvBuffer key, KeyEntry*& entry);
  // True when a write changes more than the record: entries tables, or a build's log.
  bool WritesBeyondTheRecord() const;
  int CheckUniqueEntries(std::int64_t id, const unsigned char* old, std::size_t oldSize, const unsigned char* record,
                         std::size_t size);
  int ChangeEntries(std::int64_t id, const unsigned char* old, std::size_t oldSize, const unsigned char* record,
                    std::size_t size);
  int LogChange(std::int64_t id, const unsigned char* old, std::size_t oldSize, const unsigned char* record,
                std::size_t size);

  sqlite3* db_;
  const BtrvDataFile& file_;
  VMutex mutex_;
  std::shared_ptr<BtrvLockDescriptors> lockDescriptors_;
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
  std::optional<Building> building_;
  std::unique_ptr<BtrvBuildTables> build_;  // the build this connection runs, from its start
  BtrvStatement generation_{"SELECT key_generation, record_count FROM btrv_file WHERE id = 1"};
  BtrvStatement schemaVersion_{"PRAGMA schema_version"};
  BtrvStatement owner_{"SELECT owner_hash, owner_mode FROM btrv_file WHERE id = 1"};
  BtrvStatement insert_{"INSERT INTO btrv_record(data) VALUES(?1)"};
  BtrvStatement update_{"UPDATE btrv_record SET data = ?1 WHERE id = ?2"};
  BtrvStatement delete_{"DELETE FROM btrv_record WHERE id = ?1"};
  BtrvStatement fetch_{"SELECT data FROM btrv_record WHERE id = ?1"};
  BtrvStatement addCount_{"UPDATE btrv_file SET record_count = record_count + ?1 WHERE id = 1"};
  BtrvStatement durable_{"PRAGMA synchronous=FULL"};
  BtrvStatement lazy_{"PRAGMA synchronous=NORMAL"};
  bool wal_ = false;
  int walFrames_ = 0;  // the WAL's size at this connection's last commit
  BtrvStatement logChange_{"INSERT INTO btrv_build_log(id, old, new) VALUES(?1, ?2, ?3)"};
  BtrvStatement savepoint_{"SAVEPOINT btrv_write"};
  BtrvStatement release_{"RELEASE btrv_write"};
  BtrvStatement rollbackToSavepoint_{"ROLLBACK TO btrv_write"};
  BtrvStatement begin_{"BEGIN IMMEDIATE"};
  BtrvStatement commit_{"COMMIT"};
  BtrvStatement rollback_{"ROLLBACK"};
};
