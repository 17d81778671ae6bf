// Opening a server connection, the keys it caches, its transactions, owners and Stat.

#include "platform/btrieve/BtrvServerConnection.h"

#include "platform/btrieve/BtrvOwner.h"
#include "platform/btrieve/BtrvOwnerCheck.h"
#include "platform/btrieve/BtrvRecordRules.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"

BtrvServerConnection::BtrvServerConnection(BtrvServerTable& table, std::unique_ptr<BtrvServerSession> session)
    : table_(table), session_(std::move(session)) {}

// Rolling back may call NoteChange on the table, so the table has to be alive still when its
// connection goes.
BtrvServerConnection::~BtrvServerConnection() {
  VMutex::Hold hold(mutex_);
  if (inTransaction_) RollbackTransaction();
}

// On failure `connection` stays null, because the new object is handed over only after LoadFile
// succeeds.
int BtrvServerConnection::Open(BtrvServerTable& table, std::shared_ptr<BtrvServerConnection>& connection) {
  connection.reset();
  std::unique_ptr<BtrvServerSession> session;
  if (int status = BtrvServerSession::Connect(table.Link(), table.Names().Channel(), session)) return status;
  std::shared_ptr<BtrvServerConnection> opened(new BtrvServerConnection(table, std::move(session)));
  // Declared after `opened` on purpose: when LoadFile fails, the hold is released first, and only
  // then does the destructor run, which takes the same mutex again.
  VMutex::Hold hold(opened->Mutex());
  if (int status = opened->LoadFile()) return status;
  connection = std::move(opened);
  return BTRV_STATUS_SUCCESS;
}

// The cached generation -1 differs from the 0 passed to Follow, which forces the first read. The 0
// is not taken as the file's generation; Follow caches the one it finds in the file's row.
int BtrvServerConnection::LoadFile() {
  keyGeneration_ = -1;
  bool reloaded = false;
  return Follow(0, reloaded);
}

bool BtrvServerConnection::StillConnected() {
  if (session_->Notified()) ++view_;
  return !session_->Broken();
}

// One number stands for both counters, which works only while neither falls: a drop in one could
// hide a rise in the other.
std::uint64_t BtrvServerConnection::View() const { return view_ + table_.Changes(); }

// The name ends in the index number, so slot "next" with index 12 gives "next12". A slot must not
// end in a digit itself, or two pairs could share a name: "a1" with 2 and "a" with 12.
std::string BtrvServerConnection::StatementName(const char* slot, std::int64_t indexNumber) {
  return std::string(slot) + std::to_string(indexNumber);
}

// After a failure inside a transaction this answers with the remembered status and sends nothing.
// Statements that must still reach the server then, such as ROLLBACK, go through the session
// directly.
int BtrvServerConnection::Run(const std::string& sql, const BtrvServerParameters& parameters,
                              BtrvServerResult& result, const char* name) {
  if (transactionFailed_) return failure_;
  const int status = session_->Run(sql, parameters, result, name);
  NoteFailure(status);
  return status;
}

void BtrvServerConnection::NoteFailure(int status) {
  // Any error aborts the server's transaction; the engine's own statements are written so that
  // the expected ones (a duplicate key, a lock not granted) never happen inside one.
  if (status == BTRV_STATUS_SUCCESS || !inTransaction_) return;
  transactionFailed_ = true;
  // The call that failed returns its own status; the later ones get this one, which keeps only the
  // lost server apart from other errors.
  failure_ = status == BTRV_STATUS_SERVER_LOST ? status : BTRV_STATUS_IO_ERROR;
}

int BtrvServerConnection::LoadKeys() {
  std::vector<BtrvServerSchema::StoredKey> stored;
  if (int status = BtrvServerSchema::ReadKeys(*session_, table_.Names(), stored)) return status;
  // The statements prepared for the old keys name functions that may be gone.
  if (int status = session_->Forget()) return status;
  if (int status = BtrvServerSchema::HasBuild(*session_, table_.Names(), sawBuild_)) return status;
  // The old keys are replaced only after every read above has succeeded. Pointers into the map,
  // from FindKey or KeysInOrder, end here.
  keys_.clear();
  for (BtrvServerSchema::StoredKey& entry : stored) {
    // Taken before the key is moved from in the next statement.
    const int number = entry.key.Number();
    keys_[number] = KeyEntry{std::move(entry.key), entry.indexNumber};
  }
  ++view_;
  return BTRV_STATUS_SUCCESS;
}

// A new generation may come from a Create that replaced the whole file by another definition:
// the file row is read again with the keys.
int BtrvServerConnection::Follow(std::int64_t generation, bool& reloaded) {
  reloaded = generation != keyGeneration_;
  if (!reloaded) return BTRV_STATUS_SUCCESS;
  // Marks the cache as stale until everything is read, so that a failure halfway makes the next
  // call read it all again.
  keyGeneration_ = -1;
  BtrvServerSchema::FileRow row;
  if (int status = BtrvServerSchema::ReadFile(*session_, table_.Names(), row)) return status;
  recordLength_ = row.recordLength;
  pageSize_ = row.pageSize;
  fileFlags_ = row.fileFlags;
  if (int status = LoadKeys()) return status;
  // The generation of the row read before the keys, not the one passed in. If the row said 8 and
  // the keys changed to generation 9 before LoadKeys ran, 8 stays cached, the next statement
  // returns 9, and the keys are read again.
  keyGeneration_ = row.keyGeneration;
  return BTRV_STATUS_SUCCESS;
}

const BtrvServerConnection::KeyEntry* BtrvServerConnection::FindKey(int keyNumber) const {
  auto found = keys_.find(keyNumber);
  return found == keys_.end() ? nullptr : &found->second;
}

// With keys 0, 1 and 3 the answer is 2; -1 means that every number is taken, which BuildKey turns
// into an invalid key number.
int BtrvServerConnection::LowestFreeKeyNumber() const {
  for (int number = 0; number <= BTRV_MAX_KEY_NUMBER; ++number) {
    if (!keys_.count(number)) return number;
  }
  return -1;
}

// Counts segments, not keys: two keys of 2 and 3 segments give 5. BuildKey adds the new key's
// segments and compares the sum with the room the page size leaves.
unsigned BtrvServerConnection::SegmentCount() const {
  unsigned count = 0;
  for (const auto& [number, entry] : keys_) count += static_cast<unsigned>(entry.key.Segments().size());
  return count;
}

// Ascending by key number, as the map is sorted. The pointers are good until the keys are next
// loaded.
std::vector<const BtrvKey*> BtrvServerConnection::KeysInOrder() const {
  std::vector<const BtrvKey*> keys;
  for (const auto& [number, entry] : keys_) keys.push_back(&entry.key);
  return keys;
}

int BtrvServerConnection::CheckSchemaUnchanged() {
  // No round trip is needed here: the row lock taken by BeginTransaction keeps other clients from
  // changing the generation before the transaction ends.
  if (inTransaction_) return transactionFailed_ ? failure_ : BTRV_STATUS_SUCCESS;
  BtrvServerResult result;
  if (int status = Run("SELECT key_generation FROM " + table_.Names().File() + " WHERE id = 1",
                       BtrvServerParameters(), result, "generation"))
    return status;
  if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
  bool reloaded = false;
  return Follow(result.Number(0, 0), reloaded);
}

int BtrvServerConnection::Stat(BtrvBuffer out, std::size_t& written) {
  written = 0;
  BtrvServerResult result;
  if (int status = Run("SELECT key_generation, record_count FROM " + table_.Names().File() + " WHERE id = 1",
                       BtrvServerParameters(), result, "stat"))
    return status;
  if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
  bool reloaded = false;
  // Comes before the lengths and flags are used, since the file may have been replaced by one of
  // another definition.
  if (int status = Follow(result.Number(0, 0), reloaded)) return status;
  // The file's row gets the transaction's changes only at the commit, so they are added here: 100
  // in the row and 3 inserts pending give 103.
  return BtrvRecordRules::WriteStat(out, recordLength_, pageSize_, fileFlags_,
                                    result.Number(0, 1) + pendingCountDelta_, KeysInOrder(), written);
}

// ---- Owners ----

int BtrvServerConnection::ReadOwner(std::string& hash, int& mode) {
  BtrvServerResult result;
  if (int status = Run("SELECT owner_hash, owner_mode FROM " + table_.Names().File() + " WHERE id = 1",
                       BtrvServerParameters(), result, "owner"))
    return status;
  if (result.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
  hash = result.Text(0, 0);
  mode = static_cast<int>(result.Number(0, 1));
  return BTRV_STATUS_SUCCESS;
}

int BtrvServerConnection::CheckOwner(const BtrvFileIdentity& file, const std::string& owner, bool ownerValid,
                                     Access access, bool& readOnly) {
  readOnly = false;
  std::string hash;
  int mode = 0;
  if (int status = ReadOwner(hash, mode)) return status;
  return BtrvOwnerCheck::Decide(file, hash, mode, owner, ownerValid, access == Access::kExclusive, readOnly);
}

// False also when the owner could not be read, so the status has to be looked at first.
int BtrvServerConnection::HasOwner(bool& hasOwner) {
  std::string hash;
  int mode = 0;
  const int status = ReadOwner(hash, mode);
  hasOwner = status == BTRV_STATUS_SUCCESS && !hash.empty();
  return status;
}

int BtrvServerConnection::SetOwner(const std::string& owner, int mode) {
  if (owner.empty() || mode < BTRV_OWNER_REQUIRED || mode > BTRV_OWNER_READ_ONLY_ENCRYPTED)
    return BTRV_STATUS_INVALID_OWNER;
  const std::string hash = BtrvOwner::Hash(owner);
  if (hash.empty()) return BTRV_STATUS_IO_ERROR;
  BtrvServerResult result;
  // The row lock of the update is the file's write lock, as for any write.
  if (int status = Run("UPDATE " + table_.Names().File() +
                           " SET owner_hash = $1, owner_mode = $2 WHERE id = 1 AND owner_hash = '' RETURNING id",
                       BtrvServerParameters().Text(hash).Number(mode), result))
    return status;
  // Test and change are one statement, so of two clients setting an owner at once only one
  // succeeds: the second waits for the row, PostgreSQL then checks the condition again on the
  // committed row, and no id comes back.
  return result.Rows() == 1 ? BTRV_STATUS_SUCCESS : BTRV_STATUS_OWNER_ALREADY_SET;
}

int BtrvServerConnection::HoldExclusively() {
  // Asked before the lock is tried, so that a refusal leaves no session lock behind.
  if (BtrvServerSchema::RefuseWhileBuilt(*session_, table_.Names())) return BTRV_STATUS_INCOMPATIBLE_MODE;
  // Held by this connection's session until it closes with the position block.
  BtrvServerResult held;
  if (int status = Run("SELECT pg_catalog.pg_try_advisory_lock(" +
                           BtrvServerNames::LockKey(BtrvServerNames::kOpenLock) + ")",
                       BtrvServerParameters().Text(table_.Names().Records()), held))
    return status;
  return held.Rows() == 1 && held.Number(0, 0) ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INCOMPATIBLE_MODE;
}

// ---- Transactions ----

int BtrvServerConnection::Locked(BtrvServerResult& lockRow) {
  // The row lock lasts only as long as the server's transaction, so the caller must have one open;
  // otherwise it is gone when the statement ends.
  return Run("SELECT key_generation FROM " + table_.Names().File() + " WHERE id = 1 FOR UPDATE",
             BtrvServerParameters(), lockRow, "lock");
}

int BtrvServerConnection::LockedForSchemaChange(BtrvServerResult& lockRow) {
  // PostgreSQL accepts LOCK TABLE only inside a transaction block. This mode shuts out readers
  // too, which is why RemoveBuildLeftovers sets a short lock wait limit first.
  if (int status = session_->RunScript("LOCK TABLE " + table_.Names().Records() + " IN ACCESS EXCLUSIVE MODE"))
    return status;
  return Locked(lockRow);
}

int BtrvServerConnection::BeginTransaction() {
  if (inTransaction_) return BTRV_STATUS_TRANSACTION_ACTIVE;
  // This table lock does not conflict with itself, so several clients can hold it and then queue
  // at the file's row; it does conflict with the whole-table lock of a schema change.
  if (int status = session_->RunScript("BEGIN; LOCK TABLE " + table_.Names().Records() + " IN ROW EXCLUSIVE MODE")) {
    // BEGIN may have succeeded before the table lock failed, and the session must not be left in
    // an open transaction.
    session_->RunScript("ROLLBACK");
    return status;
  }
  BtrvServerResult lockRow;
  int status = Locked(lockRow);
  if (status == BTRV_STATUS_SUCCESS && lockRow.Rows() != 1) status = BTRV_STATUS_NOT_A_DATA_FILE;
  bool reloaded = false;
  if (status == BTRV_STATUS_SUCCESS) status = Follow(lockRow.Number(0, 0), reloaded);
  if (status != BTRV_STATUS_SUCCESS) {
    session_->RunScript("ROLLBACK");
    return status;
  }
  // Set only once everything has succeeded. Until then a failure is not remembered as a failed
  // transaction, and the ROLLBACK above ends it on the server.
  inTransaction_ = true;
  transactionFailed_ = false;
  pendingCountDelta_ = 0;
  pendingAnnouncement_ = false;
  ++view_;
  return BTRV_STATUS_SUCCESS;
}

int BtrvServerConnection::CommitTransaction() {
  if (!inTransaction_) return BTRV_STATUS_NO_TRANSACTION;
  // Checked before COMMIT is sent, because PostgreSQL answers the COMMIT of an aborted transaction
  // by rolling back without an error, which would look like success.
  int status = transactionFailed_ ? failure_ : BTRV_STATUS_SUCCESS;
  // The count alone does not decide: 3 inserts and 3 deletes leave a difference of 0, yet other
  // clients must still hear of the change. The server delivers the notification only if the commit
  // succeeds.
  if (status == BTRV_STATUS_SUCCESS && (pendingCountDelta_ != 0 || pendingAnnouncement_)) {
    BtrvServerResult ignored;
    status = Run("WITH c AS (UPDATE " + table_.Names().File() +
                     " SET record_count = record_count + $1 WHERE id = 1) SELECT pg_catalog.pg_notify($2, '')",
                 BtrvServerParameters().Number(pendingCountDelta_).Text(table_.Names().ChannelText()), ignored,
                 "commit");
  }
  if (status == BTRV_STATUS_SUCCESS) status = session_->RunScript("COMMIT");
  if (status != BTRV_STATUS_SUCCESS) session_->RunScript("ROLLBACK");
  // Runs on failure too, so a failed commit also ends the transaction and the caller has nothing
  // left to roll back.
  LeaveTransaction();
  return status;
}

void BtrvServerConnection::RollbackTransaction() {
  if (!inTransaction_) return;
  session_->RunScript("ROLLBACK");
  LeaveTransaction();
}

void BtrvServerConnection::LeaveTransaction() {
  // What the transaction wrote is now committed or gone: batches read ahead meanwhile are stale.
  if (pendingAnnouncement_) table_.NoteChange();
  inTransaction_ = false;
  transactionFailed_ = false;
  pendingCountDelta_ = 0;
  pendingAnnouncement_ = false;
  // Moves even when nothing was written, as a batch read inside the transaction must not be served
  // after it.
  ++view_;
}
