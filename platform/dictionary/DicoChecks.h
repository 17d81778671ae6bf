#pragma once
// The rules between the items of a dictionary, checked on every load and before every save:
// - identifiers are unique in the whole dictionary; rubric names are unique among rubrics and
//   variable names within their table, both without regard to case;
// - each variable lies inside its table's record (offset + count x size <= record length);
// - two variables overlap only where one of them is skipped and covers the other entirely
//   (a redefinition of the bytes it covers);
// - key numbers are unique within a table and every key has a segment;
// - every key segment lies inside the record; an attached segment names a variable of its own
//   table. A segment over a skipped variable, between variables or across several loads as
//   written: the readers of the dictionary decide what it means.
//
// Thread-safety: pure function.

#include <string>

#include "platform/dictionary/DicoModel.h"

// True when model obeys the rules; fills each attached segment's attachedIndex and, when
// its size is 0, gives it its variable's size. On false, error names the table and the item.
bool CheckDictionary(DicoModel& model, std::string& error);
