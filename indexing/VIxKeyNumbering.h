#pragma once
// VIxKeyNumbering: the set a new key takes its number from (VIxIndexSet::AffectKeyNumbersFrom):
// the file's keys, and the dictionary's keys whose numbers the file does not use yet, so that a
// new custom key never takes a number the dictionary gives one of the table's own keys. The
// worker numbers its builds with it, and the administration tool's explain foretells them.
//
// Thread-safety: a pure function of its arguments.

#include "model/VIxIndexSet.h"

inline VIxIndexSet VIxKeyNumbering(const VIxIndexSet& file, const VIxIndexSet& dictionary) {
  VIxIndexSet numbering = file;
  for (unsigned int i = 0; i < dictionary.Count(); ++i) {
    const VIxIndex& key = dictionary.FromPos(i);
    bool used = false;
    for (unsigned int j = 0; j < file.Count() && !used; ++j) used = file.FromPos(j).KeyNumber() == key.KeyNumber();
    if (key.KeyNumber() >= 0 && !used) numbering.Add(key);
  }
  return numbering;
}
