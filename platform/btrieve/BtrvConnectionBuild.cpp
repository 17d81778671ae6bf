// The steps of a key build on a connection (BtrvOnlineBuild runs them): its start, the reads
// of its snapshot, its chunks, and its end.

#include <cstring>

#include "platform/btrieve/BtrvConnection.h"
#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvSnapshot.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/LockByte.h"

namespace {

constexpr int kRecordsPerRead = 8192;
// After a chunk, the build lets the writers waiting for the file go first, this long at most.
constexpr std::chrono::microseconds kBuildYield{500};
// Other connections compare this number with their cached one to learn that the keys or builds
// changed. It has to run in the same transaction as the change it announces.
constexpr const char* kRaiseGeneration = "UPDATE btrv_file SET key_generation = key_generation + 1 WHERE id = 1";

int RunOnce(sqlite3* db, const char* sql) { return BtrvStatus::OfSqlite(BtrvStatement::RunOnce(db, sql)); }

}  // namespace

// On success the gate stays held until CommitBuildChunk or AbortBuildChunk, so exactly one of them
// must follow. On failure it is already released and neither may be called. inTransaction_ stays
// false throughout: a chunk is not a caller's transaction.
int BtrvConnection::BeginBuildChunk() {
  gate_.Enter();
  const int status = Run(begin_);
  if (status != BTRV_STATUS_SUCCESS) gate_.Leave();
  return status;
}

int BtrvConnection::CommitBuildChunk() {
  const int status = Run(commit_);
  // A failed COMMIT can leave the transaction open, so it is undone here. The chunk is over
  // whatever the status, and the gate is left before the checkpoint so that copying pages does not
  // use up the turn.
  if (status != BTRV_STATUS_SUCCESS) Run(rollback_);
  gate_.LeaveToWaiters(kBuildYield);
  CheckpointIfDue(kBuildCheckpointFrames);
  checkedDataVersion_ = 0;  // this connection's own changes do not move the data version
  return status;
}

void BtrvConnection::AbortBuildChunk() {
  Run(rollback_);
  gate_.Leave();
  // A snapshot taken inside the chunk may have cached keys from the state just rolled back, so
  // they must be read again.
  keyGeneration_ = -1;
  checkedDataVersion_ = 0;
}

void BtrvConnection::SetBuildDurability(bool durable) {
  // Without WAL a commit that skips its flush could tear the file: there every commit flushes.
  if (wal_) Run(durable ? durable_ : lazy_);
}

int BtrvConnection::PrepareBuild(BtrvKey key, int keyNumber, const BtrvBuildOrigin& origin, BtrvBuildPlan& plan) {
  {
    // Loads the keys, any build row and the record count as they stand inside this chunk. The
    // write lock is already held, so they cannot change before the commit. The inner scope ends
    // the snapshot before the tables are altered.
    BtrvSnapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
  }
  // The build's lock is held: a build's row in the file now is a dead builder's.
  if (building_) {
    if (int status = BtrvBuildTables::Drop(db_, building_->entriesNumber, true)) return status;
  }
  const int number = keyNumber >= 0 ? keyNumber : LowestFreeKeyNumber();
  // One test covers three cases: no free number (-1 from LowestFreeKeyNumber), a requested number
  // beyond the limit, and a number already in use.
  if (number < 0 || number > BTRV_MAX_KEY_NUMBER || FindKey(number)) return BTRV_STATUS_INVALID_KEY_NUMBER;
  // The new key's segments count along with the existing ones. With room for 10 and 8 in use, a
  // key of two segments fits and one of three is refused.
  if (SegmentCount() + key.Segments().size() > BtrvFileDefinition::SegmentRoom(pageSize_))
    return BTRV_STATUS_INVALID_KEY_COUNT;
  key.SetNumber(number);
  plan.key = key;
  plan.records = recordCount_;
  if (int status = ReadNumber("SELECT next_index FROM btrv_file WHERE id = 1", plan.entriesNumber)) return status;
  // An empty file gives firstId 0 and lastId -1, a range in which ScanRecords reads nothing.
  // Records added after this chunk commits are not in the range: they reach the build through the
  // log.
  if (int status = ReadNumber("SELECT ifnull(min(id), 0) FROM btrv_record", plan.firstId)) return status;
  if (int status = ReadNumber("SELECT ifnull(max(id), -1) FROM btrv_record", plan.lastId)) return status;
  if (int status = BtrvBuildTables::Create(db_, plan, origin)) return status;
  // Raising next_index along with the generation uses up the number just read into the plan: if it
  // was 7, the next reader gets 8. A later build therefore does not share its number, even if this
  // one is abandoned.
  return RunOnce(
      db_, "UPDATE btrv_file SET key_generation = key_generation + 1, next_index = next_index + 1 WHERE id = 1");
}

// A chunk is a transaction of its own and SQLite does not nest BEGIN, so an open transaction is
// refused first. `build_` is set only when this returns success, and the chunk steps that use it
// rely on that.
int BtrvConnection::StartBuild(BtrvKey key, int keyNumber, const BtrvBuildOrigin& origin, BtrvBuildPlan& plan) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  if (int status = BeginBuildChunk()) return status;
  if (int status = PrepareBuild(std::move(key), keyNumber, origin, plan)) {
    AbortBuildChunk();
    return status;
  }
  build_ = std::make_unique<BtrvBuildTables>(plan);
  if (int status = CommitBuildChunk()) {
    build_.reset();
    return status;
  }
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::ScanRecords(std::int64_t first, std::int64_t last,
                                const std::function<int(std::int64_t, const unsigned char*, std::size_t)>& record) {
  BtrvStatement scan;
  int rc = scan.Prepare(db_, "SELECT id, data FROM btrv_record WHERE id >= ?1 AND id <= ?2 ORDER BY id LIMIT ?3");
  if (rc != SQLITE_OK) return BtrvStatus::OfSqlite(rc);
  // Each statement is a read transaction of its own, ended by its reset: short, so that
  // under the rollback journal, where a reader holds off every commit, writers keep going.
  for (std::int64_t from = first; from <= last;) {
    sqlite3_bind_int64(scan.Get(), 1, from);
    sqlite3_bind_int64(scan.Get(), 2, last);
    sqlite3_bind_int(scan.Get(), 3, kRecordsPerRead);
    int read = 0;
    while ((rc = scan.Step()) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(scan.Get(), 0);
      // These bytes belong to the statement and last only until its next step or reset, so the
      // callback must copy whatever it wants to keep.
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(scan.Get(), 1));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(scan.Get(), 1));
      if (int status = record(id, bytes, size)) {
        scan.Reset();
        return status;
      }
      // The next read resumes just past the last id delivered, so gaps left by deleted records
      // cost nothing and no id is delivered twice.
      from = id + 1;
      ++read;
    }
    scan.Reset();
    if (rc != SQLITE_DONE) return BtrvStatus::OfSqlite(rc);
    // A short read means the range is used up. For 20000 records the reads return 8192, 8192 and
    // 3616, and the last one ends the loop without another query.
    if (read < kRecordsPerRead) break;
  }
  return BTRV_STATUS_SUCCESS;
}

// Like the other steps that go through `build_`, this uses the pointer untested: StartBuild must
// have succeeded and EndBuild must not have run.
int BtrvConnection::AppendBuildEntries(const unsigned char* entries, std::size_t count, std::size_t entrySize) {
  return build_->Append(db_, entries, count, entrySize);
}

int BtrvConnection::PublishBuild(const BtrvBuildStanding& standing) { return build_->Publish(db_, standing); }

int BtrvConnection::ReadBuildChanges(std::int64_t sequence, int limit, std::vector<BtrvBuildChange>& changes) {
  return build_->ReadChanges(db_, sequence, limit, changes);
}

int BtrvConnection::ApplyBuildChange(const BtrvBuildChange& change) { return build_->Apply(db_, change); }

// Compares the values that OrderRecord makes from each record, over the key's length only, so
// records that differ outside the key can still share a value. If either record no longer exists
// the answer is false with a success status, since no duplicate pair is left.
int BtrvConnection::RecordsShareValue(std::int64_t first, std::int64_t second, bool& share) {
  share = false;
  const BtrvKey& key = build_->Plan().key;
  std::vector<unsigned char> records[2];
  unsigned char values[2][BTRV_MAX_KEY_LENGTH];
  const std::int64_t ids[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    const int status = FetchRecord(ids[i], records[i]);
    if (status == BTRV_STATUS_INVALID_POSITIONING) return BTRV_STATUS_SUCCESS;  // gone since its read
    if (status != BTRV_STATUS_SUCCESS) return status;
    key.OrderRecord(records[i].data(), records[i].size(), values[i]);
  }
  share = std::memcmp(values[0], values[1], key.Length()) == 0;
  return BTRV_STATUS_SUCCESS;
}

int BtrvConnection::CountBuildEntries(const unsigned char* value, std::size_t length, int& count) {
  return build_->Count(db_, value, length, count);
}

// Both steps must share the chunk's transaction, so that other connections see either a build or a
// finished key. Drop gets false here, unlike the calls that discard a build, because the entries
// numbered in the plan have just been handed to the key.
int BtrvConnection::FinishBuild() {
  const BtrvBuildPlan& plan = build_->Plan();
  if (int status = BtrvSchema::AddEntriesKey(db_, plan.key, plan.entriesNumber)) return status;
  return BtrvBuildTables::Drop(db_, plan.entriesNumber, false);
}

int BtrvConnection::AbandonBuild() {
  // Nothing was started, so there is nothing to remove. `build_` is kept whether the removal
  // succeeds or fails; EndBuild is what forgets it.
  if (!build_) return BTRV_STATUS_SUCCESS;
  if (int status = BeginBuildChunk()) return status;
  int status = BtrvBuildTables::Drop(db_, build_->Plan().entriesNumber, true);
  if (status == BTRV_STATUS_SUCCESS) status = RunOnce(db_, kRaiseGeneration);
  if (status != BTRV_STATUS_SUCCESS) {
    AbortBuildChunk();
    return status;
  }
  return CommitBuildChunk();
}

void BtrvConnection::EndBuild() {
  build_.reset();
  SetBuildDurability(true);
  // The cached keys may still show the build, so the next snapshot has to read them again.
  keyGeneration_ = -1;
  CheckpointIfDue(1);  // what the build wrote, so that no writer meets it
}

int BtrvConnection::RemoveDeadBuild(int buildLock) {
  // The cached row says only that a build was there. Getting the lock shows that no live builder
  // holds it, and keeping it stops a new build from starting during the removal.
  if (!building_ || !TryLockByte(buildLock, F_WRLCK, BtrvFileSystem::kBuildLockByte)) return BTRV_STATUS_SUCCESS;
  int status = BeginBuildChunk();
  if (status == BTRV_STATUS_SUCCESS) {
    {
      BtrvSnapshot snapshot(*this);
      status = snapshot.Status();
    }
    // The row is tested again because the cached view may be old: the build may have finished or
    // been removed before the lock was obtained. In that case the chunk commits without changing
    // anything.
    if (status == BTRV_STATUS_SUCCESS && building_) {
      status = BtrvBuildTables::Drop(db_, building_->entriesNumber, true);
      if (status == BTRV_STATUS_SUCCESS) status = RunOnce(db_, kRaiseGeneration);
    }
    if (status == BTRV_STATUS_SUCCESS) {
      status = CommitBuildChunk();
    } else {
      AbortBuildChunk();
    }
  }
  // Released only after the chunk has ended, and also when it could not begin, so the next builder
  // finds the removal either done or undone.
  TryLockByte(buildLock, F_UNLCK, BtrvFileSystem::kBuildLockByte);
  return status;
}

void BtrvConnection::RemoveDeadBuild() {
  if (!file_.Writable() || !building_) return;
  BtrvLockDescriptor lock(lockDescriptors_);
  // The status is dropped: a removal that fails here leaves the build's tables in place, and
  // StartBuild clears them when the next key is built.
  if (lock.Get() >= 0) RemoveDeadBuild(lock.Get());
}

// A build's row outlives a builder that died, so the row alone proves nothing; the held lock byte
// does. The row is the one cached by the last snapshot, while the lock is tested at the moment of
// the call.
bool BtrvConnection::BuilderLives(int probe) const {
  return building_ && OthersHoldByte(probe, BtrvFileSystem::kBuildLockByte);
}

int BtrvConnection::ReadBuild(bool& found, BtrvBuildStanding& standing, BtrvBuildOrigin& origin, BtrvKey& key) {
  found = false;
  // Lives until the function returns, so the progress is read from the same state as the row and
  // the key.
  BtrvSnapshot snapshot(*this);
  if (int status = snapshot.Status()) return status;
  if (!building_) return BTRV_STATUS_SUCCESS;
  key = building_->key;
  return BtrvBuildTables::ReadProgress(db_, found, standing, origin);
}
