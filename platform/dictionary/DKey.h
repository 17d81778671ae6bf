#pragma once
// DKey: one key of a table, as its dictionary defines it: a key number and its segments,
// walked with GetFirstChild(eDicoBrowseChildren) and GetNextItem (DSegment objects, some of
// them DSegmentAttached). See DDicoBase for lifetime and thread-safety.

#include "platform/win32/Win32Types.h"
#include "platform/dictionary/DDicoBase.h"

class DRubricTable;

class VORMAKDICO_API DKey : public DDicoBase {
 public:
  ~DKey() override;

  static constexpr WORD kDuplicates = 0x1;
  static constexpr WORD kModifiable = 0x2;

  // Key flags: kDuplicates (duplicates allowed), kModifiable; other bits are kept as the
  // file gives them and mean nothing to this library.
  WORD m_wFlags;

  // The key number in the data file, 0 to 118.
  int GetKeyNumber() const;
  DRubricTable* GetTable() const;

 private:
  friend class DicoAssembler;
  DKey(unsigned long identifier, DRubricTable* table, int number, WORD flags);

  DRubricTable* m_pTable;
  int m_number;
};
