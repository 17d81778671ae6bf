#pragma once
// VIxVariableSpan: the record bytes a dictionary variable covers, GetCount() elements of
// GetSize() bytes from GetOffset(), and which element holds a record position. Both readers of
// keys (the data file's and the dictionary's) map a key segment to a variable with it.
//
// Thread-safety: stateless; the variable is read under the caller's handler lock.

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
};
