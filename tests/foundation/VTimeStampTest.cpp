/*
 * Checks VTimeStamp, a signed count of 100 ns ticks whose day 0 is 0001-01-01, against independent
 * sources: the chrono calendar, the C clock, GetLocalTime and tables worked out by hand. The
 * calendar tests come first, because later tests use DayNumber to compute the values they expect.
 * Fields and ISO 8601 texts are then written and read back through time zones, and unit counts are
 * converted, truncated, rounded and saturated. The tests of special instants depend on the running
 * clock and on LC_ALL, so they repeat when the date changes and restore the environment.
 */
#include "foundation/VTimeStamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <ratio>
#include <string>
#include <utility>

#include "foundation/Chaine.h"
#include "foundation/VTimeZone.h"
#include "platform/win32/Win32Time.h"

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// A tick is 100 ns, so a second holds ten million. At this scale a signed 64-bit count reaches
// about 29,000 years either way, far beyond years 1 to 9999.
constexpr std::int64_t kSecond = 10'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Day number 0. Subtracting it from a chrono day gives the number DayNumber must return.
const sys_days kFirstDay = sys_days(std::chrono::year(1) / 1 / 1);

// Tests both directions and the weekday on one pass. The loop stops at the first mismatch, so an
// error shifting all later days is reported as one date instead of millions.
TEST(VTimeStampCalendar, EveryDayAgreesWithTheCivilCalendarOfChrono) {
  const sys_days last = sys_days(std::chrono::year(9999) / 12 / 31);
  std::int64_t checked = 0;
  std::optional<std::string> firstMismatch;
  for (sys_days day = kFirstDay; day <= last && !firstMismatch; day += days(1), ++checked) {
    const year_month_day date(day);
    const int y = int(date.year());
    const int m = int(unsigned(date.month()));
    const int d = int(unsigned(date.day()));
    const std::int64_t expected = (day - kFirstDay).count();
    int year = 0, month = 0, dayOfMonth = 0;
    VTimeStamp::DateOfDayNumber(expected, year, month, dayOfMonth);
    if (VTimeStamp::DayNumber(y, m, d) != expected || year != y || month != m || dayOfMonth != d ||
        VTimeStamp::DayOfWeek(expected) != int(std::chrono::weekday(day).c_encoding())) {
      firstMismatch = std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
    }
  }
  // The streamed operand is evaluated only when the expectation fails, and then the optional holds
  // a text, so dereferencing it is valid.
  EXPECT_FALSE(firstMismatch) << *firstMismatch;
  // 9999 years of 365 days make 3,649,635, plus 2,424 leap days (2499 - 99 + 24). The count also
  // proves that the loop ran to the end.
  EXPECT_EQ(checked, 3652059);
}

TEST(VTimeStampCalendar, DatesOfFarDayNumbersAgreeWithChrono) {
  // Every day number a tick count can reach, before year 1 and after 9999, in strides; the
  // lowest is the day of the lowest tick count, one below -reach.
  const std::int64_t reach = std::numeric_limits<std::int64_t>::max() / kDay;
  // The range is about 10.7 million days either way, or some 29,200 years, which still fits the
  // years chrono can represent (up to 32767). The stride 997 is prime and no divisor of the
  // 146,097 days in a 400-year cycle, so the samples drift through the cycle instead of hitting
  // the same dates.
  for (std::int64_t n = -reach - 1; n <= reach; n += 997) {
    const year_month_day date(kFirstDay + days(n));
    int year = 0, month = 0, day = 0;
    VTimeStamp::DateOfDayNumber(n, year, month, day);
    ASSERT_EQ(year, int(date.year())) << n;
    ASSERT_EQ(month, int(unsigned(date.month()))) << n;
    ASSERT_EQ(day, int(unsigned(date.day()))) << n;
  }
}

TEST(VTimeStampCalendar, EdgesOfTheCalendar) {
  EXPECT_EQ(VTimeStamp::DayNumber(1, 1, 1), 0);
  EXPECT_EQ(VTimeStamp::DayOfWeek(0), 1);  // a Monday
  // Year 0 is outside the calendar and gives 0, which is also the number of 0001-01-01. A caller
  // can't tell the two apart from the result alone.
  EXPECT_EQ(VTimeStamp::DayNumber(0, 6, 15), 0);
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 is divisible by 400
  // and has one, hence the step of 2 on the next line.
  EXPECT_EQ(VTimeStamp::DayNumber(1900, 3, 1), VTimeStamp::DayNumber(1900, 2, 28) + 1);
  EXPECT_EQ(VTimeStamp::DayNumber(2000, 3, 1), VTimeStamp::DayNumber(2000, 2, 28) + 2);

  VTimeStamp stamp;
  EXPECT_TRUE(stamp.IsNull());
  ASSERT_TRUE(stamp.SetFields({1, 1, 1, 0, 0, 0, 0}, VTimeZone::Universal()));
  // Midnight of 0001-01-01 would be tick 0, but that count means null. SetFields therefore gives
  // tick 1, and the fields read back still show midnight to the second.
  EXPECT_EQ(stamp.Ticks(), 1);
  EXPECT_FALSE(stamp.IsNull());
  const VTimeStamp::Fields first = stamp.GetFields(VTimeZone::Universal());
  EXPECT_EQ(first.year * 10000 + first.month * 100 + first.day, 10101);
  EXPECT_EQ(first.hour + first.minute + first.second, 0);

  EXPECT_TRUE(stamp.SetFields({2000, 2, 29, 12, 0, 0, 0}, VTimeZone::Universal()));
  const VTimeStamp leapDay = stamp;
  // SetFields validates before it stores: a refused date returns false and keeps the previous
  // value, unlike ParseIso8601, which leaves null on failure.
  EXPECT_FALSE(stamp.SetFields({1900, 2, 29, 12, 0, 0, 0}, VTimeZone::Universal()));
  EXPECT_EQ(stamp, leapDay);  // unchanged
  // Each row breaks a single field, mostly by one step past its limit. Second 60 is refused, so a
  // leap second can't be entered.
  for (const VTimeStamp::Fields& bad : {VTimeStamp::Fields{0, 1, 1, 0, 0, 0, 0},
                                        {10000, 1, 1, 0, 0, 0, 0},
                                        {2024, 13, 1, 0, 0, 0, 0},
                                        {2024, 4, 31, 0, 0, 0, 0},
                                        {2024, 1, 1, 24, 0, 0, 0},
                                        {2024, 1, 1, 0, 60, 0, 0},
                                        {2024, 1, 1, 0, 0, 60, 0},
                                        {2024, 1, 1, 0, 0, 0, 1'000'000'000}}) {
    EXPECT_FALSE(stamp.SetFields(bad, VTimeZone::Universal())) << bad.year << "-" << bad.month << "-" << bad.day;
  }
}

TEST(VTimeStampFields, RoundTripInZonesAndTheFractionToTheTick) {
  // A fixed seed draws the same instants on each run, so a failure can be reproduced.
  std::mt19937_64 random(11);
  // The number of the day after 9999-12-31, in ticks, less one: the final tick of the calendar.
  // The instants drawn below stay at least a day away from both ends.
  const std::int64_t lastTick = (VTimeStamp::DayNumber(9999, 12, 31) + 1) * kDay - 1;
  const VTimeZone zones[] = {VTimeZone(), VTimeZone(VTimeZone::kUtcId),
                             VTimeZone(VTimeZone::IdOfAbbreviation("IST")),
                             VTimeZone(VTimeZone::IdOfAbbreviation("PST"))};
  for (const VTimeZone& zone : zones) {
    for (int i = 0; i < 20000; ++i) {
      // Away from the ends, where a zone offset would leave years 1 to 9999.
      const VTimeStamp instant(
          static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(lastTick - 2 * kDay)) + kDay);
      VTimeStamp back;
      ASSERT_TRUE(back.SetFields(instant.GetFields(zone), zone)) << zone.Name() << " " << instant.Ticks();
      // A wall-clock time repeated in autumn reads back as its first occurrence.
      if (back != instant) {
        // Example: when clocks go back from 03:00 to 02:00, 02:30 occurs twice. The fields don't
        // say which one was meant, so the later instant comes back exactly one hour early; another
        // difference is an error.
        EXPECT_EQ((instant - back).Ticks(), kHour) << zone.Name() << " " << instant.Ticks();
      }
    }
  }
  VTimeStamp stamp;
  ASSERT_TRUE(stamp.SetFields({2024, 7, 4, 12, 30, 15, 123'456'789}, VTimeZone(VTimeZone::IdOfAbbreviation("EST"))));
  const VTimeStamp::Fields utc = stamp.GetFields(VTimeZone::Universal());
  EXPECT_EQ(utc.hour, 16);  // daylight saving: four hours behind
  // 123,456,789 ns is 1,234,567 whole ticks; the remaining 89 ns are cut off, not rounded.
  EXPECT_EQ(utc.nanosecond, 123'456'700);
}

TEST(VTimeStampUnits, TableCountsAndConversions) {
  // Each unit in ticks of 100 ns, as std::chrono counts it; the nanosecond's entry is the
  // negated count of nanoseconds in a tick (a tick holds more than one), a year is 365 days and
  // a century 36,524.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto ticks = [](auto duration) { return std::chrono::duration_cast<Ticks>(duration).count(); };
  using Days = std::chrono::duration<std::int64_t, std::ratio<86'400>>;
  const std::pair<VTimeStamp::Unit, std::int64_t> units[] = {
      {VTimeStamp::eNanosecond, -std::chrono::duration_cast<std::chrono::nanoseconds>(Ticks(1)).count()},
      {VTimeStamp::eTick, 1},
      {VTimeStamp::eMillisecond, ticks(std::chrono::milliseconds(1))},
      {VTimeStamp::eHundredth, ticks(std::chrono::duration<std::int64_t, std::centi>(1))},
      {VTimeStamp::eSecond, ticks(std::chrono::seconds(1))},
      {VTimeStamp::eMinute, ticks(std::chrono::minutes(1))},
      {VTimeStamp::eHour, ticks(std::chrono::hours(1))},
      {VTimeStamp::eDay, ticks(Days(1))},
      {VTimeStamp::eYear, ticks(Days(365))},
      {VTimeStamp::eCentury, ticks(Days(36'524))},
  };
  // Ties the table to the enumeration: a unit counted in kUnitCount but without a row here stops
  // the compilation.
  static_assert(std::size(units) == VTimeStamp::kUnitCount);
  for (const auto& [unit, perUnit] : units) EXPECT_EQ(VTimeStamp::TicksPerUnit(unit), perUnit) << unit;
  EXPECT_EQ(VTimeStamp::TicksPerUnit(VTimeStamp::Unit(10)), 0);

  VTimeStamp stamp;
  stamp.SetCount(250, VTimeStamp::eNanosecond);
  // 250 ns is 2.5 ticks. Division truncates toward zero, so the negative count below gives -2 and
  // not -3.
  EXPECT_EQ(stamp.Ticks(), 2);
  stamp.SetCount(-250, VTimeStamp::eNanosecond);
  EXPECT_EQ(stamp.Ticks(), -2);
  stamp.SetCount(3, VTimeStamp::eDay);
  stamp.AddCount(-2, VTimeStamp::eHour);
  EXPECT_EQ(stamp.Ticks(), 3 * kDay - 2 * kHour);
  // The product far exceeds 64 bits; the count must saturate at the maximum instead of wrapping to
  // an arbitrary, perhaps negative, instant.
  stamp.SetCount(std::numeric_limits<std::int64_t>::max() / 2, VTimeStamp::eCentury);
  EXPECT_EQ(stamp.Ticks(), std::numeric_limits<std::int64_t>::max());
  // The stamp still holds the maximum here, so the null below shows that an unknown unit resets
  // it.
  stamp.SetCount(5, VTimeStamp::Unit(-1));
  EXPECT_TRUE(stamp.IsNull());

  struct Conversion {
    std::int64_t count;
    VTimeStamp::Unit from, to;
    std::int64_t expected;
  };
  // The two rows with 150 ns show that equal units bypass ticks: going through them would return
  // 100. Other rows cover truncation toward zero (-90 minutes is -1 hour), saturation, and 0 for
  // an unknown unit.
  const Conversion conversions[] = {
      {250, VTimeStamp::eMillisecond, VTimeStamp::eNanosecond, 250'000'000},
      {150, VTimeStamp::eNanosecond, VTimeStamp::eNanosecond, 150},
      {150, VTimeStamp::eNanosecond, VTimeStamp::eTick, 1},
      {1, VTimeStamp::eCentury, VTimeStamp::eDay, 36524},
      {1, VTimeStamp::eYear, VTimeStamp::eDay, 365},
      {90, VTimeStamp::eMinute, VTimeStamp::eHour, 1},
      {-90, VTimeStamp::eMinute, VTimeStamp::eHour, -1},
      {7, VTimeStamp::eHundredth, VTimeStamp::eMillisecond, 70},
      {std::numeric_limits<std::int64_t>::max(), VTimeStamp::eCentury, VTimeStamp::eNanosecond,
       std::numeric_limits<std::int64_t>::max()},
      {1, VTimeStamp::eDay, VTimeStamp::Unit(12), 0},
  };
  for (const Conversion& c : conversions) {
    EXPECT_EQ(VTimeStamp::ConvertCount(c.count, c.from, c.to), c.expected)
        << c.count << " " << c.from << "->" << c.to;
  }
}

// The expected values follow from rounding to two decimals first and then to a whole number,
// halves away from zero. So 0.495 becomes 0.50 and then 1, while 0.4947 becomes 0.49 and then 0.
// Rounding once would give 0 for both.
TEST(VTimeStampUnits, WholeCountRoundsInTwoSteps) {
  struct Case {
    std::int64_t ticks;
    VTimeStamp::Unit unit;
    std::int64_t expected;
  };
  const Case cases[] = {
      {29 * kMinute + 42 * kSecond, VTimeStamp::eHour, 1},  // 0.495 h
      {29 * kMinute + 41 * kSecond, VTimeStamp::eHour, 0},  // 0.4947 h
      {-(29 * kMinute + 42 * kSecond), VTimeStamp::eHour, -1},
      {-(29 * kMinute + 41 * kSecond), VTimeStamp::eHour, 0},
      {kHour * 494 / 1000, VTimeStamp::eHour, 0},
      {11 * kHour + 52 * kMinute + 48 * kSecond, VTimeStamp::eDay, 1},  // 0.495 day
      {kDay * 4 / 10, VTimeStamp::eDay, 0},
      {kDay * 34 / 10, VTimeStamp::eDay, 3},
      {kDay * 5 / 2, VTimeStamp::eDay, 3},
      {-kDay * 5 / 2, VTimeStamp::eDay, -3},
      {0, VTimeStamp::eDay, 0},
      {5, VTimeStamp::eNanosecond, 500},
      {std::numeric_limits<std::int64_t>::max(), VTimeStamp::eNanosecond, std::numeric_limits<std::int64_t>::max()},
      {std::numeric_limits<std::int64_t>::min(), VTimeStamp::eTick, std::numeric_limits<std::int64_t>::min()},
      {kDay, VTimeStamp::Unit(99), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VTimeStamp(c.ticks).WholeCount(c.unit), c.expected) << c.ticks << " in unit " << c.unit;
  }
  // The difference of two stamps is itself a stamp, so it can be counted in units: 8 h 30 min 18 s
  // is 8.505 h, which rounds to 9.
  EXPECT_EQ((VTimeStamp(10 * kHour) - VTimeStamp(kHour + 29 * kMinute + 42 * kSecond)).WholeCount(VTimeStamp::eHour),
            9);
}

// Runs body with LC_ALL set to value, then restores it.
template <class Body>
void WithLocale(const char* value, Body body) {
  // The text is copied because setenv may invalidate the pointer from getenv. An empty optional
  // records that the variable was unset, which differs from being set to an empty text.
  std::optional<std::string> saved;
  if (const char* current = std::getenv("LC_ALL")) saved = current;
  ::setenv("LC_ALL", value, 1);
  body();
  if (saved) {
    ::setenv("LC_ALL", saved->c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

TEST(VTimeStampKinds, SpecialInstantsOnTheLocalClock) {
  VTimeStamp before;
  before.Set(VTimeStamp::eNow);
  const std::int64_t unixTicks = static_cast<std::int64_t>(::time(nullptr)) * kSecond;
  // Moves the Unix epoch onto the tick scale: 719,162 days lie between 0001-01-01 and 1970-01-01.
  const std::int64_t epoch = VTimeStamp::DayNumber(1970, 1, 1) * kDay;
  // time() drops the fraction of a second and is called a moment after Set, so the two readings
  // can't match exactly.
  EXPECT_LE(std::llabs(before.Ticks() - epoch - unixTicks), 2 * kSecond);

  struct Expected {
    VTimeStamp::Kind kind;
    std::int64_t day;
    bool endOfDay;
  };
  // The first kind whose local reading is not the expected day and time, or an empty text.
  auto firstMismatch = [](std::initializer_list<Expected> expected) {
    for (const Expected& e : expected) {
      VTimeStamp stamp;
      stamp.Set(e.kind);
      const VTimeStamp::Fields f = stamp.GetFields(VTimeZone::Local());
      // Milliseconds since local midnight. An end of day is expected at 23:59:59.990, which is
      // 86,400,000 - 10; anything finer than a millisecond is dropped.
      const std::int64_t time = ((f.hour * 60 + f.minute) * 60 + f.second) * 1000LL + f.nanosecond / 1'000'000;
      if (VTimeStamp::DayNumber(f.year, f.month, f.day) != e.day || time != (e.endOfDay ? 86'399'990 : 0)) {
        return std::string("kind ") + std::to_string(e.kind) + ": " +
               std::string(stamp.FormatIso8601(VTimeZone::Local()));
      }
    }
    return std::string();
  };
  // The C locale starts its weeks on Sunday; a locale that is not installed gives Monday.
  struct Week {
    const char* locale;
    // Numbered as DayOfWeek does: 0 is Sunday, 1 is Monday.
    int firstWeekday;
  };
  // Checks against today's local date, again if midnight passed meanwhile.
  std::string mismatch;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SYSTEMTIME today{};
    GetLocalTime(&today);
    const std::int64_t day = VTimeStamp::DayNumber(today.wYear, today.wMonth, today.wDay);
    const std::int64_t monthFirst = VTimeStamp::DayNumber(today.wYear, today.wMonth, 1);
    const std::int64_t monthLast = monthFirst + VTimeStamp::DaysInMonth(today.wYear, today.wMonth) - 1;
    // Assigned afresh on each attempt, so a mismatch caused by midnight passing is forgotten when
    // the checks are repeated.
    mismatch = firstMismatch({{VTimeStamp::eTodayStart, day, false},
                              {VTimeStamp::eTodayEnd, day, true},
                              {VTimeStamp::eMonthStart, monthFirst, false},
                              {VTimeStamp::eMonthEnd, monthLast, true},
                              {VTimeStamp::eYearStart, VTimeStamp::DayNumber(today.wYear, 1, 1), false},
                              {VTimeStamp::eYearEnd, VTimeStamp::DayNumber(today.wYear, 12, 31), true}});
    for (const Week& week : {Week{"C", 0}, Week{"xx_NOWHERE.UTF-8", 1}}) {
      WithLocale(week.locale, [&] {
        // Steps back to the first day of the week. On a Sunday (0) in a week starting on Monday
        // (1), (0 - 1 + 7) % 7 is 6 days back; without the 7 the remainder would be -1, and the
        // week would start tomorrow.
        const std::int64_t first = day - (VTimeStamp::DayOfWeek(day) - week.firstWeekday + 7) % 7;
        if (mismatch.empty()) {
          mismatch = firstMismatch(
              {{VTimeStamp::eWeekStart, first, false}, {VTimeStamp::eWeekEnd, first + 6, true}});
          if (!mismatch.empty()) mismatch += std::string(" with LC_ALL=") + week.locale;
        }
      });
    }
    SYSTEMTIME after{};
    GetLocalTime(&after);
    // The same day before and after means that all expectations were computed for the right date,
    // so the result stands, good or bad.
    if (after.wDay == today.wDay) break;
  }
  EXPECT_EQ(mismatch, "");
  VTimeStamp stamp(5);
  stamp.Set(VTimeStamp::eNull);
  EXPECT_TRUE(stamp.IsNull());
  stamp.Set(VTimeStamp::Kind(10));
  EXPECT_TRUE(stamp.IsNull());
}

TEST(VTimeStampText, WritesTheStampFormInEachZone) {
  VTimeStamp stamp;
  // The 0.9 s must vanish from the texts below: the form has whole seconds and the fraction is
  // cut, not rounded up to 13. The June date brings summer offsets, such as +02:00 for ECT.
  ASSERT_TRUE(stamp.SetFields({2006, 6, 29, 14, 3, 12, 900'000'000}, VTimeZone::Universal()));
  struct Case {
    const char* zone;
    const char* expected;
  };
  for (const Case& c : {Case{"UTC", "2006-06-29T14:03:12Z"},
                        {"GMT", "2006-06-29T14:03:12Z"},
                        {"ECT", "2006-06-29T16:03:12+02:00"},
                        {"CNT", "2006-06-29T11:33:12-02:30"},
                        {"ACT", "2006-06-29T23:33:12+09:30"},
                        {"AET", "2006-06-30T00:03:12+10:00"}}) {
    EXPECT_STREQ(stamp.FormatIso8601(VTimeZone(VTimeZone::IdOfAbbreviation(c.zone))), c.expected) << c.zone;
  }
  EXPECT_STREQ(stamp.FormatIso8601(VTimeZone::Universal()), "2006-06-29T14:03:12Z");
  EXPECT_STREQ(VTimeStamp(1).FormatIso8601(VTimeZone::Universal()), "0001-01-01T00:00:00Z");
}

TEST(VTimeStampText, ReadsBackWhatItWritesToTheSecond) {
  std::mt19937_64 random(5);
  // Counted in seconds, since the text carries no fraction. With the day added below, the instants
  // run from 0001-01-02 to the end of 9999-12-30, leaving room for the zone offsets.
  const std::int64_t lastSecond = (VTimeStamp::DayNumber(9999, 12, 30)) * (kDay / kSecond);
  for (const char* zone : {"UTC", "ECT", "NST", "CNT"}) {
    const VTimeZone writer(VTimeZone::IdOfAbbreviation(zone));
    for (int i = 0; i < 5000; ++i) {
      const VTimeStamp instant((static_cast<std::int64_t>(random() % lastSecond) + 86400) * kSecond);
      const Chaine text = instant.FormatIso8601(writer);
      VTimeStamp read;
      // The zone passed differs from the writer on purpose: the designator in the text must win.
      // Because the offset is written out, even a repeated autumn hour reads back exactly, which
      // bare fields can't do.
      ASSERT_TRUE(read.ParseIso8601(text, VTimeZone::Local())) << text;
      ASSERT_EQ(read, instant) << text;
    }
  }
  VTimeStamp first;
  ASSERT_TRUE(first.ParseIso8601("0001-01-01T00:00:00Z", VTimeZone::Universal()));
  EXPECT_EQ(first.Ticks(), 1);
}

TEST(VTimeStampText, AcceptsCommonVariantsAndRejectsTheRest) {
  VTimeStamp base;
  ASSERT_TRUE(base.SetFields({2006, 6, 29, 14, 3, 12, 0}, VTimeZone::Universal()));
  struct Accepted {
    const char* text;
    // Ticks from base to the instant read; negative when the text lies earlier.
    std::int64_t fromBase;
  };
  // Digits beyond the seventh decimal are cut: .123456789 gives 1,234,567 ticks. Missing seconds
  // count as 0, hence 12 s before base. The date alone is local midnight at +02:00, so it lies
  // 16:03:12 before base, whose local time is 16:03:12.
  const Accepted accepted[] = {
      {"2006-06-29T14:03:12Z", 0},
      {"2006-06-29t14:03:12z", 0},
      {"2006-06-29 14:03:12Z", 0},
      {"  2006-06-29T14:03:12Z \r\n", 0},
      {"2006-06-29T16:03:12+02:00", 0},
      {"2006-06-29T16:03:12+0200", 0},
      {"2006-06-29T16:03:12+02", 0},
      {"2006-06-29T09:03:12-05", 0},
      {"2006-06-29T09:33:12-04:30", 0},
      {"2006-06-29 16:03:12 +02:00", 0},
      {"2006-06-29T14:03:12.5Z", 5'000'000},
      {"2006-06-29T14:03:12,25Z", 2'500'000},
      {"2006-06-29T14:03:12.123456789Z", 1'234'567},
      {"2006-06-29T14:03Z", -12 * kSecond},
      {"2006-06-29T16:03:12", 0},  // no designator: read in the zone given, central Europe here
      {"2006-06-29", -(16 * kHour + 3 * kMinute + 12 * kSecond)},  // midnight in central Europe
  };
  const VTimeZone central(VTimeZone::IdOfAbbreviation("ECT"));
  for (const Accepted& a : accepted) {
    VTimeStamp read;
    ASSERT_TRUE(read.ParseIso8601(a.text, central)) << a.text;
    EXPECT_EQ((read - base).Ticks(), a.fromBase) << a.text;
  }
  // Covers short fields, impossible dates and times, incomplete or excessive offsets, a decimal
  // point without digits, trailing characters, and a date followed by a designator but no time.
  const char* rejected[] = {
      "",
      "   ",
      "yesterday",
      "2006-6-29T14:03:12Z",
      "06-06-29T14:03:12Z",
      "2006-13-01T00:00:00Z",
      "2006-02-29T00:00:00Z",
      "2006-06-31",
      "2006-06-29T24:00:00Z",
      "2006-06-29T14:60:00Z",
      "2006-06-29T14:03:60Z",
      "2006-06-29T14Z",
      "2006-06-29T14:03:12+2",
      "2006-06-29T14:03:12+020",
      "2006-06-29T14:03:12+24:00",
      "2006-06-29T14:03:12+02:60",
      "2006-06-29T14:03:12.Z",
      "2006-06-29T14:03:12Zjunk",
      "2006-06-29T",
      "2006-06-29Z",
      "0000-01-01T00:00:00Z",
      "2006-06-29T14:03:12 Z Z",
  };
  for (const char* text : rejected) {
    // Starts from a valid instant so that the null checked below proves that the failed parse
    // cleared it.
    VTimeStamp read = base;
    EXPECT_FALSE(read.ParseIso8601(text, central)) << text;
    EXPECT_TRUE(read.IsNull()) << text;
  }
  VTimeStamp read = base;
  EXPECT_FALSE(read.ParseIso8601(nullptr, central));
}

}  // namespace
