#pragma once
// One connection to the server of a linked data file (BtrvServerTable), holding the keys as it
// last read them and running the operations of position blocks with the same statuses, key
// order, owner rules, record counts and transactions as a SQLite connection (BtrvConnection).
//
// Keys. Every statement that depends on the keys also returns the file's key generation (or
// runs only while it equals the cached one), in the same round trip; when it differs the
// connection reads the keys again and repeats the operation, so a call never uses keys the
// file no longer has.
//
// Writes and the file's write lock. Every write takes the row lock of the file's row first
// (BtrvServerSchema) and keeps it to its commit: outside a transaction the write, the record
// count and the announcement of the commit are one statement, one round trip; inside one the
// lock is taken when the transaction joins the file, whatever the first call (as a SQLite
// transaction takes the write lock), so the transaction sees no other client's change and
// other clients' writes wait for its end (5 s, then 85). The records' table is always locked
// before the file's row, so that no two clients wait for each other: a write's statement locks
// the table as it starts, a transaction locks it as it joins the file, and a change that drops
// the table or an index takes the table whole before the row. A duplicate key never raises an
// error that would abort the server's transaction: inserts skip the conflict (ON CONFLICT DO
// NOTHING) and updates check the unique keys in the statement, so 5 leaves the caller's
// transaction usable. The record count changes with every write outside a transaction, and
// once at the commit inside one.
//
// Visibility. A read that goes to the server sees what was committed when it ran, and the
// connection's own transaction. Batches read ahead (BtrvCursor) are served only while View()
// has not moved: it moves with every write of this process on the table, with every
// transaction boundary and change of keys on this connection, and whenever the server
// announces a commit of another client on the table (checked, without a round trip, at every
// read). A commit of another client is therefore seen by every read that starts after its
// announcement has reached this connection: at once for reads that go to the server, and for
// steps served from a batch once the announcement, which the server sends as the commit
// completes, has arrived.
//
// Lost server: a call that finds the connection broken gives 95; inside a transaction the
// transaction is lost with it and every later call of it gives 95 until it ends.
//
// Invariants: the cached keys are those of key generation keyGeneration_; outside a
// transaction no server transaction is open on the session.
// Thread-safety: none of its own; one thread at a time, holding Mutex(). A connection does not
// outlive its table.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBackend.h"
#include "platform/btrieve/BtrvServerSchema.h"
#include "platform/btrieve/BtrvServerSession.h"

class BtrvServerTable;

class BtrvServerConnection : public BtrvBackendConnection {
 public:
  BtrvServerConnection(const BtrvServerConnection&) = delete;
  BtrvServerConnection& operator=(const BtrvServerConnection&) = delete;
  ~BtrvServerConnection() override;

  // Connects to the server of `table` and reads the file: 95 when the server cannot be
  // reached, 12 when the table does not exist there, 30 when it is not one of ours.
  static int Open(BtrvServerTable& table, std::shared_ptr<BtrvServerConnection>& connection);

  VMutex& Mutex() override RETURN_CAPABILITY(mutex_) { return mutex_; }
  bool Broken() const { return session_->Broken(); }
  // Polls the server's announcements without waiting: false when the connection broke.
  bool StillConnected();
  // What batches read ahead on this connection are valid for (see above).
  std::uint64_t View() const;

  int CheckSchemaUnchanged() override REQUIRES(mutex_);
  int CheckOwner(const BtrvFileIdentity& file, const std::string& owner, bool ownerValid, Access access,
                 bool& readOnly) override REQUIRES(mutex_);
  // Drops what a killed key build left on the server (an index it never finished).
  void RemoveDeadBuild() override REQUIRES(mutex_);
  int HasOwner(bool& hasOwner) override REQUIRES(mutex_);
  int SetOwner(const std::string& owner, int mode) override REQUIRES(mutex_);
  // Takes the file's open lock exclusively for the life of the session (BtrvServerTable): 88
  // while any other client has the file open.
  int HoldExclusively() override REQUIRES(mutex_);

  int Stat(BtrvBuffer out, std::size_t& written) override REQUIRES(mutex_);
  int Get(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data,
          std::size_t& written) override REQUIRES(mutex_);

  int Insert(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
             BtrvBuffer key) override REQUIRES(mutex_);
  int Update(BtrvCursor& cursor, const unsigned char* record, std::size_t size, int keyNumber,
             BtrvBuffer key) override REQUIRES(mutex_);
  int Delete(BtrvCursor& cursor) override REQUIRES(mutex_);

  // Create Index builds the key's index concurrently (BtrvServerConnectionBuild.cpp): readers and
  // writers go on meanwhile. One build per file at a time (85), in any process: the builder's
  // session holds the file's build lock; Drop Index, Create over the file and an exclusive open
  // wait for no build (85, 88). A build that fails or is stopped (901) drops what it made; what a
  // killed builder left goes at the next Open or Create Index that finds the build lock free.
  int CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) override REQUIRES(mutex_);
  int DropIndex(BtrvCursor& cursor, int keyNumber, bool renumber) override REQUIRES(mutex_);
  int Replace(const BtrvFileDefinition& definition) override REQUIRES(mutex_);

  int BeginTransaction() override REQUIRES(mutex_);
  int CommitTransaction() override REQUIRES(mutex_);
  void RollbackTransaction() override REQUIRES(mutex_);
  bool InTransaction() const override REQUIRES(mutex_) { return inTransaction_; }

 private:
  struct KeyEntry {
    BtrvKey key;
    std::int64_t indexNumber = 0;
  };
  struct Fetched {
    std::int64_t generation = 0;
    std::vector<BtrvReadAhead::Record> records;
  };

  BtrvServerConnection(BtrvServerTable& table, std::unique_ptr<BtrvServerSession> session);
  int LoadFile() REQUIRES(mutex_);
  int LoadKeys() REQUIRES(mutex_);
  // Reads the keys again when `generation` is not the cached one; `reloaded` tells.
  int Follow(std::int64_t generation, bool& reloaded) REQUIRES(mutex_);
  const KeyEntry* FindKey(int keyNumber) const REQUIRES(mutex_);
  int LowestFreeKeyNumber() const REQUIRES(mutex_);
  unsigned SegmentCount() const REQUIRES(mutex_);
  std::vector<const BtrvKey*> KeysInOrder() const REQUIRES(mutex_);
  // The statement name of `slot` of the key of `indexNumber` (prepared per session).
  static std::string StatementName(const char* slot, std::int64_t indexNumber);
  int Run(const std::string& sql, const BtrvServerParameters& parameters, BtrvServerResult& result,
          const char* name = nullptr) REQUIRES(mutex_);
  int ReadOwner(std::string& hash, int& mode) REQUIRES(mutex_);
  void LeaveTransaction() REQUIRES(mutex_);
  // Inside a transaction, a failure that left the server's transaction unusable.
  void NoteFailure(int status) REQUIRES(mutex_);

  // Reads.
  int Fetch(const KeyEntry& entry, BtrvSeek seek, const unsigned char* probe, std::size_t length,
            std::int64_t fromId, std::size_t limit, Fetched& fetched) REQUIRES(mutex_);
  int Find(BtrvCursor& cursor, BtrvSeek seek, int keyNumber, BtrvBuffer key, BtrvBuffer data, std::size_t& written,
           bool& retry) REQUIRES(mutex_);
  // Serves a step from the cursor's batch when it is valid; false when the server must be read.
  bool ServeAhead(BtrvCursor& cursor, bool forward, int keyNumber, BtrvBuffer key, BtrvBuffer data,
                  std::size_t& written, int& status) REQUIRES(mutex_);
  int Deliver(BtrvCursor& cursor, const KeyEntry& entry, const BtrvReadAhead::Record& record, BtrvBuffer key,
              BtrvBuffer data, std::size_t& written) REQUIRES(mutex_);

  // Writes.
  int PrepareKeyOutput(int keyNumber, BtrvBuffer key, const KeyEntry*& entry) REQUIRES(mutex_);
  std::string UpdateSql() const REQUIRES(mutex_);
  void NoteWrite(BtrvCursor& cursor) REQUIRES(mutex_);
  int Locked(BtrvServerResult& lockRow) REQUIRES(mutex_);
  // Takes the records' table for this transaction alone, then the file's lock, for a change
  // that drops the table or one of its indexes.
  int LockedForSchemaChange(BtrvServerResult& lockRow) REQUIRES(mutex_);
  // Key changes (BtrvServerConnectionKeys.cpp).
  int InServerTransaction(const std::function<int()>& change) REQUIRES(mutex_);
  // Key builds (BtrvServerConnectionBuild.cpp). `function` takes or gives back the file's
  // build lock on this session: pg_try_advisory_lock or pg_advisory_unlock.
  int BuildLock(const char* function, bool& done) REQUIRES(mutex_);
  int BuildKey(BtrvKey key, int keyNumber, const std::function<bool()>& stopAsked) REQUIRES(mutex_);
  // With the build lock held: drops the index, the function and the table of a build that
  // died. Returns a status.
  int RemoveBuildLeftovers() REQUIRES(mutex_);

  BtrvServerTable& table_;
  const std::unique_ptr<BtrvServerSession> session_;
  VMutex mutex_;
  std::map<int, KeyEntry> keys_ GUARDED_BY(mutex_);
  bool sawBuild_ = false;  // the keys last read came with a build's table
  std::int64_t keyGeneration_ = -1;
  unsigned recordLength_ = 0;
  unsigned pageSize_ = 0;
  unsigned fileFlags_ = 0;
  bool inTransaction_ = false;
  bool transactionFailed_ = false;  // the server's transaction is aborted: only its end is left
  int failure_ = 0;
  std::int64_t pendingCountDelta_ = 0;
  bool pendingAnnouncement_ = false;
  std::uint64_t view_ = 0;
};
