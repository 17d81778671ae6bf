#include "platform/btrieve/BtrvJournal.h"

#include "platform/btrieve/BtrvFileSystem.h"
#include "platform/btrieve/BtrvStatement.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/Win32Paths.h"

namespace {

// Runs a journal_mode pragma and reads the mode it leaves.
int JournalMode(sqlite3* db, const char* sql, std::string& mode) {
  BtrvStatement statement;
  int rc = statement.Prepare(db, sql);
  if (rc == SQLITE_OK) rc = statement.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : BtrvStatus::OfSqlite(rc);
  const auto* text = sqlite3_column_text(statement.Get(), 0);
  mode = text ? reinterpret_cast<const char*>(text) : "";
  return BTRV_STATUS_SUCCESS;
}

}  // namespace

int BtrvJournal::Choose(sqlite3* db, const std::string& path, bool& wal) {
  wal = false;
  const bool network = BtrvFileSystem::IsNetworkFolder(PosixParentFolder(path));
  std::string mode;
  if (int status = JournalMode(db, "PRAGMA journal_mode", mode)) return status;
  if (network && mode == "wal") {
    // The mode is read back because staying in WAL on a share is an error.
    if (JournalMode(db, "PRAGMA journal_mode=DELETE", mode) != 0 || mode == "wal") return BTRV_STATUS_FILE_LOCKED;
  } else if (!network && mode != "wal") {
    // The status is dropped on purpose: a failed switch leaves `mode` as first read, so `wal`
    // stays false and the open succeeds.
    JournalMode(db, "PRAGMA journal_mode=WAL", mode);
  }
  wal = mode == "wal";
  return BTRV_STATUS_SUCCESS;
}

void BtrvJournal::UseWalWhereLocal(sqlite3* db, const std::string& path) {
  if (BtrvFileSystem::IsNetworkFolder(PosixParentFolder(path))) return;
  std::string mode;
  JournalMode(db, "PRAGMA journal_mode=WAL", mode);
}
