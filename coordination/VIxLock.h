#pragma once
// VIxLock: the index lock of one data file, shared by the machines of a dossier folder, and a
// counted hold on exclusive access to that folder.
//
// The lock is a file beside the data file (same folder and base name, extension ".ilk"). It is
// held exactly while this object keeps a handle on it opened for writing with read-only
// sharing; the platform refuses that open while any other writer, in this process, another
// process or another machine, has the file open. The file's presence means nothing by itself:
// one left behind by a holder that ended without releasing is taken over (truncated and
// rewritten) by the next Lock. While held, the file reads "MACHINE=<computer>\r\nUSER=<user>\r\n"
// (Windows-1252, no terminating zero), the names of this machine and its user, so that others
// can say who is in the way.
//
// Levels: Lock and LockFolder count nested takes per object (not per thread: one thread may
// take a level and another give it back). The last Unlock closes and deletes the lock file;
// the last UnlockFolder gives the folder back to the dictionary library. The destructor gives
// back whatever the object still holds, at any depth. The two holds are independent; callers
// take the file first and the folder second, and give them back in the other order.
//
// Invariants: the file handle is valid exactly while the lock count is at least 1; the folder
// handler is non-null exactly while the folder count is at least 1; the held file's path does
// not change while it is held (SetPath then only changes the file the next Lock takes).
//
// Timing: a Lock that cannot get the file makes three attempts with a pause of 10 to 100 ms
// (rand and MulDiv) after each of the first two, and so returns after 20 to 200 ms; the pauses
// run with the object's guard taken, through the system-call table (Sleep), where a test sees
// them.
//
// Thread-safety: every operation runs under the object's re-entrant guard, so the object may
// be shared between threads (the indexer's and a file's worker) and an operation may call
// another on the same thread; BtrvPathName gives a reference, to read while no thread calls
// SetPath. Between objects and between processes the only exclusion is the
// sharing rule of the lock file.
//
// No operation lets an exception out of the library: running out of memory ends the process.

#include <cstdint>

#include "foundation/Chaine.h"
#include "model/VIxExport.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/win32/Win32Types.h"

class DDicoHandler;

class VIX_EXPORT VIxLock {
 public:
  // The names of a lock's holder.
  struct LockInfos {
    Chaine machine;
    Chaine user;
  };

  // A free lock on the data file `btrvPath` (see SetPath).
  explicit VIxLock(const Chaine& btrvPath = Chaine()) noexcept;
  VIxLock(const VIxLock&) = delete;
  VIxLock& operator=(const VIxLock&) = delete;
  // Gives back the folder and the lock file, whatever their depths.
  virtual ~VIxLock();

  // The lock file becomes the data file's path with its last extension replaced by ".ilk"
  // (appended when the name has none), "." and ".." resolved; the disk is not touched. An
  // empty path changes nothing. A data file named as a lock or stamp file (".ilk", ".ist", in
  // any case: it would be its own lock file, or share it with its own stamp file's data file)
  // has no lock file: Lock fails as for an empty path, and the data file is never touched.
  // While this object holds the lock, the file it holds stays the one its release closes and
  // deletes; the new path is taken by the next Lock after that.
  void SetPath(const Chaine& btrvPath) noexcept;
  // The last non-empty data-file path given to the constructor or to SetPath; empty until one
  // is given.
  const Chaine& BtrvPathName() const noexcept;

  // True when this object now holds the lock: one more level when it held it already, else
  // the lock file opened, truncated and given this machine's names (whether that write
  // succeeds is not looked at). False after three refused opens and two pauses; every refusal
  // counts alike (another holder, a missing folder, refused permissions, an empty path).
  bool Lock() noexcept;
  // One level less; the last one closes and deletes the lock file (a file that cannot be
  // deleted stays, and counts as free). Nothing on a free lock.
  void Unlock() noexcept;

  // True when exclusive access to the folder is held: one more level when it was held already
  // (`handler` is then not used and the dictionary library not called), else when
  // handler->SetExclusive(true) granted it. False, with nothing changed, when it was refused
  // or `handler` is null. REQUIRES: the handler that granted the folder stays open until the
  // last level goes (UnlockFolder, ReleaseFolder, the destructor), which calls it.
  bool LockFolder(DDicoHandler* handler) noexcept;
  // One level less; the last one calls SetExclusive(false) on the handler that granted it.
  // Nothing when no level is held.
  void UnlockFolder() noexcept;
  // Every level at once, as the destructor gives them back: for an object that lives on once
  // the handler that granted the folder is about to close.
  void ReleaseFolder() noexcept;

  // This object holds the lock file.
  bool IsLockedByMe() const noexcept;
  // This object or anybody else holds the lock. Probes by taking it: a free lock's file is
  // created with this machine's names and deleted again; a lock held elsewhere costs the
  // 20 to 200 ms of a refused Lock.
  bool IsLockedByAnyone() noexcept;
  // Who holds the lock. This object: true, both names empty. Nobody (the probe got it): false,
  // both names empty. Somebody else: true with the names read from the lock file (at most its
  // first 4 KiB), a name the file lacks keeping the value `infos` came with; false with both
  // names empty when the file is gone or cannot be read whole (typically: the holder let go
  // meanwhile). Something at the lock path that no open gets (a folder, a FIFO, a device, a
  // symbolic link, a file nobody may read): true with both names empty, held by nobody it can
  // name, as Lock finds it, until an administrator removes it.
  bool GetLockerId(LockInfos& infos) noexcept;

 private:
  // One attempt at the lock file: true, with the handle kept, when the open was granted.
  bool TryTakeFile() noexcept REQUIRES(m_Guard);
  void WriteNames() noexcept REQUIRES(m_Guard);
  void ReleaseFile() noexcept REQUIRES(m_Guard);

  mutable CCriticalSection m_Guard;
  // Written under m_Guard, read without it through the reference BtrvPathName gives.
  Chaine m_BtrvPath;
  Chaine m_LockPath GUARDED_BY(m_Guard);
  DDicoHandler* m_pFolderHandler GUARDED_BY(m_Guard) = nullptr;
  HANDLE m_hFile GUARDED_BY(m_Guard);
  std::uint32_t m_LockCount GUARDED_BY(m_Guard) = 0;
  std::uint32_t m_FolderCount GUARDED_BY(m_Guard) = 0;
  Chaine m_HeldPath GUARDED_BY(m_Guard);  // the file m_hFile is open on; empty while free
};
