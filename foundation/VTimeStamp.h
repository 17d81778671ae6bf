#pragma once
// VTimeStamp: an instant in universal time, or a duration, as one signed 64-bit count of ticks
// of 100 nanoseconds since 0001-01-01 00:00:00 universal time in the proleptic Gregorian
// calendar.
//
// Invariants:
// - 0 is the null time stamp (no date). An instant computed as tick 0, 0001-01-01 00:00:00
//   itself included, is stored as 1 so that it is never null.
// - Durations (differences of instants, zone offsets) are counts of the same ticks; stamps
//   compare as 64-bit numbers.
// - Date-and-time fields are always read in a zone (VTimeZone). SetFields accepts years 1 to
//   9999; GetFields splits any count of ticks (years before 1 count backwards: 0, -1, ...).
// - Arithmetic that would leave the 64-bit range saturates at its ends.
//
// Thread-safety: a plain value. Converting through a zone takes that zone's own lock.

#include <compare>
#include <cstdint>

class Chaine;
class VTimeZone;

class VTimeStamp {
 public:
  // Units of counts; TicksPerUnit gives their table entry.
  enum Unit : int {
    eNanosecond = 0,  // entry -100: a hundredth of a tick
    eTick = 1,
    eMillisecond = 2,
    eHundredth = 3,
    eSecond = 4,
    eMinute = 5,
    eHour = 6,
    eDay = 7,
    eYear = 8,     // 365 days
    eCentury = 9,  // 36,524 days
  };
  static constexpr int kUnitCount = 10;

  // Special instants for Set(Kind). Kinds 2 to 9 are read on the local clock, the week
  // starting on the first day of the week of the user's locale.
  enum Kind : int {
    eNull = 0,
    eNow = 1,         // the system clock, universal time
    eTodayStart = 2,  // today 00:00:00.00
    eTodayEnd = 3,    // today 23:59:59.99
    eMonthStart = 4,  // first day of this month 00:00:00.00
    eMonthEnd = 5,    // last day of this month 23:59:59.99
    eWeekStart = 6,   // first day of this week 00:00:00.00
    eWeekEnd = 7,     // last day of this week 23:59:59.99
    eYearStart = 8,   // January 1 00:00:00.00
    eYearEnd = 9,     // December 31 23:59:59.99
  };

  // A date and time as read in some zone: month 1 to 12, hour 0 to 23, nanosecond 0 to
  // 999,999,999 (held to the tick when set).
  struct Fields {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int32_t nanosecond = 0;
  };

  constexpr VTimeStamp() noexcept = default;
  constexpr explicit VTimeStamp(std::int64_t ticks) noexcept : ticks_(ticks) {}

  constexpr std::int64_t Ticks() const noexcept { return ticks_; }
  constexpr bool IsNull() const noexcept { return ticks_ == 0; }
  void SetNull() noexcept { ticks_ = 0; }

  // One of the special instants; a kind outside 0 to 9 gives null.
  void Set(Kind kind);

  // The instant that fields name in zone. False, leaving the stamp unchanged, when the
  // fields are not a date and time (year 1 to 9999, the day within its month, ...).
  bool SetFields(const Fields& fields, const VTimeZone& zone);
  // The fields of this instant in zone.
  Fields GetFields(const VTimeZone& zone) const;

  // count units from tick 0 (nanoseconds: count / 100, toward zero); AddCount adds as much.
  // An invalid unit sets null and adds nothing.
  void SetCount(std::int64_t count, Unit unit) noexcept;
  void AddCount(std::int64_t count, Unit unit) noexcept;

  VTimeStamp& operator+=(VTimeStamp other) noexcept;
  VTimeStamp& operator-=(VTimeStamp other) noexcept;
  friend VTimeStamp operator+(VTimeStamp a, VTimeStamp b) noexcept { return a += b; }
  friend VTimeStamp operator-(VTimeStamp a, VTimeStamp b) noexcept { return a -= b; }
  friend constexpr bool operator==(VTimeStamp a, VTimeStamp b) noexcept = default;
  friend constexpr auto operator<=>(VTimeStamp a, VTimeStamp b) noexcept = default;

  // This duration as a whole count of unit: x = ticks / ticks of unit as a floating-point
  // number, brought to two decimals, then to a whole number; each step first moves the value
  // one unit in its last place away from zero, then rounds halves away from zero. So 0.494
  // gives 0, 0.495 gives 1 and -0.495 gives -1. An invalid unit gives 0.
  std::int64_t WholeCount(Unit unit) const noexcept;

  // count of unit from as a count of unit to, truncated toward zero (250 milliseconds are
  // 250,000,000 nanoseconds). An invalid unit gives 0.
  static std::int64_t ConvertCount(std::int64_t count, Unit from, Unit to) noexcept;
  // The ticks of one unit: -100 for nanoseconds (a hundredth of a tick); 0 for an invalid unit.
  static std::int64_t TicksPerUnit(Unit unit) noexcept;

  // The calendar. Day numbers count days from 0001-01-01 (day 0).
  static bool IsLeapYear(int year) noexcept;
  static int DaysInMonth(int year, int month) noexcept;  // 0 for a month outside 1 to 12
  // (y - 1) * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + the days before month m,
  // + 1 after February in a leap year, + d - 1. Years below 1 give 0. Month and day are not
  // checked.
  static std::int64_t DayNumber(int year, int month, int day) noexcept;
  // The date of a day number, for every day number a tick count reaches (within 10,675,200
  // days of day 0; years before 1 count 0, -1, ...). Day numbers beyond give unspecified dates.
  static void DateOfDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) noexcept;
  // 0 Sunday to 6 Saturday: (n + 1) mod 7. Day 0, 0001-01-01, is a Monday.
  static int DayOfWeek(std::int64_t dayNumber) noexcept;

  // The text "yyyy-MM-ddThh:mm:ss" of this instant in zone, followed by "Z" when the zone's
  // offset is zero at the instant, else by "+hh:mm" or "-hh:mm". No fraction is written.
  Chaine FormatIso8601(const VTimeZone& zone) const;
  // Reads an ISO 8601 date and time: "yyyy-MM-dd", then optionally "T", "t" or a space and
  // "hh:mm", ":ss" and a fraction after "." or ",", then optionally, after an optional space,
  // "Z", "z", or an offset "+hh", "+hhmm", "+hh:mm" (or "-"). Blanks around the text are
  // ignored. A text without a zone designator is read in zone. Reads back exactly what
  // FormatIso8601 wrote. False, with the stamp null, for any other text.
  bool ParseIso8601(const char* text, const VTimeZone& zone);

 private:
  std::int64_t ticks_ = 0;
};

// Time stamps as keys of the foundation's sorted containers: in time order.
inline int CompareKeys(const VTimeStamp& a, const VTimeStamp& b) noexcept { return (b < a) - (a < b); }
