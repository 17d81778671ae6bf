#pragma once
// The soak's checks of what lies on disk, for the checker process during the run and for the
// driver at the end:
// - CheckKeyOrder walks every key of a data file (its definition as Stat gives it) and
//   compares what it gives with a scan of the file sorted by that key's collation: the same
//   key values, in order, as many as the file has records. The caller keeps writers out (a
//   transaction, or every other process stopped).
// - CheckStampFile reads a stamp file as any machine would: it opens, and each line of its
//   section names an index in its own text form and holds a universal time stamp.
// Each finding is one text in `faults`.

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct DiskCheck {
  unsigned files = 0;
  unsigned keys = 0;
  std::uint64_t records = 0;
  unsigned stampLines = 0;
  std::vector<std::string> faults;
};

void CheckKeyOrder(const std::string& dataFile, DiskCheck& check);
void CheckStampFile(const std::string& stampFile, DiskCheck& check);

}  // namespace soak
