#pragma once
// What DDicoBase::GetFirstChild walks. A mode that an item does not have gives null.
enum eDicoBrowse {
  eDicoBrowseChildren = 0,   // the keys of a table's key node; the segments of a key
  eDicoBrowseVariables = 5,  // the variables of a table, in the dictionary's order
};
