#pragma once
// VIxReadDico: the indexes that the dictionary defines for one table, one per key of the
// table. They are the file's system indexes, so every index it makes is mandatory and carries
// its key's number and flags (0x1 duplicates, 0x2 modifiable).
//
// A key segment maps to a variable: an attached segment to its attached variable, on the
// element its element value designates (the value modulo the variable's element count, 0 for
// a count of 0); any other segment to the first variable that is not skipped whose elements
// hold its position, on the element that holds it. A segment whose size equals the element
// size covers the whole element (byte count 0). A segment whose position lies in no such
// variable keeps its place under VIxUnresolvedName::AtPosition(position, size), the name the
// data file's reader gives the same bytes. Later segments on an element the index already has
// are left out: the first one wins.
//
// Thread-safety: the reader holds nothing between calls; every public operation brackets its
// dictionary walk with the table's handler lock (Lock(1)/UnLock(1), nested inside), so it may
// run on any thread while other threads use the dictionary the same way.
//
// No operation lets an exception out of the library: running out of memory ends the process.

#include "foundation/PTableau.h"
#include "model/VIxExport.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "model/VIxSegment.h"
#include "sources/VIxIRead.h"

class DKey;
class DRubricTable;
class DSegment;
class DVariable;

class VIX_EXPORT VIxReadDico : public VIxIRead {
 public:
  // The table is not owned, and copies share it. REQUIRES: the table's handler stays open while
  // the reader is used; once it closes, the reader may only be destroyed.
  explicit VIxReadDico(DRubricTable* table) noexcept;
  VIxReadDico(const VIxReadDico& other) noexcept;
  VIxReadDico& operator=(const VIxReadDico& other) noexcept;
  virtual ~VIxReadDico();

  // Replaces `set` by the index of each key of the table, in the dictionary's order (equal
  // keys give equal indexes); always true.
  bool Read(VIxIndexSet& set) const noexcept override;
  // The index of the table's key of that number; an empty index (VIxIndex()) when the table
  // has no such key.
  VIxIndex BuildIndex(int number) const noexcept;
  // The index of one key; an empty index (VIxIndex()) for a null key.
  VIxIndex BuildIndex(DKey* key) const noexcept;

 private:
  // The table's variables that are not skipped, in the dictionary's order.
  PTableau<DVariable*> GetVariables() const noexcept;
  VIxIndex Convert(DKey* key, const PTableau<DVariable*>& variables) const noexcept;
  VIxSegment Convert(DSegment* segment, const PTableau<DVariable*>& variables) const noexcept;

  DRubricTable* m_pTable;
};
