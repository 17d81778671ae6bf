/*
 * Turns calendar fields, special moments, unit counts and ISO 8601 text into one signed 64-bit
 * tick count, and back again. Fields become a day number plus the time of day, and the zone's
 * offset is then added to reach universal time; reading fields applies the opposite offset before
 * splitting the ticks. Parsed text takes the zone path only when it carries no offset of its own.
 * Paths that build an instant from fields store tick 0 as 1, because 0 means null, while plain
 * count arithmetic may give 0. Range checks come before tick arithmetic on fields, which has no
 * overflow check.
 */
#include "foundation/VTimeStamp.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "foundation/Chaine.h"
#include "foundation/VTimeZone.h"
#include "platform/win32/CivilCalendar.h"
#include "platform/win32/Win32Time.h"

namespace {

// Indexed by Unit, so the rows must keep the enum's order. The negative first entry is a divisor,
// not a factor, and code that uses the table has to treat it apart.
constexpr std::int64_t kTicksPerUnit[VTimeStamp::kUnitCount] = {
    -100,
    1,
    10'000,
    100'000,
    10'000'000,
    600'000'000,
    36'000'000'000,
    864'000'000'000,
    315'360'000'000'000,
    31'556'736'000'000'000,
};
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMinute = 600'000'000;
constexpr std::int64_t kTicksPerHour = 36'000'000'000;
constexpr std::int64_t kTicksPerDay = 864'000'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Day numbers here count from 0001-01-01; the calendar's count from 1970-01-01.
constexpr std::int64_t kFirstDayOfYearOne = CivilCalendar::DaysFromDate(1, 1, 1);

bool IsValidUnit(VTimeStamp::Unit unit) { return unit >= 0 && unit < VTimeStamp::kUnitCount; }

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // An addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which end was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  // A subtraction overflows only towards the side opposite to b's sign: taking away a negative
  // number passes the upper end.
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kMax : kMin;
  return difference;
}

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return (a < 0) != (b < 0) ? kMin : kMax;
  return product;
}

std::int64_t Saturate(__int128 value) {
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<std::int64_t>(value);
}

// Local date and time fields as ticks, without any zone.
std::int64_t TicksOfFields(const VTimeStamp::Fields& fields) {
  // Needs fields that passed AreValidFields. Year 9999 then stays near 3.2e18 ticks, well inside
  // 64 bits, so plain arithmetic is enough. Nanoseconds below a whole tick are dropped: 199 gives
  // 1 tick.
  return VTimeStamp::DayNumber(fields.year, fields.month, fields.day) * kTicksPerDay + fields.hour * kTicksPerHour +
         fields.minute * kTicksPerMinute + fields.second * kTicksPerSecond + fields.nanosecond / 100;
}

bool AreValidFields(const VTimeStamp::Fields& f) {
  // The day limit depends on year and month, so February 29 passes only in leap years. Second 60
  // is refused, so a leap second cannot be entered.
  return f.year >= 1 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
         f.day <= VTimeStamp::DaysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 &&
         f.minute <= 59 && f.second >= 0 && f.second <= 59 && f.nanosecond >= 0 && f.nanosecond <= 999'999'999;
}

// x brought to the nearest multiple of 1 / scale, after a move of one unit in the last place
// away from zero; halves go away from zero.
double RoundAwayFromZero(double x, double scale) {
  // Makes up for decimals that binary stores slightly too low. 1.005 times 100 comes out just
  // under 100.5 and would round to 1.00; after the move it gives 1.01.
  x = std::nextafter(x, x < 0 ? -HUGE_VAL : HUGE_VAL);
  return std::round(x * scale) / scale;
}

constexpr int kMonday = 1;

// The first day of the week (0 Sunday) of the user's locale (LC_ALL, LC_TIME, LANG); Monday,
// as ISO 8601 has it, when the locale is not installed or does not say.
int FirstDayOfWeek() {
#ifdef __GLIBC__
  // The empty name selects the locale from the environment. The separate locale object leaves the
  // process's current locale untouched.
  locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return kMonday;
  // The first weekday counts from 1 for the weekday of the reference date yyyymmdd.
  const int first = ::nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, locale)[0];
  // glibc returns this item as a number carried in the pointer itself, so the pointer is converted
  // and must not be dereferenced. Both items are copied out before the locale is freed.
  const auto reference = static_cast<long>(
      reinterpret_cast<std::intptr_t>(::nl_langinfo_l(_NL_TIME_WEEK_1STDAY, locale)));
  ::freelocale(locale);
  const int year = static_cast<int>(reference / 10000);
  const int month = static_cast<int>(reference / 100 % 100);
  const int day = static_cast<int>(reference % 100);
  // Values that form no weekday or date fall back to Monday, which also keeps the date arithmetic
  // below within its range.
  if (first < 1 || first > 7 || year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > VTimeStamp::DaysInMonth(year, month)) {
    return kMonday;
  }
  // Both numbers are needed, as locales differ in their reference date. Reference 19971130, a
  // Sunday, with first 2 gives (0 + 2 - 1) % 7 = 1, Monday.
  return (VTimeStamp::DayOfWeek(VTimeStamp::DayNumber(year, month, day)) + first - 1) % 7;
#else
  return kMonday;
#endif
}

VTimeStamp::Fields DateAt(std::int64_t dayNumber, bool endOfDay) {
  VTimeStamp::Fields fields;
  VTimeStamp::DateOfDayNumber(dayNumber, fields.year, fields.month, fields.day);
  // The end is the start of the day's last hundredth of a second, so an instant in the final 10
  // milliseconds compares as later than it.
  if (endOfDay) {
    fields.hour = 23;
    fields.minute = 59;
    fields.second = 59;
    fields.nanosecond = 990'000'000;
  }
  return fields;
}

// The local fields of a special instant of kinds 2 to 9, from today's local date.
VTimeStamp::Fields LocalFieldsOfKind(VTimeStamp::Kind kind, const SYSTEMTIME& today) {
  const std::int64_t day = VTimeStamp::DayNumber(today.wYear, today.wMonth, today.wDay);
  const std::int64_t monthFirst = VTimeStamp::DayNumber(today.wYear, today.wMonth, 1);
  // Adding 7 keeps the remainder from going negative. On a Sunday with weeks starting on Monday,
  // (0 - 1 + 7) % 7 = 6, so the week began six days earlier.
  const std::int64_t weekFirst = day - (VTimeStamp::DayOfWeek(day) - FirstDayOfWeek() + 7) % 7;
  switch (kind) {
    case VTimeStamp::eTodayStart: return DateAt(day, false);
    case VTimeStamp::eTodayEnd: return DateAt(day, true);
    case VTimeStamp::eMonthStart: return DateAt(monthFirst, false);
    case VTimeStamp::eMonthEnd:
      return DateAt(monthFirst + VTimeStamp::DaysInMonth(today.wYear, today.wMonth) - 1, true);
    case VTimeStamp::eWeekStart: return DateAt(weekFirst, false);
    case VTimeStamp::eWeekEnd: return DateAt(weekFirst + 6, true);
    case VTimeStamp::eYearStart: return DateAt(VTimeStamp::DayNumber(today.wYear, 1, 1), false);
    // Stands for eYearEnd: Set lets only kinds 2 to 9 reach this function.
    default: return DateAt(VTimeStamp::DayNumber(today.wYear, 12, 31), true);
  }
}

// ---- Reading ISO 8601 ----

struct IsoText {
  // The defaults make a text with only a date mean midnight. The fraction is held apart in
  // fractionTicks and fields.nanosecond stays 0, so adding both does not count it twice.
  VTimeStamp::Fields fields;
  std::int64_t fractionTicks = 0;
  // Also true for "Z", where offsetMinutes stays 0; this tells universal time from a text that
  // names no zone.
  bool hasOffset = false;
  int offsetMinutes = 0;  // east of Greenwich
};

// Walks the text once, without stepping back, and checks its form only; the caller must still
// check field ranges. The text must end in a zero and outlive the reader, which keeps just a
// pointer. After a failure the IsoText may be partly filled.
class IsoReader {
 public:
  explicit IsoReader(const char* text) : next_(text) {}

  bool Read(IsoText& iso) {
    SkipBlanks();
    VTimeStamp::Fields& f = iso.fields;
    if (!Number(4, f.year) || !Accept('-') || !Number(2, f.month) || !Accept('-') || !Number(2, f.day)) return false;
    // A space counts as a separator only when a digit follows, so blanks after a bare date are
    // left to SkipBlanks.
    if (IsTimeSeparator() && !ReadTime(iso)) return false;
    SkipBlanks();
    // Leftover characters fail the whole text. "2024-01-01Z" is refused here, since a zone is read
    // only after a time.
    return *next_ == 0;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

  void SkipBlanks() {
    while (IsBlank(*next_)) ++next_;
  }

  bool Accept(char c) {
    if (*next_ != c) return false;
    ++next_;
    return true;
  }

  // Exactly count digits.
  bool Number(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      // The terminating zero is not a digit, so a text that is too short stops here and is never
      // read past its end.
      if (!IsDigit(*next_)) return false;
      value = value * 10 + (*next_++ - '0');
    }
    return true;
  }

  bool IsTimeSeparator() const { return (*next_ == 'T' || *next_ == 't' || *next_ == ' ') && IsDigit(next_[1]); }

  bool ReadTime(IsoText& iso) {
    ++next_;
    VTimeStamp::Fields& f = iso.fields;
    if (!Number(2, f.hour) || !Accept(':') || !Number(2, f.minute)) return false;
    if (Accept(':')) {
      if (!Number(2, f.second)) return false;
      // A fraction is accepted only after seconds, and a "." or "," with no digit behind it fails.
      if ((Accept('.') || Accept(',')) && !ReadFraction(iso.fractionTicks)) return false;
    }
    // The space is taken only when a zone designator follows; otherwise it is left as a trailing
    // blank.
    if (*next_ == ' ' && (next_[1] == 'Z' || next_[1] == 'z' || next_[1] == '+' || next_[1] == '-')) ++next_;
    return ReadZone(iso);
  }

  // One digit or more; digits beyond the tick are dropped.
  bool ReadFraction(std::int64_t& ticks) {
    if (!IsDigit(*next_)) return false;
    // The first digit is worth a tenth of a second: ".25" adds 2 * 1,000,000 and 5 * 100,000, so
    // 2,500,000 ticks. From the eighth digit on the scale is 0, and digits are consumed without
    // effect.
    std::int64_t scale = kTicksPerSecond / 10;
    for (; IsDigit(*next_); ++next_) {
      ticks += (*next_ - '0') * scale;
      scale /= 10;
    }
    return true;
  }

  bool ReadZone(IsoText& iso) {
    if (Accept('Z') || Accept('z')) {
      iso.hasOffset = true;
      return true;
    }
    const bool east = *next_ == '+';
    // No designator is not an error: nothing is consumed and hasOffset stays false. Read then
    // rejects any stray character.
    if (!east && *next_ != '-') return true;
    ++next_;
    int hours = 0;
    int minutes = 0;
    if (!Number(2, hours)) return false;
    // Minutes are required after a colon and optional without one, but never a single digit: "+05"
    // and "+0530" pass, "+05:" and "+053" fail.
    if (Accept(':') ? !Number(2, minutes) : IsDigit(*next_) && !Number(2, minutes)) return false;
    if (hours > 23 || minutes > 59) return false;
    iso.hasOffset = true;
    // The sign covers hours and minutes together: "-05:30" gives -330.
    iso.offsetMinutes = (east ? 1 : -1) * (hours * 60 + minutes);
    return true;
  }

  const char* next_;
};

}  // namespace

// ---- Calendar ----

bool VTimeStamp::IsLeapYear(int year) noexcept { return CivilCalendar::IsLeapYear(year); }

int VTimeStamp::DaysInMonth(int year, int month) noexcept { return CivilCalendar::DaysInMonth(year, month); }

std::int64_t VTimeStamp::DayNumber(int year, int month, int day) noexcept {
  // The year is tested first because it is cast to unsigned, where a negative year would turn into
  // a huge one. Subtracting the day of 0001-01-01 moves the origin, so 1970-01-01 becomes 719,162.
  return year < 1 ? 0
                  : CivilCalendar::DaysFromDateOfPositiveYear(static_cast<std::uint32_t>(year), month, day) -
                        kFirstDayOfYearOne;
}

void VTimeStamp::DateOfDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) noexcept {
  const CivilCalendar::Date date = CivilCalendar::DateFromDays(dayNumber + kFirstDayOfYearOne);
  year = static_cast<int>(date.year);
  month = date.month;
  day = date.day;
}

int VTimeStamp::DayOfWeek(std::int64_t dayNumber) noexcept {
  return CivilCalendar::Weekday(dayNumber + kFirstDayOfYearOne);
}

// ---- Instants and fields ----

void VTimeStamp::Set(Kind kind) {
  if (kind == eNow) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const Fields fields{
        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds * 1'000'000};
    // SetFields leaves the stamp as it was on failure, so the old value has to be cleared here.
    if (!SetFields(fields, VTimeZone::Universal())) SetNull();
    return;
  }
  if (kind <= eNull || kind > eYearEnd) {
    SetNull();
    return;
  }
  // The clock is read once, so day, month and week are all derived from the same date even around
  // midnight.
  SYSTEMTIME today{};
  GetLocalTime(&today);
  if (!SetFields(LocalFieldsOfKind(kind, today), VTimeZone::Local())) SetNull();
}

bool VTimeStamp::SetFields(const Fields& fields, const VTimeZone& zone) {
  if (!AreValidFields(fields)) return false;
  std::int64_t ticks = TicksOfFields(fields);
  // Keeps the value handed to the zone from being the null stamp when the fields are 0001-01-01
  // 00:00:00.
  if (ticks == 0) ticks = 1;
  if (zone.HasOffsets()) ticks = SaturatingAdd(ticks, zone.LocalToUniversalOffset(VTimeStamp(ticks)).Ticks());
  // The offset can bring the sum back to 0: 0001-01-01 01:00 in a zone one hour east is tick 0 in
  // universal time.
  ticks_ = ticks == 0 ? 1 : ticks;
  return true;
}

VTimeStamp::Fields VTimeStamp::GetFields(const VTimeZone& zone) const {
  std::int64_t ticks = ticks_;
  if (zone.HasOffsets()) ticks = SaturatingAdd(ticks, zone.UniversalToLocalOffset(*this).Ticks());
  // Rounding down instead of toward zero keeps the time of day positive before year 1: tick -1 is
  // day -1 with 863,999,999,999 ticks left, 23:59:59.9999999.
  const std::int64_t days = CivilCalendar::FloorDivide(ticks, kTicksPerDay);
  std::int64_t rest = ticks - days * kTicksPerDay;
  Fields fields;
  DateOfDayNumber(days, fields.year, fields.month, fields.day);
  fields.hour = static_cast<int>(rest / kTicksPerHour);
  rest %= kTicksPerHour;
  fields.minute = static_cast<int>(rest / kTicksPerMinute);
  rest %= kTicksPerMinute;
  fields.second = static_cast<int>(rest / kTicksPerSecond);
  fields.nanosecond = static_cast<std::int32_t>(rest % kTicksPerSecond * 100);
  return fields;
}

// ---- Counts and units ----

std::int64_t VTimeStamp::TicksPerUnit(Unit unit) noexcept { return IsValidUnit(unit) ? kTicksPerUnit[unit] : 0; }

namespace {
// Indexes the table unchecked, so callers must validate the unit first. Nanoseconds are truncated
// on each call: adding 50 twice adds nothing.
std::int64_t TicksOfCount(std::int64_t count, VTimeStamp::Unit unit) {
  if (unit == VTimeStamp::eNanosecond) return count / 100;
  return SaturatingMultiply(count, kTicksPerUnit[unit]);
}
}  // namespace

void VTimeStamp::SetCount(std::int64_t count, Unit unit) noexcept {
  ticks_ = IsValidUnit(unit) ? TicksOfCount(count, unit) : 0;
}

void VTimeStamp::AddCount(std::int64_t count, Unit unit) noexcept {
  if (IsValidUnit(unit)) ticks_ = SaturatingAdd(ticks_, TicksOfCount(count, unit));
}

VTimeStamp& VTimeStamp::operator+=(VTimeStamp other) noexcept {
  ticks_ = SaturatingAdd(ticks_, other.ticks_);
  return *this;
}

VTimeStamp& VTimeStamp::operator-=(VTimeStamp other) noexcept {
  ticks_ = SaturatingSubtract(ticks_, other.ticks_);
  return *this;
}

std::int64_t VTimeStamp::WholeCount(Unit unit) const noexcept {
  if (!IsValidUnit(unit)) return 0;
  const double units = unit == eNanosecond ? static_cast<double>(ticks_) * 100.0
                                           : static_cast<double>(ticks_) / static_cast<double>(kTicksPerUnit[unit]);
  // Rounding in two steps can lift a value that one step would not: 14,950,000 ticks are 1.495
  // seconds, then 1.50, then 2.
  const double whole = RoundAwayFromZero(RoundAwayFromZero(units, 100.0), 1.0);
  // 2^63 is the first double beyond the 64-bit range.
  if (whole >= 9223372036854775808.0) return kMax;
  // The test is strict because -2^63 itself fits. Both limits must be checked before the cast,
  // which is undefined for values out of range.
  if (whole < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(whole);
}

std::int64_t VTimeStamp::ConvertCount(std::int64_t count, Unit from, Unit to) noexcept {
  if (!IsValidUnit(from) || !IsValidUnit(to)) return 0;
  // An entry -k stands for 1/k: numerator and denominator of ticks per unit.
  const std::int64_t fromEntry = kTicksPerUnit[from];
  const std::int64_t toEntry = kTicksPerUnit[to];
  // The largest product, a full 64-bit count of centuries turned into nanoseconds, is about 2.9e37
  // and fits in 128 bits. Multiplying before dividing loses nothing early: 250 milliseconds to
  // nanoseconds is 250 * 10,000 * 100 / 1.
  const __int128 numerator = __int128{count} * (fromEntry > 0 ? fromEntry : 1) * (toEntry < 0 ? -toEntry : 1);
  const __int128 denominator = __int128{fromEntry < 0 ? -fromEntry : 1} * (toEntry > 0 ? toEntry : 1);
  return Saturate(numerator / denominator);
}

// ---- Text ----

Chaine VTimeStamp::FormatIso8601(const VTimeZone& zone) const {
  const Fields f = GetFields(zone);
  // Read at this same instant, so the suffix matches the daylight saving state used for the
  // fields.
  const std::int64_t offset = zone.HasOffsets() ? zone.UniversalToLocalOffset(*this).Ticks() / kTicksPerMinute : 0;
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                             f.minute, f.second);
  if (offset == 0) {
    length += std::snprintf(text + length, sizeof text - length, "Z");
  } else {
    // The sign is written separately, so the split works on the absolute value: -210 minutes
    // become "-03:30".
    const long long minutes = std::llabs(static_cast<long long>(offset));
    length += std::snprintf(text + length, sizeof text - length, "%c%02lld:%02lld", offset < 0 ? '-' : '+',
                            minutes / 60, minutes % 60);
  }
  return Chaine(text, static_cast<unsigned int>(length));
}

bool VTimeStamp::ParseIso8601(const char* text, const VTimeZone& zone) {
  // Cleared first so that each failing return leaves the stamp null, including a failure inside
  // SetFields.
  ticks_ = 0;
  IsoText iso;
  if (text == nullptr || !IsoReader(text).Read(iso) || !AreValidFields(iso.fields)) return false;
  if (!iso.hasOffset) {
    Fields fields = iso.fields;
    fields.nanosecond = static_cast<std::int32_t>(iso.fractionTicks * 100);
    return SetFields(fields, zone);
  }
  // Local time minus its eastward offset is universal time: 12:00+02:00 is stored as 10:00. The
  // zone argument plays no part here.
  const std::int64_t ticks = TicksOfFields(iso.fields) + iso.fractionTicks - iso.offsetMinutes * kTicksPerMinute;
  ticks_ = ticks == 0 ? 1 : ticks;
  return true;
}
