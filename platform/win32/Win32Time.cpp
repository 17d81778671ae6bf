/*
 * Each call takes one reading of the clock and works from that single instant, so seconds,
 * milliseconds and season belong together. GetSystemTime splits it directly; GetLocalTime first
 * shifts the seconds by the bias in force and then splits them as if they were universal.
 * GetTimeZoneInformation hands out the rule that this shift comes from.
 */
#include "platform/win32/Win32Time.h"

#include <time.h>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32TimeZoneRule.h"

namespace {

struct ClockReading {
  std::int64_t seconds;
  int milliseconds;
};

ClockReading ReadClock() {
  timespec now{};
  SystemCalls::ClockGettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000000)};
}

void FillFields(std::int64_t seconds, int milliseconds, SYSTEMTIME& fields) {
  const time_t asTime = static_cast<time_t>(seconds);
  tm split{};
  ::gmtime_r(&asTime, &split);
  fields.wYear = static_cast<WORD>(split.tm_year + 1900);
  fields.wMonth = static_cast<WORD>(split.tm_mon + 1);
  fields.wDayOfWeek = static_cast<WORD>(split.tm_wday);
  fields.wDay = static_cast<WORD>(split.tm_mday);
  fields.wHour = static_cast<WORD>(split.tm_hour);
  fields.wMinute = static_cast<WORD>(split.tm_min);
  fields.wSecond = static_cast<WORD>(split.tm_sec);
  fields.wMilliseconds = static_cast<WORD>(milliseconds);
}

}  // namespace

void GetSystemTime(LPSYSTEMTIME systemTime) noexcept {
  if (systemTime == nullptr) return;
  const ClockReading now = ReadClock();
  FillFields(now.seconds, now.milliseconds, *systemTime);
}

void GetLocalTime(LPSYSTEMTIME localTime) noexcept {
  if (localTime == nullptr) return;
  const ClockReading now = ReadClock();
  const TIME_ZONE_INFORMATION zone = SystemZoneRule(now.seconds);
  // With Bias -60 and DaylightBias -60 the summer bias is -120 minutes; subtracting it below moves
  // the clock 7200 seconds ahead.
  const LONG bias = zone.Bias + (IsDaylightTimeAt(zone, now.seconds) ? zone.DaylightBias : zone.StandardBias);
  FillFields(now.seconds - std::int64_t{bias} * 60, now.milliseconds, *localTime);
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) noexcept {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  const ClockReading now = ReadClock();
  *info = SystemZoneRule(now.seconds);
  // Month 0 marks a zone without daylight saving, which must not be reported as being in its
  // standard season.
  if (info->StandardDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
  return IsDaylightTimeAt(*info, now.seconds) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
