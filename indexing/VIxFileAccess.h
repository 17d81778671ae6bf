#pragma once
// VIxFileAccess: the one road of an indexer's operation to its data file (Get's answer or
// hand-over, Drop, DropAll), and the way back.
//
// Open takes, in this order, each step only when the one before it succeeded:
//   1. a level of the file's lock (the lock object given: the manager's shared one for Get,
//      one of the operation's own for Drop and DropAll);
//   2. the stamp file, opened for reading and writing;
//   3. the folder, exclusively, when the stamp file is not valid (MakeValid needs it);
//   4. the stamp file made valid;
//   5. the file's keys, read, with the system ones marked (those of the dictionary's indexes).
// It reports the first failure as one error: 3 the lock is held elsewhere; 8 the stamp file
// cannot be opened, or it is not valid and the folder cannot be had; 6 it cannot be made
// valid; 1 with the engine's status the keys cannot be read.
//
// The destructor gives back what this access took, in the reverse order, on every way out: the
// stamp file is written back and closed while the lock is still held, then the folder level,
// then the lock level. KeepFolder leaves the folder level held by the lock object instead: a
// request handed to the background work keeps the folder through the shared lock until the
// file's thread is destroyed.
//
// REQUIRES: the data file's path can name a data file (VIxBtrvFile::CheckPath: the callers
// refuse other paths before anything is taken); the data file, the dictionary's indexes and
// the lock object outlive the access.
//
// Thread-safety: one thread, the application's.

#include <optional>

#include "coordination/VIxIndexStamp.h"
#include "model/VIxError.h"
#include "model/VIxIndexSet.h"

class DDicoHandler;
class VIxBtrvFile;
class VIxLock;

class VIxFileAccess {
 public:
  // Takes nothing yet. `system` are the dictionary's indexes of the file's table.
  VIxFileAccess(VIxBtrvFile& file, const VIxIndexSet& system, VIxLock& lock);
  VIxFileAccess(const VIxFileAccess&) = delete;
  VIxFileAccess& operator=(const VIxFileAccess&) = delete;
  ~VIxFileAccess();

  // The steps above; code 0 when all of them succeeded. `handler` grants the folder.
  VIxError Open(DDicoHandler* handler);

  // After a successful Open: the file's keys, system ones marked.
  const VIxIndexSet& Keys() const { return m_Keys; }
  // After a successful Open and until CloseStamp: the valid stamp file.
  VIxIndexStamp& Stamp() { return *m_Stamp; }
  // Writes the stamp file back and closes it now (the background work opens it itself).
  void CloseStamp();
  // The folder, unless this access holds it already; code 5 when it is refused.
  VIxError TakeFolder(DDicoHandler* handler);
  // The folder level this access took stays held by the lock object when the access ends.
  void KeepFolder();

 private:
  VIxBtrvFile& m_File;
  const VIxIndexSet& m_System;
  VIxLock& m_Lock;
  bool m_bLocked = false;
  bool m_bFolder = false;
  bool m_bKeepFolder = false;
  std::optional<VIxIndexStamp> m_Stamp;
  VIxIndexSet m_Keys;
};
