/*
 * Takes the lock, the stamp file and, when needed, the folder in stages, with a flag for each
 * level held, so the destructor can undo an Open that failed halfway.
 */
#include "indexing/VIxFileAccess.h"

#include <cassert>

#include "coordination/VIxLock.h"
#include "sources/VIxBtrvFile.h"

VIxFileAccess::VIxFileAccess(VIxBtrvFile& file, const VIxIndexSet& system, VIxLock& lock)
    : m_File(file), m_System(system), m_Lock(lock) {
  assert(m_File.CheckPath() && "the path was checked before the file is reached");
}

VIxFileAccess::~VIxFileAccess() {
  // Explicit, because m_Stamp as a member would be destroyed only after this body, with the lock
  // already given back.
  CloseStamp();
  if (m_bFolder && !m_bKeepFolder) m_Lock.UnlockFolder();
  if (m_bLocked) m_Lock.Unlock();
}

VIxError VIxFileAccess::Open(DDicoHandler* handler) {
  if (!m_Lock.Lock()) return VIxError(VIxError::eIndexLocked, 0);
  // Set at once, so later failing returns still release it.
  m_bLocked = true;
  m_Stamp.emplace(m_File.PathName());
  if (!m_Stamp->IsOpen() && !m_Stamp->Open()) return VIxError(VIxError::eAlreadyIndexing, 0);
  if (!m_Stamp->IsValid()) {
    if (!m_Lock.LockFolder(handler)) return VIxError(VIxError::eAlreadyIndexing, 0);
    m_bFolder = true;
  }
  if (!m_Stamp->MakeValid(&m_Lock, handler)) return VIxError(VIxError::eClockMismatch, 0);
  if (!m_File.Read(m_Keys)) return VIxError(VIxError::eBtrvRead, m_File.GetLastError());
  m_Keys.SetMandatoryFrom(m_System);
  return VIxError(VIxError::eNoError, 0);
}

void VIxFileAccess::CloseStamp() { m_Stamp.reset(); }

VIxError VIxFileAccess::TakeFolder(DDicoHandler* handler) {
  // A folder level Open took for an invalid stamp counts here, so one unlock balances it.
  if (m_bFolder) return VIxError(VIxError::eNoError, 0);
  if (!m_Lock.LockFolder(handler)) return VIxError(VIxError::eExclusiveAccess, 0);
  m_bFolder = true;
  return VIxError(VIxError::eNoError, 0);
}

void VIxFileAccess::KeepFolder() { m_bKeepFolder = true; }
