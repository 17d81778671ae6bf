#include "platform/btrieve/BtrvFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/btrieve/btrcall.h"
#include "platform/win32/Win32Paths.h"

namespace {

struct flock LockOfTheByte(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = BtrvFileSystem::kLockByte;
  lock.l_len = 1;
  return lock;
}

}  // namespace

bool BtrvFileSystem::IsNetworkFolder(const std::string& folder) {
  struct statfs info;
  if (statfs(folder.c_str(), &info) != 0) return false;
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
    default:
      return false;
  }
}

int BtrvFileSystem::SyncFolderOf(const std::string& path) {
  const int fd = open(PosixParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return BTRV_STATUS_IO_ERROR;
  const int rc = fsync(fd);
  close(fd);
  return rc == 0 ? BTRV_STATUS_SUCCESS : BTRV_STATUS_IO_ERROR;
}

bool BtrvFileSystem::IdentityOf(int fd, BtrvFileIdentity& identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  identity = {info.st_dev, info.st_ino};
  return true;
}

bool BtrvFileSystem::PathNames(const std::string& path, int fd) {
  struct stat named, opened;
  return stat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino && opened.st_nlink > 0;
}

bool BtrvFileSystem::TryLock(int fd, bool exclusive) {
  struct flock lock = LockOfTheByte(exclusive ? F_WRLCK : F_RDLCK);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}
