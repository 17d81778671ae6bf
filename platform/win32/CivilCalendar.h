#pragma once
// CivilCalendar: the proleptic Gregorian calendar on day numbers, and the moment of a yearly
// transition rule. The one copy of it: the clock and zone stand-ins (Win32Time.h,
// Win32TimeZoneRule.h) and the foundation's time stamps and zones (foundation/VTimeStamp.h,
// foundation/VTimeZone.h) all compute with it. It lives here, below the foundation, because
// the foundation links this library and not the other way round; it is header-only, so it
// adds nothing to link.
//
// Day numbers count days from 1970-01-01 (day 0, a Thursday); negative ones lie before it.
// Every function is exact for day numbers within kDayLimit of 0 (about 385 billion years each
// way), so for every day a count of seconds or of 100-nanosecond ticks in 64 bits can reach;
// years are those of such days.
//
// Both conversions work on years that start on March 1 (the leap day comes last), shifted by
// whole 400-year cycles so that every value stays positive, with multiplications in place of
// divisions (Neri and Schneider's method).
//
// Yearly rules are the SYSTEMTIME form of TIME_ZONE_INFORMATION: wYear 0, month, weekday
// (0 Sunday), occurrence 1 to 5 in wDay (5: the last such weekday of the month), hour,
// minute, second, millisecond.
//
// Preconditions are asserted in debug builds.
//
// Thread-safety: pure functions.

#include <cassert>
#include <cstdint>

#include "platform/win32/Win32Time.h"

class CivilCalendar {
 public:
  struct Date {
    std::int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
  };

  static constexpr std::int64_t kDayLimit = std::int64_t{1} << 47;
  static constexpr std::int64_t kSecondsPerDay = 86400;

  // a / b rounded toward negative infinity (b > 0): the day of an instant before 1970 too.
  static constexpr std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
    assert(b > 0);
    const std::int64_t quotient = a / b;
    return a % b < 0 ? quotient - 1 : quotient;
  }

  static constexpr bool IsLeapYear(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  }

  // 0 for a month outside 1 to 12.
  static constexpr int DaysInMonth(std::int64_t year, int month) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
  }

  // Days from 0000-03-01 to a date of a year that is not negative, computed in the unsigned
  // type of `year` but for the one product that needs 64 bits: the computation both forms of
  // DaysFromDate share (defined before them so that constant evaluation may use it).
  template <class Unsigned>
  static constexpr std::uint64_t DaysAfterMarchOfYearZero(Unsigned year, int month, int day) {
    const Unsigned beforeMarch = month < 3;
    const Unsigned marchYear = year - beforeMarch;
    const Unsigned marchMonth = static_cast<Unsigned>(month) + 12 * beforeMarch;
    const Unsigned centuries = marchYear / 100;
    const std::uint64_t yearDays = std::uint64_t{1461} * marchYear / 4 - centuries + centuries / 4;
    const Unsigned monthDays = (979 * marchMonth - 2919) / 32;
    return yearDays + monthDays + static_cast<std::uint64_t>(day) - 1;
  }

  // The day number of a date (month 1 to 12; a day beyond the month runs on into the next).
  static constexpr std::int64_t DaysFromDate(std::int64_t year, int month, int day) {
    const auto shiftedYear = static_cast<std::uint64_t>(year + kShiftYears);
    return static_cast<std::int64_t>(DaysAfterMarchOfYearZero(shiftedYear, month, day)) - kShiftDays -
           kDaysFromMarchFirstOfYearZero;
  }
  // DaysFromDate for a year from 1 to 4294967295: the same computation without the shift, so
  // in 32-bit divisions, for callers whose years never lie before year 1.
  static constexpr std::int64_t DaysFromDateOfPositiveYear(std::uint32_t year, int month, int day) {
    assert(year >= 1);
    return static_cast<std::int64_t>(DaysAfterMarchOfYearZero(year, month, day)) - kDaysFromMarchFirstOfYearZero;
  }

  static constexpr Date DateFromDays(std::int64_t days) {
    const auto shifted = static_cast<std::uint64_t>(days + kDaysFromMarchFirstOfYearZero + kShiftDays);
    const std::uint64_t n1 = 4 * shifted + 3;
    const std::uint64_t centuries = n1 / 146097;
    const auto dayOfCentury = static_cast<std::uint32_t>(n1 % 146097 / 4);
    const std::uint64_t n2 = std::uint64_t{2939745} * (4 * dayOfCentury + 3);
    const auto yearOfCentury = static_cast<std::uint32_t>(n2 >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(n2) / 2939745 / 4;
    const std::uint32_t n3 = 2141 * dayOfYear + 197913;
    const std::uint32_t shiftedMonth = n3 >> 16;
    const bool afterDecember = dayOfYear >= 306;
    return {static_cast<std::int64_t>(100 * centuries + yearOfCentury + afterDecember) - kShiftYears,
            static_cast<int>(afterDecember ? shiftedMonth - 12 : shiftedMonth),
            static_cast<int>((n3 & 0xFFFF) / 2141 + 1)};
  }

  // 0 for Sunday.
  static constexpr int Weekday(std::int64_t days) {
    const int weekday = static_cast<int>((days + 4) % 7);
    return weekday < 0 ? weekday + 7 : weekday;
  }

  // The years in which yearly rules apply: 1 to 9999. Outside them a zone keeps its standard
  // time.
  static constexpr bool IsRuleYear(std::int64_t year) { return year >= 1 && year <= 9999; }

  // A yearly rule with every field in range (milliseconds included).
  static constexpr bool IsYearlyRule(const SYSTEMTIME& rule) {
    return rule.wYear == 0 && rule.wMonth >= 1 && rule.wMonth <= 12 && rule.wDayOfWeek <= 6 && rule.wDay >= 1 &&
           rule.wDay <= 5 && rule.wHour <= 23 && rule.wMinute <= 59 && rule.wSecond <= 59 &&
           rule.wMilliseconds <= 999;
  }

  // The day of the month on which a yearly rule falls in year.
  static constexpr int RuleDayOfMonth(std::int64_t year, const SYSTEMTIME& rule) {
    const int firstWeekday = Weekday(DaysFromDate(year, rule.wMonth, 1));
    int day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + (rule.wDay - 1) * 7;
    while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
    return day;
  }

  // Milliseconds from 1970-01-01 to a yearly rule's moment in year, on the clock the rule is
  // read on. The rule must be a yearly rule (IsYearlyRule), the year a rule year (IsRuleYear).
  static constexpr std::int64_t RuleMomentMilliseconds(std::int64_t year, const SYSTEMTIME& rule) {
    assert(IsYearlyRule(rule) && IsRuleYear(year));
    const std::int64_t day = DaysFromDate(year, rule.wMonth, RuleDayOfMonth(year, rule));
    const std::int64_t seconds = day * kSecondsPerDay + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
    return seconds * 1000 + rule.wMilliseconds;
  }

 private:
  // Whole 400-year cycles (146097 days each) that keep every shifted day of the domain
  // positive, and the days from 0000-03-01, where the shifted years start, to 1970-01-01.
  static constexpr std::int64_t kShiftCycles = 1'000'000'000;
  static constexpr std::int64_t kShiftYears = kShiftCycles * 400;
  static constexpr std::int64_t kShiftDays = kShiftCycles * 146097;
  static constexpr std::int64_t kDaysFromMarchFirstOfYearZero = 719468;
  static_assert(kShiftDays > kDayLimit + kDaysFromMarchFirstOfYearZero);
};
