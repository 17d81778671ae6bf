// Any text read as a stamp: either refused with a null stamp, or an instant whose written
// form reads back to the same second (when that form stays within years 1 to 9999).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"

namespace {
std::int64_t Second(VTimeStamp stamp) {
  const std::int64_t second = 10'000'000;
  return stamp.Ticks() / second - (stamp.Ticks() % second < 0 ? 1 : 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const VTimeZone central(VTimeZone::IdOfAbbreviation("ECT"));
  VTimeStamp stamp;
  if (!stamp.ParseIso8601(text.c_str(), central)) {
    if (!stamp.IsNull()) std::abort();
    return 0;
  }
  const int year = stamp.GetFields(central).year;
  VTimeStamp again;
  const bool read = again.ParseIso8601(stamp.FormatIso8601(central), central);
  if (year < 1 || year > 9999) return 0;
  if (!read || Second(again) != Second(stamp)) std::abort();
  return 0;
}
