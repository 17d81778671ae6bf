#include "platform/btrieve/BtrvFileCreation.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvJournal.h"
#include "platform/btrieve/BtrvKeyFunction.h"
#include "platform/btrieve/BtrvLeftovers.h"
#include "platform/btrieve/BtrvSchema.h"
#include "platform/btrieve/BtrvStatement.h"
#include "platform/btrieve/BtrvStatus.h"
#include "platform/btrieve/BtrvSyncingVfs.h"
#include "platform/btrieve/BtrvSystemCalls.h"
#include "platform/btrieve/BtrvTemporaryFile.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Paths.h"

namespace {

int Run(sqlite3* db, const char* sql) { return BtrvStatus::OfSqlite(BtrvStatement::RunOnce(db, sql)); }

// Fills the empty database at `path` with the schema of `definition`, in WAL mode where the
// folder of `target` is local.
int Build(const std::string& path, const BtrvFileDefinition& definition, const std::string& target) {
  if (!BtrvSystemCalls::Install()) return BTRV_STATUS_CANNOT_CREATE;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, BtrvSyncingVfs::kName) !=
      SQLITE_OK) {
    sqlite3_close_v2(db);
    return BTRV_STATUS_CANNOT_CREATE;
  }
  int status = BtrvKeyFunction::Register(db) == SQLITE_OK ? BTRV_STATUS_SUCCESS : BTRV_STATUS_IO_ERROR;
  if (status == BTRV_STATUS_SUCCESS) status = Run(db, "PRAGMA synchronous=FULL");
  if (status == BTRV_STATUS_SUCCESS) status = Run(db, "BEGIN");
  if (status == BTRV_STATUS_SUCCESS) status = BtrvSchema::Create(db, definition, 0);
  if (status == BTRV_STATUS_SUCCESS) status = Run(db, "COMMIT");
  if (status == BTRV_STATUS_SUCCESS) BtrvJournal::UseWalWhereLocal(db, target);
  sqlite3_close_v2(db);
  return status;
}

// Empties one of our files in place; 30, 2 or another status when the file is not one of ours
// in good health.
int ReplaceInPlace(const std::string& path, const BtrvFileDefinition& definition) {
  std::shared_ptr<BtrvDataFile> file;
  if (int status = BtrvDataFile::Acquire(path, file)) return status;
  std::shared_ptr<BtrvConnection> connection;
  if (int status = file->Lease(connection)) return status;
  VMutex::Hold hold(connection->Mutex());
  bool hasOwner = false;
  if (int status = connection->HasOwner(hasOwner)) return status;
  if (hasOwner) return BTRV_STATUS_INVALID_OWNER;
  return connection->Replace(definition);
}

// Builds a new file and puts it at `path`: linked when `replaced` has no value (59 if a file
// appeared there meanwhile), else renamed over the file there, with its mode `*replaced`.
int CreateWhole(const std::string& path, const BtrvFileDefinition& definition, std::optional<mode_t> replaced) {
  BtrvTemporaryFile temporary;
  if (int status = temporary.Create(path, replaced)) return status;
  if (Build(temporary.Path(), definition, path) != BTRV_STATUS_SUCCESS) return BTRV_STATUS_CANNOT_CREATE;
  if (replaced) {
    const int status = BtrvDataFile::ReplaceUnused(path, [&] {
      BtrvTemporaryFile::RemoveJournals(path);  // nobody has the old file open: its journals are stale
      return SystemCalls::Rename(temporary.Path().c_str(), path.c_str()) == 0 ? BTRV_STATUS_SUCCESS
                                                                              : BTRV_STATUS_CANNOT_CREATE;
    });
    if (status) return status;
  } else if (SystemCalls::Link(temporary.Path().c_str(), path.c_str()) != 0) {
    return errno == EEXIST ? BTRV_STATUS_FILE_EXISTS : BTRV_STATUS_CANNOT_CREATE;
  }
  return BtrvFileSystem::SyncFolderOf(path);
}

}  // namespace

int BtrvFileCreation::Create(const std::string& path, const BtrvFileDefinition& definition, bool replace) {
  BtrvLeftovers::RemoveIn(PosixParentFolder(path));
  struct stat info;
  if (SystemCalls::Stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? CreateWhole(path, definition, std::nullopt) : BTRV_STATUS_CANNOT_CREATE;
  }
  if (!replace) return BTRV_STATUS_FILE_EXISTS;
  if (!S_ISREG(info.st_mode)) return BTRV_STATUS_CANNOT_CREATE;
  switch (const int status = ReplaceInPlace(path, definition)) {
    case BTRV_STATUS_SUCCESS:
    case BTRV_STATUS_INVALID_OWNER:
    case BTRV_STATUS_FILE_LOCKED:
    case BTRV_STATUS_ACCESS_DENIED: return status;
    default:  // damaged, or not one of ours
      return CreateWhole(path, definition, info.st_mode & 07777);
  }
}
