// Any bytes, read as a TZif zone file and as a POSIX zone rule, must give a description
// whose rules can be evaluated without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/Win32TimeZoneRule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TIME_ZONE_INFORMATION info;
  ZoneRuleFromTzif(data, size, 1780000000, info);
  IsDaylightTimeAt(info, 1780000000);
  const std::string text(reinterpret_cast<const char*>(data), size);
  ZoneRuleFromPosixText(text.c_str(), 2026, info);
  IsDaylightTimeAt(info, -1780000000);
  return 0;
}
