// Fuzz target: VIniFile on any file content, as a stamp or descriptor file that anyone may
// write into a shared folder can hold. The first input byte gives the length of a line name
// taken from the bytes after it; the rest is the file. For any input:
// - the file opens (it is far below the size cap) and, unchanged, closes without a write;
// - a line set under that name (when it is not empty), whatever bytes it holds ("=", CR, LF, ";" or "[" first,
//   blanks at either end, the escape byte), is found again under the same name, with its
//   value, once the file is written back and read again;
// - every other named line of that section keeps its value, and the section gains at most
//   that one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/utils/VIniFile.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr const char* kSection = "Stamp";
constexpr const char* kValue = "2027-01-02 10:00:00";

// The named lines of the section that a reader by name finds.
std::vector<std::pair<Chaine, Chaine>> NamedLines(const VIniFile::SectionDesc& section) {
  std::vector<std::pair<Chaine, Chaine>> lines;
  section.ForEachDistinctLine([&](const Chaine& name, const Chaine& value) { lines.emplace_back(name, value); });
  return lines;
}

// Stops the run, naming the property that failed.
#define FUZZ_CHECK(holds)                                               \
  do {                                                                  \
    if (!(holds)) {                                                     \
      std::fprintf(stderr, "failed: %s (line %d)\n", #holds, __LINE__); \
      std::abort();                                                     \
    }                                                                   \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static ScratchFolder folder("ini-fuzz");
  const std::string path = folder.File("F.ist");
  const std::size_t nameLength = std::min<std::size_t>(data[0], size - 1);
  std::string name(reinterpret_cast<const char*>(data) + 1, nameLength);
  for (char& c : name)
    if (c == '\0') c = '0';  // names come from C strings
  const std::string content(reinterpret_cast<const char*>(data) + 1 + nameLength, size - 1 - nameLength);
  WriteWholeFile(path, content);

  std::vector<std::pair<Chaine, Chaine>> before;
  {
    VIniFile ini(path.c_str());
    FUZZ_CHECK(ini.Open(false, true));
    before = NamedLines(std::as_const(ini).Section(kSection));
    FUZZ_CHECK(ini.Close());
    FUZZ_CHECK(ReadWholeFile(path) == content);
  }
  if (name.empty()) return 0;  // every name the system writes has a byte at least
  const Chaine lineName(name.c_str());
  {
    VIniFile ini(path.c_str());
    FUZZ_CHECK(ini.Open(false, true));
    ini.Section(kSection).NamedLine(lineName) = kValue;
    FUZZ_CHECK(ini.Close());
  }
  VIniFile ini(path.c_str());
  FUZZ_CHECK(ini.Open(true, true));
  const VIniFile::SectionDesc& section = std::as_const(ini).Section(kSection);
  FUZZ_CHECK(section.HasLine(lineName));
  FUZZ_CHECK(section[lineName] == Chaine(kValue));
  const std::vector<std::pair<Chaine, Chaine>> after = NamedLines(section);
  FUZZ_CHECK(after.size() <= before.size() + 1);
  for (const auto& [oldName, oldValue] : before) {
    if (oldName.IsSameNoCase(lineName)) continue;
    FUZZ_CHECK(section.HasLine(oldName));
    FUZZ_CHECK(section[oldName] == oldValue);
  }
  return 0;
}
