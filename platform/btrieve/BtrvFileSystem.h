#pragma once
// What the engine asks of the file system about a data file: which file a path names, whether
// its folder is on a network share, making a folder's entries durable, and the engine's own
// lock byte. Every call goes through the stand-ins' system-call table.
//
// The lock byte. The engine locks one byte of its files with open file description locks
// (platform/win32/LockByte.h), which a close of another descriptor never drops: a shared lock
// on a data file while this process has it open, an exclusive lock on a file while it
// replaces it or builds it under a temporary name. It is not the stand-ins' kLockByte
// (0x40000000): in a database file SQLite locks that byte and the 511 after it with classic
// locks, which an open file description lock on them would refuse, so the engine's byte lies
// just past them. The bytes after it serve a key build (kBuildLockByte: held exclusively by
// the builder while it runs, so a build whose byte nobody holds is a dead one) and the
// writers' gate (BtrvGate).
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
  static constexpr off_t kDataFileLockByte = 0x40000400;
  static constexpr off_t kBuildLockByte = 0x40000401;

  // True when `folder` lies on a file system that machines share (NFS, SMB/CIFS, 9P, FUSE,
  // Ceph, AFS), where SQLite's WAL index in shared memory cannot coordinate them.
  static bool IsNetworkFolder(const std::string& folder);
  // Flushes the entries of the folder holding `path`; returns a status.
  static int SyncFolderOf(const std::string& path);
};
