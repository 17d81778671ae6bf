/*
 * Answers whether, and by whom, the index locks of a dictionary's tables are held, by probing at
 * the moment of the call. The whole-dictionary queries share one walk, ForEachTable, which hands
 * each table to the matching one-table query; that query finds the data-file path and asks a
 * temporary VIxLock. No result is kept, so an answer can be outdated once returned.
 */
#include "coordination/VIxDicoLock.h"

#include "platform/dictionary/DDico.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "sources/VIxPath.h"

VIxDicoLock::VIxDicoLock(DDicoHandler* handler, const Chaine& dataDirectory) noexcept : m_pHandler(handler) {
  // Needs m_pHandler already set: an empty directory is derived from the handler's path.
  SetDataDirectory(dataDirectory);
}

VIxDicoLock::VIxDicoLock(const VIxDicoLock& other) noexcept = default;

VIxDicoLock& VIxDicoLock::operator=(const VIxDicoLock& other) noexcept = default;

VIxDicoLock::~VIxDicoLock() = default;

void VIxDicoLock::SetDicoHandler(DDicoHandler* handler) noexcept { m_pHandler = handler; }

void VIxDicoLock::SetDataDirectory(const Chaine& dataDirectory) noexcept {
  if (!dataDirectory.IsEmpty()) {
    m_DataDirectory = dataDirectory;
  } else {
    m_DataDirectory = m_pHandler == nullptr ? Chaine() : VIxPath::Folder(m_pHandler->GetPath());
  }
}

Chaine VIxDicoLock::GetBtrPath(DRubricTable* table) { return VIxPath::DataFilePath(table); }

// A table without a data-file path, or whose data file is named as a lock or stamp file, has
// no lock file: nobody can hold its lock, and probing it would touch what is not one.
bool VIxDicoLock::ExistsOneLock(DRubricTable* table) const noexcept {
  const Chaine path = GetBtrPath(table);
  if (VIxPath::LockFileOf(path).IsEmpty()) return false;
  VIxLock lock(path);
  return lock.IsLockedByAnyone();
}

bool VIxDicoLock::GetLockInfos(DRubricTable* table, VIxLock::LockInfos& infos) const noexcept {
  const Chaine path = GetBtrPath(table);
  if (VIxPath::LockFileOf(path).IsEmpty()) {
    infos = VIxLock::LockInfos();
    return false;
  }
  VIxLock lock(path);
  return lock.GetLockerId(infos);
}

template <class Visit>
void VIxDicoLock::ForEachTable(Visit&& visit) const {
  if (m_pHandler == nullptr) return;
  m_pHandler->Lock(1);
  DDico& dictionary = m_pHandler->m_Dico;
  // The enumeration's position lives in the dictionary (1 restarts, 0 continues), so a visitor
  // must not enumerate it too.
  for (DRubric* rubric = dictionary.EnumRubrics(1); rubric != nullptr; rubric = dictionary.EnumRubrics(0)) {
    DRubricTable* table = dynamic_cast<DRubricTable*>(rubric);
    // Leaves by break, not return, so that UnLock(1) still runs.
    if (table != nullptr && !visit(table)) break;
  }
  m_pHandler->UnLock(1);
}

bool VIxDicoLock::ExistsOneLock() const noexcept {
  bool found = false;
  ForEachTable([&](DRubricTable* table) {
    found = ExistsOneLock(table);
    return !found;
  });
  return found;
}

VIxDicoLock::LockMap VIxDicoLock::GetLockInfos() const noexcept {
  LockMap held;
  ForEachTable([&](DRubricTable* table) {
    // Fresh for each table: GetLockerId keeps a name whose line the lock file lacks, so a shared
    // object could carry over the previous holder's.
    VIxLock::LockInfos infos;
    if (GetLockInfos(table, infos)) held[table] = infos;
    return true;
  });
  return held;
}
