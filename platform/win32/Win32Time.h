#pragma once
// The system clock and the time-zone settings, as the Windows calls give them.
//
// GetSystemTime reads clock_gettime(CLOCK_REALTIME), through the system-call table
// (SystemCalls.h: a test moves the clock there), in universal time. GetTimeZoneInformation
// describes the system's zone: TZ when it is set, else /etc/localtime (see
// Win32TimeZoneRule.h for how a zone rule becomes a bias and two yearly transition rules).
// GetLocalTime is the system time seen through that same description, so the two never
// disagree about the local clock.
//
// These calls never fail on bad input: a missing, unreadable or malformed zone reads as
// universal time (bias 0, no daylight saving).
//
// Thread-safety: all calls may be made from any thread, as long as no thread changes the
// environment; they read TZ and the zone file at each call and keep no state.

#include "platform/win32/Win32Types.h"

using WCHAR = char16_t;

// A date and time split into fields, 16 bytes as on Windows. In a transition rule of
// TIME_ZONE_INFORMATION, wYear 0 means a yearly rule: wDay is then the occurrence 1 to 5 of
// the weekday wDayOfWeek (0 Sunday) in wMonth, 5 meaning the last one.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// universal time = local time + Bias (minutes; positive west of Greenwich), plus StandardBias
// or DaylightBias according to the season. StandardDate.wMonth 0: no daylight saving.
// StandardDate (end of daylight saving) is read on the daylight clock, DaylightDate (start) on
// the standard clock.
struct TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

// The current universal time. A null pointer is ignored.
void GetSystemTime(LPSYSTEMTIME systemTime) noexcept;

// The current time on the local clock, daylight saving included. A null pointer is ignored.
void GetLocalTime(LPSYSTEMTIME localTime) noexcept;

// Fills *info with the system's zone. TIME_ZONE_ID_UNKNOWN when the zone has no daylight
// saving, else TIME_ZONE_ID_STANDARD or TIME_ZONE_ID_DAYLIGHT for the current season.
// A null pointer gives TIME_ZONE_ID_INVALID with ERROR_INVALID_PARAMETER.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) noexcept;
