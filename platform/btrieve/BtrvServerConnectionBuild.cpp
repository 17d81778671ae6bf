// Create Index on a server: the key's index is built with CREATE INDEX CONCURRENTLY, which lets
// readers and writers go on, under the file's build lock, and becomes one of the file's keys in
// one transaction at its end.
//
// The steps: (1) with the build lock taken on this session (85 when another client holds it),
// remove what a dead build left; (2) in one transaction under the file's write lock, settle the
// key's number and index number, make its function and the build's row (BtrvServerSchema); (3)
// outside any transaction, as CREATE INDEX CONCURRENTLY must run, build the index, with no lock
// wait limit (it waits for every transaction open in the database when it starts and before it
// validates) and stoppable through the process's build registry (BTRVSTOPBUILD cancels the
// statement); (4) in one transaction, the key's row and the build's end. A failure after (2)
// drops the index (a unique build over duplicates fails only at its end, leaving an invalid
// index), the function and the row; what a killed builder left, whose build lock died with its
// session, and what could not be dropped at once, goes at the next Open or Create Index.

#include "platform/btrieve/BtrvBuildRegistry.h"
#include "platform/btrieve/BtrvOnlineBuild.h"
#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"

int BtrvServerConnection::BuildLock(const char* function, bool& done) {
  done = false;
  BtrvServerResult result;
  if (int status = Run(std::string("SELECT pg_catalog.") + function + "(" +
                           BtrvServerNames::LockKey(BtrvServerNames::kBuildLock) + ")",
                       BtrvServerParameters().Text(table_.Names().Records()), result))
    return status;
  if (result.Rows() != 1 || result.IsNull(0, 0)) return BTRV_STATUS_NOT_A_DATA_FILE;
  done = result.Number(0, 0) != 0;
  return BTRV_STATUS_SUCCESS;
}

int BtrvServerConnection::CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) {
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  BtrvKey key;
  std::size_t consumed = 0;
  if (int status = BtrvKey::Parse(blocks, blocks ? length : 0, recordLength_, key, consumed)) return status;
  const auto registration = BtrvBuildRegistry::Register(table_.Identity());
  if (!registration) return BTRV_STATUS_FILE_LOCKED;
  bool held = false;
  if (int status = BuildLock("pg_try_advisory_lock", held)) return status;
  if (!held) return BTRV_STATUS_FILE_LOCKED;
  int status = RemoveBuildLeftovers();
  if (status == BTRV_STATUS_SUCCESS)
    status = BuildKey(std::move(key), keyNumber, [&registration] { return registration->StopAsked(); });
  bool released = false;
  BuildLock("pg_advisory_unlock", released);  // or with the session, when it broke
  keyGeneration_ = -1;                        // read again at the next call, whatever the outcome
  return status;
}

int BtrvServerConnection::BuildKey(BtrvKey key, int keyNumber, const std::function<bool()>& stopAsked) {
  const BtrvServerNames& names = table_.Names();
  std::int64_t indexNumber = 0;
  int status = InServerTransaction([&]() REQUIRES(mutex_) -> int {
    BtrvServerResult lockRow;
    if (int status = Run("SELECT key_generation, next_index FROM " + names.File() + " WHERE id = 1 FOR UPDATE",
                         BtrvServerParameters(), lockRow))
      return status;
    if (lockRow.Rows() != 1) return BTRV_STATUS_NOT_A_DATA_FILE;
    bool reloaded = false;
    if (int status = Follow(lockRow.Number(0, 0), reloaded)) return status;
    const int number = keyNumber >= 0 ? keyNumber : LowestFreeKeyNumber();
    if (number < 0 || number > BTRV_MAX_KEY_NUMBER || FindKey(number)) return BTRV_STATUS_INVALID_KEY_NUMBER;
    if (SegmentCount() + key.Segments().size() > BtrvFileDefinition::SegmentRoom(pageSize_))
      return BTRV_STATUS_INVALID_KEY_COUNT;
    key.SetNumber(number);
    indexNumber = lockRow.Number(0, 1);
    return BtrvServerSchema::StartBuild(*session_, names, key, indexNumber, BtrvOnlineBuild::Origin());
  });
  if (status != BTRV_STATUS_SUCCESS) return status;
  // A stop asked while the start waited for the file's write lock ends the build here: a
  // cancel sent with the statement could reach the server before the statement runs, and the
  // server ignores a cancel that finds no statement.
  if (stopAsked()) {
    RemoveBuildLeftovers();
    return BTRV_STATUS_BUILD_STOPPED;
  }
  // No lock wait limit, and a server process that gives up once this client is gone.
  status = session_->RunScript("SET lock_timeout = 0; SET client_connection_check_interval = 100");
  if (status == BTRV_STATUS_SUCCESS)
    status = session_->RunUntilStopped(BtrvServerSchema::IndexSql(names, key, indexNumber, true), stopAsked);
  if (status != BTRV_STATUS_SERVER_LOST)
    session_->RunScript("SET lock_timeout = '5s'; RESET client_connection_check_interval");
  if (status == BTRV_STATUS_SUCCESS) {
    status = InServerTransaction([&]() REQUIRES(mutex_) -> int {
      BtrvServerResult lockRow;
      if (int status = Locked(lockRow)) return status;
      return BtrvServerSchema::FinishBuild(*session_, names, key, indexNumber);
    });
    if (status == BTRV_STATUS_SUCCESS) return status;
  }
  RemoveBuildLeftovers();  // what it cannot remove now goes at a later Open
  return status;
}

int BtrvServerConnection::RemoveBuildLeftovers() {
  const BtrvServerNames& names = table_.Names();
  bool found = false;
  BtrvServerSchema::BuildRow build;
  if (int status = BtrvServerSchema::ReadBuild(*session_, names, found, build)) return status;
  if (!found) return BTRV_STATUS_SUCCESS;
  // The index first (its function cannot go before it). Dropping it concurrently would wait
  // for every transaction of the database, as its build did; a plain drop waits only for the
  // statements on the table, and at most 50 ms, so that readers and writers queued behind it
  // wait no longer: when it cannot have the table by then the leftovers stay for later.
  const int status = InServerTransaction([&]() REQUIRES(mutex_) -> int {
    if (int status = session_->RunScript("SET LOCAL lock_timeout = '50ms'")) return status;
    BtrvServerResult lockRow;
    if (int status = LockedForSchemaChange(lockRow)) return status;
    if (int status = session_->RunScript("DROP INDEX IF EXISTS " + std::string(BtrvServerNames::kSchema) + "." +
                                         names.Index(build.indexNumber)))
      return status;
    return BtrvServerSchema::DropBuild(*session_, names, build.indexNumber);
  });
  keyGeneration_ = -1;
  return status;
}

void BtrvServerConnection::RemoveDeadBuild() {
  // Never inside a transaction, where the index's removal cannot run.
  if (inTransaction_ || !sawBuild_) return;
  bool held = false;
  if (BuildLock("pg_try_advisory_lock", held) != BTRV_STATUS_SUCCESS || !held) return;
  RemoveBuildLeftovers();
  BuildLock("pg_advisory_unlock", held);
}
