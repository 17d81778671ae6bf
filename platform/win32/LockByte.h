#pragma once
// The lock byte: every lock the stand-ins take on a file (the sharing of CreateFileA, the
// folder hold of the dictionary, the claim of a file being written) is an open file
// description lock (fcntl F_OFD_SETLK) on kLockByte, one byte far beyond any data, so that
// mandatory locking never keeps a reader off the data.
//
// Why open file description locks: classic fcntl locks belong to the process, so they
// neither exclude a second descriptor of the same process nor survive the close of any
// descriptor of the file by that process; flock is emulated, and weaker, on network file
// systems. An OFD lock belongs to one open file description, excludes every other one (in
// this process, another process or another machine on a file system with POSIX locks) and
// goes when its last descriptor closes or its process ends, however it ends. Every request
// fails at once instead of waiting (F_OFD_SETLK, never F_OFD_SETLKW).
//
// A lock is taken on the inode an open found; by then the path may name another inode (the
// file was deleted or replaced meanwhile) and the lock protects nothing. LockByteOfPath
// checks that after locking, and the caller opens and locks again, kLockByteAttempts times
// in all.
//
// Thread-safety: reentrant; a descriptor's locks are shared by every thread that uses it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

inline constexpr off_t kLockByte = 0x40000000;
inline constexpr int kLockByteAttempts = 16;

// F_OFD_SETLK of type (F_RDLCK, F_WRLCK or F_UNLCK) on one byte. False with errno: EAGAIN or
// EACCES (IsLockRefusal) when another open file description holds a conflicting lock.
bool TryLockByte(int descriptor, short type, off_t byte = kLockByte) noexcept;
// True when another open file description holds any lock on the byte, or the query fails.
bool OthersHoldByte(int descriptor, off_t byte) noexcept;
bool IsLockRefusal(int error) noexcept;

enum class PathLock {
  kHeld,      // locked; the path names the locked inode, which is linked
  kRefused,   // another open file description holds the byte
  kReplaced,  // the path no longer names the inode locked: open again
  kFailed,    // a call failed; errno tells
};

// Locks kLockByte (or another byte) of descriptor, opened on path, with type (F_RDLCK or
// F_WRLCK), then checks that path still names that inode and that it is linked. status is the
// descriptor's on kHeld. On anything else the caller closes the descriptor, which may hold the
// lock.
PathLock LockByteOfPath(int descriptor, const char* path, short type, struct stat& status,
                        off_t byte = kLockByte) noexcept;
