// Opening and configuring a connection, the keys it caches, and its transactions.

#include "platform/btrieve/BtrvConnection.h"

#include "platform/btrieve/BtrvDataFile.h"

#include "platform/btrieve/BtrvJournal.h"
#include "platform/btrieve/BtrvKeyFunction.h"
#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/BtrvSyncingVfs.h"
#include "platform/btrieve/BtrvSystemCalls.h"
#include "platform/btrieve/btrcall.h"

namespace {

// The short limit holds from the constructor to the end of Configure, and again while
// HoldExclusively tries for the lock, so that an open meeting a busy file gives up soon. Ordinary
// operations wait under kBusyLimit.
constexpr std::chrono::milliseconds kOpenBusyLimit{1000};
constexpr std::chrono::milliseconds kBusyLimit{5000};

// What a database read from a file may do: nothing beyond the engine's own schema. Its
// indexes may call only innocuous functions (the key function), it may hold no trigger or
// view that would run, and no statement may reach another file through ATTACH.
int Distrust(sqlite3* db) {
  const struct {
    int option;
    int value;
  } settings[] = {
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
  };
  for (const auto& setting : settings) {
    if (sqlite3_db_config(db, setting.option, setting.value, nullptr) != SQLITE_OK) return BTRV_STATUS_IO_ERROR;
  }
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  return BTRV_STATUS_SUCCESS;
}

}  // namespace

// `entries` stays null for a key in any storage but kEntries, so code using it must test the
// pointer first.
BtrvConnection::KeyEntry::KeyEntry(const BtrvSchema::StoredKey& stored)
    : key(stored.key),
      queries(stored),
      entries(stored.storage == BtrvSchema::Storage::kEntries ? std::make_unique<BtrvKeyEntries>(stored.indexNumber)
                                                              : nullptr) {}

BtrvConnection::BtrvConnection(sqlite3* db, const BtrvDataFile& file)
    : db_(db), file_(file), busyWait_(kOpenBusyLimit) {}

// The rollback runs through the member statement `rollback_`, so it has to come before the handle
// is closed.
BtrvConnection::~BtrvConnection() {
  if (inTransaction_) RollbackTransaction();
  // close_v2 defers the close until the member statements are finalized, just after this body.
  sqlite3_close_v2(db_);
}

int BtrvConnection::Open(const BtrvDataFile& file, std::shared_ptr<BtrvConnection>& connection) {
  connection.reset();
  const std::string& path = file.Path();
  const bool writable = file.Writable();
  if (!BtrvSystemCalls::Install()) return BTRV_STATUS_IO_ERROR;
  sqlite3* db = nullptr;
  // SQLITE_OPEN_CREATE is left out, so a missing file makes the open fail instead of leaving an
  // empty database behind. NOMUTEX turns off SQLite's own locking of the connection, which is why
  // callers must hold Mutex().
  const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, BtrvSyncingVfs::kName);
  // SQLite usually hands back a handle even when the open fails. Wrapping it before `rc` is tested
  // lets the destructor close it on every path; `connection` is set only once Configure has
  // succeeded.
  std::shared_ptr<BtrvConnection> opened(new BtrvConnection(db, file));
  if (rc != SQLITE_OK) return BTRV_STATUS_IO_ERROR;
  if (int status = opened->Configure(path, writable, file.LockDescriptors())) return status;
  connection = std::move(opened);
  return BTRV_STATUS_SUCCESS;
}

// The order matters. The restrictions come before any statement runs, the busy wait before the
// first read that may meet a lock, and the key function before the schema whose indexes call it is
// checked. The application id is tested before BtrvJournal::Choose, so a foreign file is turned
// away before its journal is dealt with.
int BtrvConnection::Configure(const std::string& path, bool writable,
                              const std::shared_ptr<BtrvLockDescriptors>& lockDescriptors) {
  if (int status = Distrust(db_)) return status;
  busyWait_.Install(db_);
  if (BtrvKeyFunction::Register(db_) != SQLITE_OK) return BTRV_STATUS_IO_ERROR;
  std::int64_t applicationId = 0;
  if (int status = ReadNumber("PRAGMA application_id", applicationId)) return status;
  if (applicationId != BtrvSchema::kApplicationId) return BTRV_STATUS_NOT_A_DATA_FILE;
  if (writable) {
    // Kept even without WAL: RemoveDeadBuild borrows a descriptor from it in either journal mode,
    // whereas the gate is attached only in WAL mode.
    lockDescriptors_ = lockDescriptors;
    if (int status = BtrvJournal::Choose(db_, path, wal_)) return status;
    // SQLite has one WAL hook per connection and its automatic checkpoint uses that same hook.
    // From here on, this connection checkpoints only where the code calls CheckpointIfDue.
    if (wal_) sqlite3_wal_hook(db_, &BtrvConnection::NoteWalSize, this);
    if (wal_ && lockDescriptors) {
      gateDescriptor_.emplace(lockDescriptors);
      gate_.Attach(gateDescriptor_->Get());
      busyWait_.SetGate(&gate_);
    }
  }
  if (int status = BtrvStatus::OfSqlite(BtrvStatement::RunOnce(db_, "PRAGMA synchronous=FULL"))) return status;
  if (int status = LoadFileRow()) return status;
  {
    BtrvSnapshot snapshot(*this);  // reads and checks the keys and the schema in one state
    if (int status = snapshot.Status()) return status;
  }
  busyWait_.SetLimit(kBusyLimit);
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::LoadFileRow() {
  BtrvStatement row;
  int rc = row.Prepare(db_, "SELECT record_length, page_size, file_flags FROM btrv_file WHERE id = 1");
  if (rc != SQLITE_OK) return BTRV_STATUS_NOT_A_DATA_FILE;
  rc = row.Step();
  // SQLITE_DONE means the table exists but lacks its row, which marks the file as not ours. Other
  // results are errors of the read itself and keep their own status.
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
  recordLength_ = static_cast<unsigned>(sqlite3_column_int(row.Get(), 0));
  pageSize_ = static_cast<unsigned>(sqlite3_column_int(row.Get(), 1));
  fileFlags_ = static_cast<unsigned>(sqlite3_column_int(row.Get(), 2));
  if (!BtrvFileDefinition::IsValidPageSize(pageSize_) || recordLength_ == 0) return BTRV_STATUS_NOT_A_DATA_FILE;
  return BTRV_STATUS_SUCCESS;
}

// Refills the cache from nothing: after a failed read the keys and the build are empty, and
// checkedSchemaVersion_ keeps its earlier value because it is set only at the end.
int BtrvConnection::LoadKeys() {
  keys_.clear();
  building_.reset();
  const std::int64_t schemaVersion = SchemaVersion();
  std::vector<BtrvSchema::StoredKey> stored;
  std::optional<BtrvSchema::StoredBuild> build;
  if (int status = BtrvSchema::ReadKeys(db_, stored, build)) return status;
  for (const BtrvSchema::StoredKey& entry : stored) keys_.try_emplace(entry.key.Number(), entry);
  if (build) building_ = Building{build->key, build->entriesNumber};
  checkedSchemaVersion_ = schemaVersion;
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::CheckSchemaUnchanged() {
  // Inside a transaction the connection holds the write lock: nobody else changes the schema.
  if (inTransaction_ || SchemaVersion() == checkedSchemaVersion_) return BTRV_STATUS_SUCCESS;
  // No generation in the file is expected to equal -1, so the snapshot below reads the keys again
  // even if the schema changed without the key generation moving.
  keyGeneration_ = -1;
  BtrvSnapshot snapshot(*this);
  return snapshot.Status();
}

std::int64_t BtrvConnection::SchemaVersion() {
  // A failed read gives -2, which differs from the -1 that checkedSchemaVersion_ starts with, so a
  // failure is not mistaken for the state of a connection that has checked nothing yet.
  if (Ready(schemaVersion_) != BTRV_STATUS_SUCCESS) return -2;
  const std::int64_t version = schemaVersion_.Step() == SQLITE_ROW ? sqlite3_column_int64(schemaVersion_.Get(), 0)
                                                                   : -2;
  schemaVersion_.Reset();
  return version;
}

int BtrvConnection::HoldExclusively() {
  if (LiveBuild()) return BTRV_STATUS_INCOMPATIBLE_MODE;
  // The connection keeps the write lock it takes here until it closes.
  busyWait_.SetLimit(kOpenBusyLimit);
  const bool held = BtrvStatement::RunOnce(db_, "PRAGMA locking_mode=EXCLUSIVE") == SQLITE_ROW &&
                    Run(begin_) == BTRV_STATUS_SUCCESS && Run(commit_) == BTRV_STATUS_SUCCESS;
  busyWait_.SetLimit(kBusyLimit);
  return held ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INCOMPATIBLE_MODE;
}

int BtrvConnection::Ready(BtrvStatement& statement) {
  const int rc = statement.Ready(db_);
  if (rc == SQLITE_OK) return BTRV_STATUS_SUCCESS;
  // SQLite reports a missing table or column as SQLITE_ERROR at compile time. A busy or I/O
  // failure has a code of its own and is translated as such.
  return rc == SQLITE_ERROR ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
}

int BtrvConnection::Run(BtrvStatement& statement) {
  if (int status = Ready(statement)) return status;
  return BtrvStatus::OfSqlite(statement.Run());
}

// `value` is written only on success. A NULL column would read as 0, so a query that can yield
// NULL needs its own default, as the ifnull calls in PrepareBuild show.
int BtrvConnection::ReadNumber(const char* sql, std::int64_t& value) {
  BtrvStatement statement;
  int rc = statement.Prepare(db_, sql);
  if (rc == SQLITE_OK) rc = statement.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
  value = sqlite3_column_int64(statement.Get(), 0);
  return BTRV_STATUS_SUCCESS;
}

BtrvConnection::KeyEntry* BtrvConnection::FindKey(int keyNumber) {
  auto found = keys_.find(keyNumber);
  return found == keys_.end() ? nullptr : &found->second;
}

// With keys 0, 1 and 3 cached the result is 2; -1 means every number up to BTRV_MAX_KEY_NUMBER is
// taken.
int BtrvConnection::LowestFreeKeyNumber() const {
  for (int number = 0; number <= BTRV_MAX_KEY_NUMBER; ++number) {
    if (!keys_.count(number)) return number;
  }
  return -1;
}

// Counts segments, not keys: one key of two segments and one of a single segment give 3. A key
// still being built is in `building_`, not in `keys_`, and is not counted.
unsigned BtrvConnection::SegmentCount() const {
  unsigned count = 0;
  for (const auto& [number, entry] : keys_) count += static_cast<unsigned>(entry.key.Segments().size());
  return count;
}

std::int64_t BtrvConnection::DataVersion() const {
  // If the call fails this stays 0, the value that checkedDataVersion_ uses for "none valid".
  unsigned int version = 0;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

// SQLite calls this after a commit in WAL mode. It only notes the size, leaving the checkpoint to
// a moment the caller picks; an error returned here would surface as the result of the committing
// statement.
int BtrvConnection::NoteWalSize(void* self, sqlite3*, const char*, int frames) {
  static_cast<BtrvConnection*>(self)->walFrames_ = frames;
  return SQLITE_OK;
}

void BtrvConnection::CheckpointIfDue(int frames) {
  // With a threshold of 1000, 999 frames wait and 1000 are copied; a threshold of 1 takes any WAL
  // that has grown. Without WAL the hook is not installed, so walFrames_ stays 0 and nothing
  // happens.
  if (walFrames_ < frames || walFrames_ == 0) return;
  walFrames_ = 0;
  // A passive checkpoint does not wait for readers or writers and may copy only part of the WAL.
  // Its result can be ignored: what remains is still in the WAL, and the next commit reports the
  // size again.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void BtrvConnection::CheckpointAfterWrite() {
  if (!LiveBuild()) CheckpointIfDue(kWriterCheckpointFrames);
}

int BtrvConnection::CommitTransactionBody() {
  // The count changes in the same transaction as the records, so no committed state has them
  // disagreeing. A delta of 2 turns a stored count of 10 into 12 with one update, and a delta of 0
  // leaves the row unwritten.
  if (pendingCountDelta_ != 0) {
    // A parameter can be bound only to a compiled statement, so Ready comes before the bind; the
    // one inside Run then finds the statement compiled.
    if (int status = Ready(addCount_)) return status;
    sqlite3_bind_int64(addCount_.Get(), 1, pendingCountDelta_);
    if (int status = Run(addCount_)) return status;
  }
  return Run(commit_);
}

int BtrvConnection::BeginTransaction() {
  if (inTransaction_) return BTRV_STATUS_TRANSACTION_ACTIVE;
  // The turn orders the start only: the transaction then holds SQLite's lock, not the gate.
  gate_.Enter();
  // The result is held until the gate is left, so a failed BEGIN gives up its turn too.
  const int begun = Run(begin_);
  gate_.Leave();
  if (int status = begun) return status;
  inTransaction_ = true;
  transactionChecked_ = false;
  pendingCountDelta_ = 0;
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::CommitTransaction() {
  if (!inTransaction_) return BTRV_STATUS_NO_TRANSACTION;
  // Cleared before the attempt because the transaction ends here either way: a COMMIT that fails
  // can leave it open in SQLite, so it is rolled back below. The caller must not follow a failed
  // commit with another commit or a rollback.
  inTransaction_ = false;
  const int status = CommitTransactionBody();
  if (status != BTRV_STATUS_SUCCESS) Run(rollback_);
  pendingCountDelta_ = 0;
  CheckpointAfterWrite();
  return status;
}

void BtrvConnection::RollbackTransaction() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  Run(rollback_);
  pendingCountDelta_ = 0;
  // Keys read during the transaction may describe changes that were just undone. Both resets make
  // the next operation check the file again instead of using the cache.
  keyGeneration_ = -1;
  checkedDataVersion_ = 0;
}
