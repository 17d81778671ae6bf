/*
 * Takes and queries one-byte open file description locks without waiting. They belong to the open
 * file, not the process, so two separate opens in one process conflict too.
 */
#include "platform/win32/LockByte.h"

#include <cassert>
#include <cerrno>

#include "platform/win32/SystemCalls.h"

namespace {

struct flock OneByte(short type, off_t byte) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  range.l_pid = 0;  // required to be 0 for open file description locks
  return range;
}

}  // namespace

bool TryLockByte(int descriptor, short type, off_t byte) noexcept {
  struct flock range = OneByte(type, byte);
  return SystemCalls::Fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

bool OthersHoldByte(int descriptor, off_t byte) noexcept {
  struct flock range = OneByte(F_WRLCK, byte);
  // The query overwrites range with a conflicting lock, or sets l_type to F_UNLCK when none
  // exists. A failed query counts as held.
  if (SystemCalls::Fcntl(descriptor, F_OFD_GETLK, &range) != 0) return true;
  return range.l_type != F_UNLCK;
}

// POSIX lets a conflicting lock report either error.
bool IsLockRefusal(int error) noexcept { return error == EAGAIN || error == EACCES; }

PathLock LockByteOfPath(int descriptor, const char* path, short type, struct stat& status, off_t byte) noexcept {
  assert(type == F_RDLCK || type == F_WRLCK);
  if (!TryLockByte(descriptor, type, byte)) return IsLockRefusal(errno) ? PathLock::kRefused : PathLock::kFailed;
  struct stat named {};
  // Compared only after locking, since the path may be renamed over or unlinked between open and
  // lock. On a mismatch the lock stays until the caller closes the descriptor.
  if (SystemCalls::Fstat(descriptor, &status) != 0) return PathLock::kFailed;
  if (SystemCalls::Stat(path, &named) != 0) return errno == ENOENT ? PathLock::kReplaced : PathLock::kFailed;
  const bool same = status.st_nlink > 0 && named.st_dev == status.st_dev && named.st_ino == status.st_ino;
  return same ? PathLock::kHeld : PathLock::kReplaced;
}
