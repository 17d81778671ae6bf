#pragma once
// The stamp lines of a data file, read as any reader of the stamp file reads them, without
// holding the file (VIniFile's read-only open: no lock taken, nothing written back), so that
// looking never keeps an indexing from opening it.
//
// Thread-safety: pure functions of the file's content.

#include <string>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"

struct StampLine {
  Chaine index;     // the line's name: an index's text form
  Chaine value;     // as written
  VTimeStamp when;  // null when the value is not a time in the stamp file's form
};

// The lines of section "Stamp" of the data file's stamp file, in order; of lines whose names
// are equal without regard to case, the first only, as the library reads them. Empty when
// there is no stamp file.
std::vector<StampLine> ReadStampLines(const std::string& dataFile);

// The line named `index` (without regard to case), or null.
const StampLine* FindStamp(const std::vector<StampLine>& lines, const Chaine& index);

// The stamp's age in whole days and whether it lies in the future, by the library's rounding
// (VTimeStamp::WholeCount): a stamp 0.495 hour or more ahead of `now` is in the future, which
// makes the whole stamp file invalid.
std::int64_t AgeInDays(VTimeStamp when, VTimeStamp now);
bool IsInTheFuture(VTimeStamp when, VTimeStamp now);
