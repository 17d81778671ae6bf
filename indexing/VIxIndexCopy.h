#pragma once
// VIxIndexCopy: the form of a requested index that the indexing flows work with.
//
// The copy has a segment array of its own (an index copied the ordinary way shares its
// segments with the original through a count that is not atomic, so the two could not be
// used on two threads), and it leaves out a segment on a variable element that an earlier
// segment already covers, as the data file reads such a key back. Without that, a request
// with a repeated element would never find itself in the file and would be built again at
// every request. Key number and flags are kept.
//
// Thread-safety: `index` is read on the calling thread only; the result shares nothing with it
// but the segments' names, whose texts count their sharers atomically.

#include "model/VIxIndex.h"

inline VIxIndex VIxIndexCopy(const VIxIndex& index) {
  VIxIndex copy(index.KeyNumber(), index.IsMandatory(), index.CanHaveDuplicates(), index.CanModify());
  for (unsigned int i = 0; i < index.Count(); ++i) copy.Add(index.FromPos(i));
  return copy;
}
