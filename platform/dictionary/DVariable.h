#pragma once
// DVariable: one variable (column) of a table: GetCount() elements of GetSize() bytes each,
// from byte GetOffset() of the record. Positions count from 0.
//
// A skipped variable redefines bytes that other variables describe (a date seen as one
// block over its day, month and year): IsSkipped() variables are left out of position
// lookups, and only they may overlap other variables, covering them.
//
// m_nKeyNumber is the number of a custom key built on the variable, -1 (the byte 0xFF) for
// none; the application and the index library write it, between Lock(1) and UnLock(1) of
// the handler, and DDicoHandler::Save keeps it. Everything else is fixed after loading.
//
// Thread-safety: as DDicoBase; m_nKeyNumber is read and written under the handler's Lock(1).

#include <cstdint>

#include "platform/dictionary/DDicoBase.h"

class DRubricTable;

class VORMAKDICO_API DVariable : public DDicoBase {
 public:
  ~DVariable() override;

  // Custom key on the variable; -1: none. Writable.
  std::int8_t m_nKeyNumber;

  // First byte in the record.
  unsigned long GetOffset() const;
  // Bytes per element.
  unsigned long GetSize() const;
  // Number of elements, at least 1.
  unsigned short GetCount() const;
  // Type code, 0 to 29 (the dictionary's type table: 0 text, 1 integer, 2 float, 4 date, ...).
  char GetType() const;
  // True: a redefinition, left out of position lookups.
  bool IsSkipped() const;
  // The table the variable belongs to.
  DRubricTable* GetTable() const;

 private:
  friend class DicoAssembler;
  DVariable(unsigned long identifier, const Chaine& ddfName, DRubricTable* table, unsigned long offset,
            unsigned long size, unsigned short count, char type, bool skipped, std::int8_t keyNumber);

  DRubricTable* m_pTable;
  unsigned long m_offset;
  unsigned long m_size;
  unsigned short m_count;
  char m_type;
  bool m_skipped;
};
