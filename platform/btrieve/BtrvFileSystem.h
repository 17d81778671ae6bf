#pragma once
// What the engine asks of the file system about a data file: which file a path names, whether
// its folder is on a network share, making a folder's entries durable, and the engine's own
// lock byte.
//
// The lock byte. The engine locks one byte of its files with open file description locks
// (F_OFD_SETLK), which a close of another descriptor never drops: a shared lock on a data
// file while this process has it open, an exclusive lock on a file while it replaces it or
// builds it under a temporary name. The byte lies past the range SQLite locks in a database
// file (0x40000000 to 0x400001FF), so the two protocols never meet.
//
// Thread-safety: pure functions on the file system.

#include <sys/types.h>

#include <string>

struct BtrvFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const BtrvFileIdentity&) const = default;
  bool operator<(const BtrvFileIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

class BtrvFileSystem {
 public:
  static constexpr off_t kLockByte = 0x40000400;

  // True when `folder` lies on a file system that machines share (NFS, SMB/CIFS, 9P, FUSE,
  // Ceph, AFS), where SQLite's WAL index in shared memory cannot coordinate them.
  static bool IsNetworkFolder(const std::string& folder);
  // Flushes the entries of the folder holding `path`; returns a status.
  static int SyncFolderOf(const std::string& path);
  // The identity of the file that descriptor `fd` has open; false when fstat fails.
  static bool IdentityOf(int fd, BtrvFileIdentity& identity);
  // True when `path` still names the file open as `fd`, and that file still has a name: what
  // a lock taken on `fd` must be checked against, since a rename may have replaced the file.
  static bool PathNames(const std::string& path, int fd);
  // Takes the lock byte of `fd`, shared or exclusive, without waiting: false when another
  // open file description holds it (errno EAGAIN or EACCES) or the call fails (errno tells).
  static bool TryLock(int fd, bool exclusive);
};
