/*
 * Translates SQLite result codes and errno values into engine statuses; codes without a case of
 * their own become an I/O error.
 */
#include "platform/btrieve/BtrvStatus.h"

#include <sqlite3.h>

#include <cerrno>

#include "platform/btrieve/btrcall.h"

int BtrvStatus::OfSqlite(int rc) {
  // Extended codes keep their primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is 2067, and
  // 2067 & 0xFF gives 19, SQLITE_CONSTRAINT, hence a duplicate key.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return BTRV_STATUS_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return BTRV_STATUS_FILE_LOCKED;
    case SQLITE_CONSTRAINT: return BTRV_STATUS_DUPLICATE_KEY;
    case SQLITE_NOTADB: return BTRV_STATUS_NOT_A_DATA_FILE;
    case SQLITE_FULL: return BTRV_STATUS_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return BTRV_STATUS_ACCESS_DENIED;
    default: return BTRV_STATUS_IO_ERROR;
  }
}

int BtrvStatus::OfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return BTRV_STATUS_FILE_NOT_FOUND;
    case EISDIR:
    case ENXIO: return BTRV_STATUS_NOT_A_DATA_FILE;
    case EACCES:
    case EPERM: return BTRV_STATUS_ACCESS_DENIED;
    default: return BTRV_STATUS_IO_ERROR;
  }
}
