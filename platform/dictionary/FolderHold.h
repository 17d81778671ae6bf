#pragma once
// FolderHold: one handler's hold on its dossier folder, the mechanism of folder exclusivity.
//
// Each process keeps ONE open file description per folder, on the folder's lock file
// (kFolderLockFileName, created when missing and never replaced or removed, so the lock
// always sits on the inode every process opens), shared by all the holds of that process
// and counted. While any hold of the process exists, that description carries a shared
// open-file-description lock on the lock byte (kLockByte, platform/win32/LockByte.h). Folder
// exclusivity upgrades that same lock to an exclusive one, so it is granted exactly when no
// other process holds the folder, and never refused because of another hold of this
// process; while it is held, another process's Acquire is refused. The kernel drops the
// locks of a process that dies, however it dies.
//
// Why open file description locks: classic fcntl locks belong to the process, so they
// neither exclude a second descriptor of the same process nor survive the close of ANY
// descriptor of the file by that process (closing a second descriptor opened to look at the
// file would drop them); flock is emulated, and weaker, on network file systems. With OFD
// locks, a description opened and closed again by Acquire leaves the shared description's
// lock alone.
//
// Never blocking: every lock request is F_OFD_SETLK (fails at once), never F_OFD_SETLKW.
// Descriptors are close-on-exec. A child made by fork without exec inherits the shared
// description, and with it this process's locks: it must open dictionaries of its own only
// after exec.
//
// A folder whose lock file cannot be opened for writing (read-only share) is held shared
// through a read-only description; exclusivity is then always refused.
//
// The process's first hold on a folder also writes its opener record there, removed with its
// last hold (OpenerRecord.h, DDicoOpeners.h); the exclusion never reads it.
//
// Thread-safety: every operation is serialised by one process-wide mutex (the hold table's),
// held only for short system calls (open, stat, fcntl without waiting), never while waiting
// for a lock. One FolderHold object may be used by several threads.

#include <string>
#include <vector>

#include "foundation/VMutex.h"

inline constexpr const char* kFolderLockFileName = "dictionary.lck";

class FolderHold {
 public:
  FolderHold() = default;
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  ~FolderHold() { Release(); }

  // Joins the process's hold on folder (an operating-system path ending with '/'). False,
  // with the reason, when another process holds the folder exclusively or the lock file
  // cannot be opened; also when this object already holds a folder.
  bool Acquire(const std::string& folder, std::string& error);
  // Gives back the exclusivity levels this object still has, then its share.
  void Release();

  // One more level of exclusivity for this object; the first level of the process upgrades
  // the shared lock and fails when another process holds the folder.
  bool TakeExclusive();
  // One level less; false when this object has none. The process's last level downgrades
  // the lock to shared again.
  bool GiveBackExclusive();

  // The process's description of one folder's lock file (defined in FolderHold.cpp).
  struct SharedDescriptor;

 private:
  // The descriptions this process holds, and the mutex that serialises every operation of
  // every FolderHold. One for the process, never destroyed: handlers that are static objects
  // of the application may still release their holds while the process exits.
  struct HoldTable {
    VMutex mutex;
    std::vector<SharedDescriptor*> descriptors GUARDED_BY(mutex);
  };
  static HoldTable& Table();

  bool GiveBackLevelLocked() REQUIRES(Table().mutex);

  SharedDescriptor* shared_ GUARDED_BY(Table().mutex) = nullptr;
  unsigned int levels_ GUARDED_BY(Table().mutex) = 0;
};
