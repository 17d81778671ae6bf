#pragma once
// A sink of indexes: Store writes every index of a set to the sink and tells whether it could.
// Implemented by the data file and the descriptor file, which derive from VIxIRead first and
// VIxIStore second.
//
// The interface has no state. It declares no virtual destructor (objects are never destroyed
// through it), so its destructor is protected.
//
// Thread-safety: as the implementing class.

#include "model/VIxExport.h"

class VIxIndexSet;

class VIX_EXPORT VIxIStore {
 public:
  VIxIStore() = default;
  VIxIStore(const VIxIStore&) = default;
  VIxIStore& operator=(const VIxIStore&) = default;

  virtual bool Store(const VIxIndexSet& set) = 0;

 protected:
  ~VIxIStore() = default;
};
