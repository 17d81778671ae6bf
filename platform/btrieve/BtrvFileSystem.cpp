/*
 * Classifies a folder's file system by its statfs type number, and flushes a folder's entries with
 * fsync.
 */
#include "platform/btrieve/BtrvFileSystem.h"

#include <fcntl.h>
#include <sys/vfs.h>

#include "platform/btrieve/btrcall.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Paths.h"

bool BtrvFileSystem::IsNetworkFolder(const std::string& folder) {
  struct statfs info;
  // A folder that cannot be examined counts as local.
  if (SystemCalls::Statfs(folder.c_str(), &info) != 0) return false;
  // Where long has 32 bits, the CIFS and SMB2 numbers would be negative; the cast lets them match
  // the unsigned labels.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P
    case 0x65735546UL:  // FUSE (sshfs and kin)
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
      return true;
    default: return false;
  }
}

int BtrvFileSystem::SyncFolderOf(const std::string& path) {
  // Syncing a file does not by itself make its name durable; the folder holding the name needs its
  // own fsync.
  const int fd = SystemCalls::Open(PosixParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return BTRV_STATUS_IO_ERROR;
  const int rc = SystemCalls::Fsync(fd);
  SystemCalls::Close(fd);
  return rc == 0 ? BTRV_STATUS_SUCCESS : BTRV_STATUS_IO_ERROR;
}
