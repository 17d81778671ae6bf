#pragma once
// How a POSIX zone rule or a TZif zone file becomes a TIME_ZONE_INFORMATION: a standard bias
// and two yearly transition rules. Used by GetTimeZoneInformation and GetLocalTime; exposed
// for tests and fuzzing of the two readers of outside input.
//
// Which zone is the system's zone: TZ when set. TZ="" is universal time; TZ=":name" names a
// zone file; any other TZ is first looked up as a zone file, then read as a POSIX rule
// ("CET-1CEST,M3.5.0,M10.5.0/3"). A zone file name that is not absolute is resolved under
// TZDIR, or /usr/share/zoneinfo when TZDIR is not set. Without TZ, /etc/localtime.
//
// From a zone file (TZif), the footer rule of versions 2 and later gives the description.
// A file without a usable footer falls back to its transitions: when they continue past the
// present, the last transition into daylight saving and the last one out of it give the
// yearly rules; otherwise the zone keeps the offset of its last transition and has no
// daylight saving.
//
// Transition rules that the Windows form cannot hold exactly are approximated:
// - Mm.w.d/24 becomes 23:59:59.999 of the same day: one millisecond early.
// - Mm.w.d with another time outside 0 to 24 hours (Mm.w.d/26, Mm.w.d/-1) moves the weekday
//   by the whole days and keeps the occurrence: exact except in the years when that crosses
//   into the next or previous occurrence of the new weekday, which are a week off.
// - Jn (day 1 to 365, February 29 never counted) and n (day 0 to 365) name fixed dates; they
//   become the weekday and occurrence of that date in the current year, exact for the current
//   year and up to a few days off in others. A moment past the end of the year is held at
//   December 31, 23:59:59.999.
// Offsets and biases are whole minutes; seconds of an offset are dropped.
//
// Thread-safety: pure functions except SystemZoneRule, which reads TZ and the file system.

#include <cstddef>
#include <cstdint>

#include "platform/win32/Win32Time.h"

// Fills info from a POSIX TZ rule. currentYear places Jn and n dates. False, with info
// universal, when the text is not a complete rule.
bool ZoneRuleFromPosixText(const char* text, int currentYear, TIME_ZONE_INFORMATION& info) noexcept;

// Fills info from the bytes of a TZif file; nowSeconds (since 1970, universal) tells whether
// the file's transitions continue past the present. False, with info universal, when the
// bytes are not a well-formed TZif file.
bool ZoneRuleFromTzif(const unsigned char* bytes, std::size_t size, std::int64_t nowSeconds,
                      TIME_ZONE_INFORMATION& info) noexcept;

// The system's zone (see above) at nowSeconds. Universal time when nothing usable is found.
TIME_ZONE_INFORMATION SystemZoneRule(std::int64_t nowSeconds) noexcept;

// True when daylight saving is in effect at the universal instant unixSeconds.
bool IsDaylightTimeAt(const TIME_ZONE_INFORMATION& info, std::int64_t unixSeconds) noexcept;
