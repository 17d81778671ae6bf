/*
 * Loads a data file's stamp lines into a list that holds each name once, and measures a stamp's
 * age or lead against a time the caller gives.
 */
#include "tools/vix/StampLines.h"

#include "foundation/CaseFolding.h"
#include "foundation/VTimeZone.h"
#include "platform/utils/VIniFile.h"
#include "sources/VIxPath.h"

std::vector<StampLine> ReadStampLines(const std::string& dataFile) {
  std::vector<StampLine> lines;
  VIniFile file(VIxPath::StampFileOf(Chaine(dataFile.c_str())));
  if (!file.Open(true, false)) return lines;
  const VIniFile& read = file;
  const VTimeZone utc(VTimeZone::kUtcId);
  read.Section("Stamp").ForEachLine([&](const Chaine& name, const Chaine& value) {
    if (FindStamp(lines, name) != nullptr) return;
    StampLine line{name, value, VTimeStamp()};
    // The parse result is not tested: a line whose value fails to parse still enters the list, and
    // its name still shuts out later duplicates.
    line.when.ParseIso8601(value, utc);
    lines.push_back(line);
  });
  file.Close();
  return lines;
}

// The pointer aims into `lines`, so it dies with that vector or when the vector reallocates.
const StampLine* FindStamp(const std::vector<StampLine>& lines, const Chaine& index) {
  for (const StampLine& line : lines) {
    if (EqualsNoCase(line.index, line.index.Length(), index, index.Length())) return &line;
  }
  return nullptr;
}

std::int64_t AgeInDays(VTimeStamp when, VTimeStamp now) { return (now - when).WholeCount(VTimeStamp::eDay); }

// A stamp ahead of `now` gives a negative difference: two hours ahead counts -2, so true.
bool IsInTheFuture(VTimeStamp when, VTimeStamp now) { return (now - when).WholeCount(VTimeStamp::eHour) <= -1; }
