#pragma once
// VIxDicoLock: the index locks of a whole dossier folder, seen from its dictionary: whether
// any table's lock is held, whether one table's is, and who holds each.
//
// Each table's data file is the one VIxPath::DataFilePath names (the table's file name in the
// dictionary's folder, the folder above it or the common tables folder, by the table's flags),
// and each probe is a short-lived VIxLock of its own on that path. So a lock that this process
// holds through another object is seen like any other, with this machine's and this user's
// names; probing a free lock creates its file and deletes it again (a leftover file held by
// nobody goes too); probing a held one costs the 20 to 200 ms of a refused Lock before its
// names are read. Rubrics that are not tables are passed over.
//
// The data directory is stored and copied with the object; the lookups take each table's own
// path and do not read it.
//
// Thread-safety: no guard of its own; the queries change no member. The walks over the
// dictionary run between Lock(1) and UnLock(1) of the handler.
//
// No operation lets an exception out of the library: running out of memory ends the process.

#include "coordination/VIxLock.h"
#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"
#include "model/VIxExport.h"

class DDicoHandler;
class DRubricTable;

class VIX_EXPORT VIxDicoLock {
 public:
  // The held locks of a folder: one entry per table whose lock is held, with its holder's
  // names, in the order of the table pointers.
  using LockMap = FSortedMap<DRubricTable*, VIxLock::LockInfos>;

  // Stores the handler (not owned), then SetDataDirectory(dataDirectory). REQUIRES: the handler
  // stays open while the overview is used (SetDicoHandler replaces it).
  explicit VIxDicoLock(DDicoHandler* handler = nullptr, const Chaine& dataDirectory = Chaine()) noexcept;
  VIxDicoLock(const VIxDicoLock& other) noexcept;
  VIxDicoLock& operator=(const VIxDicoLock& other) noexcept;
  virtual ~VIxDicoLock();

  // Replaces the handler; the data directory stays as it is.
  void SetDicoHandler(DDicoHandler* handler) noexcept;
  // A non-empty argument becomes the data directory; an empty one makes it the folder of the
  // handler's GetPath() (VIxPath::Folder: its directory part, or the path itself when it is a
  // root), or empty without a handler.
  void SetDataDirectory(const Chaine& dataDirectory) noexcept;
  const Chaine& GetDataDirectory() const noexcept { return m_DataDirectory; }

  // The table's lock is held by anybody (a lock that cannot be probed counts as held). A table
  // that has no lock file (no data-file path, or a data file named as a lock or stamp file) has
  // no lock to hold: false, and nothing is probed.
  bool ExistsOneLock(DRubricTable* table) const noexcept;
  // The lock of some table of the handler's dictionary is held; stops at the first one.
  // False without a handler.
  bool ExistsOneLock() const noexcept;
  // VIxLock::GetLockerId on the table's lock: true with the holder's names when it is held
  // (both empty when what lies at the lock path cannot be opened: held by nobody it can name),
  // false with both names empty when it is free, its holder let go while it was read, or the
  // table has no lock file.
  bool GetLockInfos(DRubricTable* table, VIxLock::LockInfos& infos) const noexcept;
  // Every table of the handler's dictionary whose lock is held, with its holder's names;
  // empty without a handler.
  LockMap GetLockInfos() const noexcept;

 private:
  // Calls visit(table) for each table of the handler's dictionary, in enumeration order,
  // until visit returns false.
  template <class Visit>
  void ForEachTable(Visit&& visit) const;
  static Chaine GetBtrPath(DRubricTable* table);

  DDicoHandler* m_pHandler;
  Chaine m_DataDirectory;
};
