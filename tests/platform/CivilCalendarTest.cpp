#include "platform/win32/CivilCalendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Every day that chrono's calendar holds (years -32767 to 32767) and, in strides, every day of
// the calendar's domain: a date converts back to its day number, whichever year, cycle or
// century boundary it lies on, and both forms agree on the years from 1 on.
TEST(CivilCalendar, DatesAndDayNumbersConvertBothWaysOverTheWholeDomain) {
  const sys_days first = sys_days(std::chrono::year::min() / 1 / 1);
  const sys_days last = sys_days(std::chrono::year::max() / 12 / 31);
  for (sys_days day = first; day <= last; day += days(1)) {
    const year_month_day date(day);
    const std::int64_t expected = day.time_since_epoch().count();
    const int year = int(date.year());
    const int month = int(unsigned(date.month()));
    const int dayOfMonth = int(unsigned(date.day()));
    ASSERT_EQ(CivilCalendar::DaysFromDate(year, month, dayOfMonth), expected) << year << "-" << month;
    if (year >= 1) {
      ASSERT_EQ(CivilCalendar::DaysFromDateOfPositiveYear(std::uint32_t(year), month, dayOfMonth), expected) << year;
    }
  }
  constexpr std::int64_t kStride = 7'777'777'777;
  for (std::int64_t n = -CivilCalendar::kDayLimit; n <= CivilCalendar::kDayLimit; n += kStride) {
    const CivilCalendar::Date date = CivilCalendar::DateFromDays(n);
    ASSERT_EQ(CivilCalendar::DaysFromDate(date.year, date.month, date.day), n) << date.year;
    if (date.year >= 1 && date.year <= INT32_MAX) {
      ASSERT_EQ(CivilCalendar::DaysFromDateOfPositiveYear(std::uint32_t(date.year), date.month, date.day), n);
    }
  }
}

TEST(CivilCalendar, ADayBeyondItsMonthRunsOnIntoTheNext) {
  struct Case {
    std::int64_t year;
    int month, day;
    std::int64_t sameAsYear;
    int sameAsMonth, sameAsDay;
  };
  const Case cases[] = {
      {2024, 2, 30, 2024, 3, 1},
      {2023, 2, 29, 2023, 3, 1},
      {1999, 12, 32, 2000, 1, 1},
      {-400, 2, 30, -400, 3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CivilCalendar::DaysFromDate(c.year, c.month, c.day),
              CivilCalendar::DaysFromDate(c.sameAsYear, c.sameAsMonth, c.sameAsDay))
        << c.year << "-" << c.month << "-" << c.day;
  }
}

SYSTEMTIME YearlyRule(WORD month, WORD weekday, WORD occurrence, WORD hour, WORD milliseconds) {
  SYSTEMTIME rule{};
  rule.wMonth = month;
  rule.wDayOfWeek = weekday;
  rule.wDay = occurrence;
  rule.wHour = hour;
  rule.wMilliseconds = milliseconds;
  return rule;
}

// The moment of a yearly rule: the weekday's occurrence in the month (5: the last one, which
// may be the fourth), at the rule's time of day to the millisecond.
TEST(CivilCalendar, AYearlyRuleFallsOnItsWeekdayAndKeepsItsMilliseconds) {
  struct Case {
    std::int64_t year;
    SYSTEMTIME rule;
    year_month_day expectedDay;
  };
  using std::chrono::year;
  const Case cases[] = {
      {2026, YearlyRule(3, 0, 5, 2, 500), year(2026) / 3 / 29},     // last Sunday of March
      {2026, YearlyRule(11, 0, 1, 2, 0), year(2026) / 11 / 1},      // first Sunday, the 1st
      {2026, YearlyRule(3, 0, 2, 2, 999), year(2026) / 3 / 8},      // second Sunday
      {2027, YearlyRule(2, 1, 5, 0, 1), year(2027) / 2 / 22},       // the last Monday is the fourth
      {1, YearlyRule(10, 6, 5, 23, 250), year(1) / 10 / 27},        // first rule year
      {9999, YearlyRule(12, 5, 5, 23, 999), year(9999) / 12 / 31},  // last rule year
  };
  for (const Case& c : cases) {
    const std::int64_t day = sys_days(c.expectedDay).time_since_epoch().count();
    const std::int64_t expected = (day * 86400 + c.rule.wHour * 3600) * 1000 + c.rule.wMilliseconds;
    EXPECT_EQ(CivilCalendar::RuleMomentMilliseconds(c.year, c.rule), expected) << c.year << "-" << c.rule.wMonth;
  }
  EXPECT_FALSE(CivilCalendar::IsRuleYear(0));
  EXPECT_TRUE(CivilCalendar::IsRuleYear(1));
  EXPECT_TRUE(CivilCalendar::IsRuleYear(9999));
  EXPECT_FALSE(CivilCalendar::IsRuleYear(10000));
  SYSTEMTIME late = YearlyRule(3, 0, 5, 2, 1000);
  EXPECT_FALSE(CivilCalendar::IsYearlyRule(late)) << "milliseconds stop at 999";
}

}  // namespace
