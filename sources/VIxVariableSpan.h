#pragma once
// VIxVariableSpan: the record bytes a dictionary variable covers, GetCount() elements of
// GetSize() bytes from GetOffset(), and which element holds a record position. Both readers of
// keys (the data file's and the dictionary's) map a key segment to a variable with it.
//
// Thread-safety: stateless; the variable and the table are read under the caller's handler
// lock.

#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"

class VIxVariableSpan {
 public:
  VIxVariableSpan() = delete;

  // Whether `position` (from 0) lies in one of the variable's elements; then `element` and
  // `offset` (inside that element) say where. Unsigned comparisons; an element size of 0
  // holds nothing.
  static bool Holds(const DVariable& variable, unsigned long position, unsigned short& element,
                    unsigned long& offset) {
    const unsigned long start = variable.GetOffset();
    const unsigned long size = variable.GetSize();
    if (size == 0 || position < start || position - start >= variable.GetCount() * size) return false;
    element = static_cast<unsigned short>((position - start) / size);
    offset = (position - start) % size;
    return true;
  }

  // The first skipped variable of `table`, in the table's order, that holds `position`, with
  // `element` and `offset` as Holds gives them; null when none does. The readers of keys name
  // bytes that no other variable holds after it. Walks the table by its children, not its
  // variable cursor, so a walk of the cursor in progress is left as it is.
  static const DVariable* SkippedHolding(DRubricTable* table, unsigned long position, unsigned short& element,
                                         unsigned long& offset) {
    if (table == nullptr) return nullptr;
    for (DDicoBase* item = table->GetFirstChild(eDicoBrowseVariables); item != nullptr; item = item->GetNextItem()) {
      const auto* variable = dynamic_cast<const DVariable*>(item);
      if (variable == nullptr) break;
      if (variable->IsSkipped() && Holds(*variable, position, element, offset)) return variable;
    }
    return nullptr;
  }
};
