#pragma once
// A source of indexes: Read replaces the content of a set by the indexes the source holds and
// tells whether it could. Implemented by the data file, the descriptor file and the dictionary
// reader.
//
// The interface has no state. It declares no virtual destructor (objects are never destroyed
// through it), so its destructor is protected.
//
// Thread-safety: as the implementing class.

#include "model/VIxExport.h"

class VIxIndexSet;

class VIX_EXPORT VIxIRead {
 public:
  VIxIRead() = default;
  VIxIRead(const VIxIRead&) = default;
  VIxIRead& operator=(const VIxIRead&) = default;

  virtual bool Read(VIxIndexSet& set) const = 0;

 protected:
  ~VIxIRead() = default;
};
