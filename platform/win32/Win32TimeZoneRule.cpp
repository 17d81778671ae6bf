/*
 * Turns the process's zone setting into a standard bias and two yearly rules, and decides from
 * these whether an instant falls in daylight saving. Text goes through PosixRuleReader into a
 * PosixRule and on to InfoOfPosixRule. File bytes go through ParseTzif into a TzifZone, whose
 * footer takes the text path and whose transitions serve when that path gives nothing. Results
 * start out as UniversalZone, so a failure still leaves a complete description. Signs differ
 * between the forms: POSIX offsets and biases count west of Greenwich, TZif offsets count east.
 */
#include "platform/win32/Win32TimeZoneRule.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/CivilCalendar.h"
#include "platform/win32/RegularFile.h"

namespace {

constexpr std::int64_t kSecondsPerDay = CivilCalendar::kSecondsPerDay;
constexpr std::int64_t kSecondsPerHour = 3600;
// Zone files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;

// ---- Yearly rules ----

TIME_ZONE_INFORMATION UniversalZone() {
  TIME_ZONE_INFORMATION info;
  // Zeroed dates mean no daylight saving and zeroed biases mean no shift, so builders that start
  // from this value set only what differs.
  std::memset(&info, 0, sizeof info);
  static constexpr char16_t kName[] = u"UTC";
  std::memcpy(info.StandardName, kName, sizeof kName);
  std::memcpy(info.DaylightName, kName, sizeof kName);
  return info;
}

// Cuts the name to 31 units so that the terminating zero fits. Each byte is widened as unsigned,
// so one above 0x7F does not turn into a negative value first.
void CopyName(const std::string& name, WCHAR (&target)[32]) {
  std::size_t length = name.size() < 31 ? name.size() : 31;
  for (std::size_t i = 0; i < length; ++i) target[i] = static_cast<unsigned char>(name[i]);
  target[length] = 0;
}

// A yearly rule: the occurrence-th weekday of month (5: the last), at secondsOfDay.
SYSTEMTIME MakeYearlyRule(int month, int weekday, int occurrence, std::int64_t secondsOfDay) {
  // wYear stays 0, which is what marks the rule as yearly. secondsOfDay must lie within 0 to
  // 86399: 10800 gives 3:00:00.
  SYSTEMTIME rule{};
  rule.wMonth = static_cast<WORD>(month);
  rule.wDayOfWeek = static_cast<WORD>(weekday);
  rule.wDay = static_cast<WORD>(occurrence);
  rule.wHour = static_cast<WORD>(secondsOfDay / kSecondsPerHour);
  rule.wMinute = static_cast<WORD>(secondsOfDay % kSecondsPerHour / 60);
  rule.wSecond = static_cast<WORD>(secondsOfDay % 60);
  return rule;
}

// The yearly rule that falls on this date: its weekday and occurrence (5 when it is the last
// such weekday of the month).
SYSTEMTIME YearlyRuleOfDate(std::int64_t year, int month, int day, std::int64_t secondsOfDay) {
  const int weekday = CivilCalendar::Weekday(CivilCalendar::DaysFromDate(year, month, day));
  // In a month of 31 days, day 25 gives 32 > 31 and so counts as the last; day 8 gives (8 - 1) / 7
  // + 1 = 2. A fourth weekday that is also the last reads as 5.
  const int occurrence = day + 7 > CivilCalendar::DaysInMonth(year, month) ? 5 : (day - 1) / 7 + 1;
  return MakeYearlyRule(month, weekday, occurrence, secondsOfDay);
}

// ---- POSIX TZ rules ----

enum class DateForm { kMonthWeekDay, kJulianNoLeap, kZeroBased };

// Which fields count depends on form: month, week and weekday for kMonthWeekDay, dayOfYear for the
// other two. seconds is the time of the change, 2:00 unless the text gives one, and may be
// negative or exceed a day.
struct PosixDate {
  DateForm form = DateForm::kMonthWeekDay;
  int month = 0;
  int week = 0;
  int weekday = 0;
  int dayOfYear = 0;
  std::int64_t seconds = 2 * kSecondsPerHour;
};

struct PosixRule {
  std::string standardName;
  std::int64_t standardOffset = 0;  // seconds west of Greenwich
  bool hasDaylight = false;
  std::string daylightName;
  std::int64_t daylightOffset = 0;
  PosixDate start;
  PosixDate end;
};

// Reads the rule from left to right with one cursor and never steps back. The cursor moves only
// past characters it has matched, so it stops at the terminating zero. When Read returns false the
// rule may be partly filled and must be discarded.
class PosixRuleReader {
 public:
  explicit PosixRuleReader(const char* text) : next_(text) {}

  bool Read(PosixRule& rule) {
    if (!ReadName(rule.standardName) || !ReadOffset(24, rule.standardOffset)) return false;
    if (AtEnd()) return true;
    rule.hasDaylight = true;
    if (!ReadName(rule.daylightName)) return false;
    // Daylight time is one hour ahead unless the text says otherwise, and ahead means fewer
    // seconds west: CET-1CEST has -3600 and therefore gets -7200.
    rule.daylightOffset = rule.standardOffset - kSecondsPerHour;
    // The comma is tested first because ReadOffset needs a digit and would reject a rule that goes
    // straight on to its dates.
    if (!AtEnd() && *next_ != ',' && !ReadOffset(24, rule.daylightOffset)) return false;
    if (AtEnd()) return UseDefaultDates(rule);
    // The closing AtEnd makes trailing characters an error instead of ignoring them.
    return Accept(',') && ReadDate(rule.start) && Accept(',') && ReadDate(rule.end) && AtEnd();
  }

 private:
  bool AtEnd() const { return *next_ == 0; }

  bool Accept(char c) {
    if (*next_ != c) return false;
    ++next_;
    return true;
  }

  static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // Either three or more letters, or <...> holding letters, digits, '+' and '-'.
  bool ReadName(std::string& name) {
    const char* first = next_;
    if (Accept('<')) {
      // The name starts after the bracket, so neither bracket becomes part of it.
      first = next_;
      while (IsAlpha(*next_) || IsDigit(*next_) || *next_ == '+' || *next_ == '-') ++next_;
      name.assign(first, next_);
      return name.size() >= 3 && Accept('>');
    }
    while (IsAlpha(*next_)) ++next_;
    name.assign(first, next_);
    return name.size() >= 3;
  }

  bool ReadNumber(int maxDigits, int maxValue, int& value) {
    value = 0;
    int digits = 0;
    // The digit limit keeps value far from overflow and ends the number: with a limit of 1, "55"
    // yields 5, and the second 5 then fails the caller's next Accept.
    while (digits < maxDigits && IsDigit(*next_)) {
      value = value * 10 + (*next_++ - '0');
      ++digits;
    }
    return digits > 0 && value <= maxValue;
  }

  // [+|-]hh[:mm[:ss]] with hours up to maxHours, in seconds.
  bool ReadOffset(int maxHours, std::int64_t& seconds) {
    const bool negative = Accept('-');
    if (!negative) Accept('+');
    int hours = 0;
    int minutes = 0;
    int secs = 0;
    if (!ReadNumber(3, maxHours, hours)) return false;
    // Minutes and seconds are optional, but a colon commits the text to digits after it. "5:30"
    // gives 19800 and "-1" gives -3600.
    if (Accept(':') && (!ReadNumber(2, 59, minutes) || (Accept(':') && !ReadNumber(2, 59, secs)))) {
      return false;
    }
    seconds = hours * kSecondsPerHour + minutes * 60 + secs;
    if (negative) seconds = -seconds;
    return true;
  }

  bool ReadDate(PosixDate& date) {
    bool read = false;
    if (Accept('M')) {
      date.form = DateForm::kMonthWeekDay;
      // The operands run in the order of the text, so M10.5.0 fills month 10, week 5, weekday 0.
      // The lower bounds are checked here because ReadNumber checks only the upper one.
      read = ReadNumber(2, 12, date.month) && date.month >= 1 && Accept('.') && ReadNumber(1, 5, date.week) &&
             date.week >= 1 && Accept('.') && ReadNumber(1, 6, date.weekday);
    } else if (Accept('J')) {
      date.form = DateForm::kJulianNoLeap;
      read = ReadNumber(3, 365, date.dayOfYear) && date.dayOfYear >= 1;
    } else {
      date.form = DateForm::kZeroBased;
      read = ReadNumber(3, 365, date.dayOfYear);
    }
    if (!read) return false;
    // Without a slash the default 2:00 stands; with one, the time may reach 167 hours in either
    // direction.
    return !Accept('/') || ReadOffset(167, date.seconds);
  }

  // A daylight zone without dates takes the rules of the United States, as the C library does.
  static bool UseDefaultDates(PosixRule& rule) {
    rule.start = PosixDate{DateForm::kMonthWeekDay, 3, 2, 0, 0, 2 * kSecondsPerHour};
    rule.end = PosixDate{DateForm::kMonthWeekDay, 11, 1, 0, 0, 2 * kSecondsPerHour};
    return true;
  }

  const char* next_;
};

SYSTEMTIME MonthWeekDayRule(const PosixDate& date) {
  // This case comes before the general one, which would turn 24:00 into 0:00 of the next weekday
  // and could then land in the wrong week.
  if (date.seconds == kSecondsPerDay) {
    // The end of the day: one millisecond early, on the same day, in every year.
    SYSTEMTIME rule = MakeYearlyRule(date.month, date.weekday, date.week, kSecondsPerDay - 1);
    rule.wMilliseconds = 999;
    return rule;
  }
  // Moves whole days out of the time and into the weekday. Sunday at -1 hour gives a shift of -1,
  // hence Saturday, and -3600 + 86400 = 82800, hence 23:00. Sunday at 26 hours becomes Monday
  // 2:00.
  const std::int64_t dayShift = CivilCalendar::FloorDivide(date.seconds, kSecondsPerDay);
  const int weekday = static_cast<int>(((date.weekday + dayShift) % 7 + 7) % 7);
  return MakeYearlyRule(date.month, weekday, date.week, date.seconds - dayShift * kSecondsPerDay);
}

SYSTEMTIME FixedDateRule(const PosixDate& date, int year) {
  int dayIndex = date.dayOfYear;
  // Brings both forms to a day index counted from 0. J60 is March 1 in every year: index 59 in a
  // common year, 60 in a leap year, where February 29 has to be stepped over.
  if (date.form == DateForm::kJulianNoLeap)
    dayIndex = date.dayOfYear - 1 + (CivilCalendar::IsLeapYear(year) && date.dayOfYear >= 60);
  const std::int64_t yearStart = CivilCalendar::DaysFromDate(year, 1, 1) * kSecondsPerDay;
  const std::int64_t yearEnd = CivilCalendar::DaysFromDate(year + 1, 1, 1) * kSecondsPerDay;
  std::int64_t moment = yearStart + dayIndex * kSecondsPerDay + date.seconds;
  // Day 365 counted from 0 reaches this limit in a common year. A moment outside the year is
  // pulled back to its edge, since the rule is later placed within a single year.
  const bool pastYearEnd = moment >= yearEnd;
  if (moment < yearStart) moment = yearStart;
  if (pastYearEnd) moment = yearEnd - 1;
  const CivilCalendar::Date civil = CivilCalendar::DateFromDays(CivilCalendar::FloorDivide(moment, kSecondsPerDay));
  SYSTEMTIME rule = YearlyRuleOfDate(civil.year, civil.month, civil.day,
                                     moment - CivilCalendar::FloorDivide(moment, kSecondsPerDay) * kSecondsPerDay);
  // The clamp above works in whole seconds; this adds the last fraction of December 31.
  if (pastYearEnd) rule.wMilliseconds = 999;
  return rule;
}

SYSTEMTIME RuleOfPosixDate(const PosixDate& date, int year) {
  return date.form == DateForm::kMonthWeekDay ? MonthWeekDayRule(date) : FixedDateRule(date, year);
}

TIME_ZONE_INFORMATION InfoOfPosixRule(const PosixRule& rule, int year) {
  TIME_ZONE_INFORMATION info = UniversalZone();
  // POSIX offsets already count west, so the sign carries over unchanged. CET-1CEST gives Bias -60
  // and, further down, DaylightBias (-7200 + 3600) / 60 = -60.
  info.Bias = static_cast<LONG>(rule.standardOffset / 60);
  CopyName(rule.standardName, info.StandardName);
  // Without daylight saving both names are the standard one, replacing the UTC that UniversalZone
  // put there.
  CopyName(rule.hasDaylight ? rule.daylightName : rule.standardName, info.DaylightName);
  if (rule.hasDaylight) {
    info.DaylightBias = static_cast<LONG>((rule.daylightOffset - rule.standardOffset) / 60);
    info.DaylightDate = RuleOfPosixDate(rule.start, year);
    info.StandardDate = RuleOfPosixDate(rule.end, year);
  }
  return info;
}

// ---- TZif files ----

struct TzifType {
  std::int32_t utcOffset;  // seconds east of Greenwich
  bool isDaylight;
  std::uint8_t nameIndex;
};

// These bounds are -24:59:59 and +25:59:59 in seconds.
constexpr std::int32_t kLowestUtcOffset = -89999;
constexpr std::int32_t kHighestUtcOffset = 93599;
constexpr std::int64_t kFarthestTransition = std::int64_t{1} << 59;

// times and typeIndexes run in parallel: at times[i] the type types[typeIndexes[i]] takes effect.
// names holds the zero-terminated names end to end, and a type's nameIndex is the offset at which
// its name begins.
struct TzifZone {
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> typeIndexes;
  std::vector<TzifType> types;
  std::string names;
  std::string footer;
};

// A bounded cursor over bytes it does not own, which must outlive it. A request larger than what
// is left fails and moves nothing.
class ByteReader {
 public:
  ByteReader(const unsigned char* bytes, std::size_t size) : next_(bytes), left_(size) {}

  bool Take(std::size_t count, const unsigned char*& taken) {
    if (count > left_) return false;
    taken = next_;
    next_ += count;
    left_ -= count;
    return true;
  }
  bool Skip(std::uint64_t count) {
    const unsigned char* ignored = nullptr;
    // The comparison is made in 64 bits before the count is narrowed to size_t.
    return count <= left_ && Take(static_cast<std::size_t>(count), ignored);
  }
  std::size_t Left() const { return left_; }
  const unsigned char* Next() const { return next_; }

 private:
  const unsigned char* next_;
  std::size_t left_;
};

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::int64_t BigEndian64(const unsigned char* p) {
  return static_cast<std::int64_t>((std::uint64_t{BigEndian32(p)} << 32) | BigEndian32(p + 4));
}

struct TzifCounts {
  char version = 0;
  std::uint32_t utLocal = 0, standardWall = 0, leaps = 0, times = 0, types = 0, chars = 0;
};

bool ReadTzifHeader(ByteReader& reader, TzifCounts& counts) {
  const unsigned char* header = nullptr;
  if (!reader.Take(44, header) || std::memcmp(header, "TZif", 4) != 0) return false;
  counts.version = static_cast<char>(header[4]);
  counts.utLocal = BigEndian32(header + 20);
  counts.standardWall = BigEndian32(header + 24);
  counts.leaps = BigEndian32(header + 28);
  counts.times = BigEndian32(header + 32);
  counts.types = BigEndian32(header + 36);
  counts.chars = BigEndian32(header + 40);
  // ReadTzifBlock stores a type index in one byte, so more than 256 types could not be addressed.
  // At least one is needed because types[0] is used without a further check.
  return counts.types >= 1 && counts.types <= 256;
}

std::uint64_t TzifBlockSize(const TzifCounts& counts, int timeSize) {
  // The first factor is widened so that 32-bit counts cannot overflow the products. With 8-byte
  // times, 2 transitions, 2 types and 8 name bytes take 2 * 9 + 2 * 6 + 8 = 38 bytes.
  return std::uint64_t{counts.times} * (timeSize + 1) + std::uint64_t{counts.types} * 6 + counts.chars +
         std::uint64_t{counts.leaps} * (timeSize + 4) + counts.standardWall + counts.utLocal;
}

bool ReadTzifBlock(ByteReader& reader, const TzifCounts& counts, int timeSize, TzifZone& zone) {
  // This one check covers the whole block: the Take and Skip calls below cannot fail, so their
  // results are not tested, and the vectors cannot grow beyond what the input's size justifies.
  // The reads must keep the file's order.
  if (TzifBlockSize(counts, timeSize) > reader.Left()) return false;
  const unsigned char* p = nullptr;
  reader.Take(std::size_t{counts.times} * timeSize, p);
  zone.times.resize(counts.times);
  for (std::uint32_t i = 0; i < counts.times; ++i) {
    // The cast to a signed 32-bit value keeps moments before 1970 negative when they widen to 64
    // bits.
    zone.times[i] = timeSize == 8 ? BigEndian64(p + 8 * i) : static_cast<std::int32_t>(BigEndian32(p + 4 * i));
  }
  reader.Take(counts.times, p);
  zone.typeIndexes.assign(p, p + counts.times);
  reader.Take(std::size_t{counts.types} * 6, p);
  zone.types.resize(counts.types);
  for (std::uint32_t i = 0; i < counts.types; ++i) {
    zone.types[i] = {static_cast<std::int32_t>(BigEndian32(p + 6 * i)), p[6 * i + 4] != 0, p[6 * i + 5]};
  }
  reader.Take(counts.chars, p);
  zone.names.assign(reinterpret_cast<const char*>(p), counts.chars);
  reader.Skip(std::uint64_t{counts.leaps} * (timeSize + 4) + counts.standardWall + counts.utLocal);
  // Later code indexes types through typeIndexes without checking again.
  for (std::uint8_t index : zone.typeIndexes) {
    if (index >= counts.types) return false;
  }
  // The offsets zone files may hold (just over a day either way) and transitions within 2^59
  // seconds of 1970: the differences and sums made of them later then never overflow.
  for (const TzifType& type : zone.types) {
    if (type.utcOffset < kLowestUtcOffset || type.utcOffset > kHighestUtcOffset) return false;
  }
  for (std::int64_t time : zone.times) {
    if (time < -kFarthestTransition || time > kFarthestTransition) return false;
  }
  return true;
}

// The footer: "\n" rule "\n" after the second block. A missing footer reads as empty.
void ReadTzifFooter(ByteReader& reader, TzifZone& zone) {
  const unsigned char* rest = reader.Next();
  const std::size_t size = reader.Left();
  if (size < 2 || rest[0] != '\n') return;
  const void* close = std::memchr(rest + 1, '\n', size - 1);
  if (close == nullptr) return;
  // For "\nUTC0\n" the closing newline is at position 5, so 5 - 0 - 1 = 4 characters are taken.
  zone.footer.assign(reinterpret_cast<const char*>(rest + 1), static_cast<const unsigned char*>(close) - rest - 1);
}

bool ParseTzif(const unsigned char* bytes, std::size_t size, TzifZone& zone) {
  ByteReader reader(bytes, size);
  TzifCounts counts;
  if (!ReadTzifHeader(reader, counts)) return false;
  if (counts.version < '2') return ReadTzifBlock(reader, counts, 4, zone);
  // From version 2 on, the data is there twice. The block with 4-byte times is skipped, using the
  // first header's counts before the second header overwrites them, and the one with 8-byte times
  // is read.
  if (!reader.Skip(TzifBlockSize(counts, 4)) || !ReadTzifHeader(reader, counts) ||
      !ReadTzifBlock(reader, counts, 8, zone)) {
    return false;
  }
  ReadTzifFooter(reader, zone);
  return true;
}

std::string TypeName(const TzifZone& zone, const TzifType& type) {
  if (type.nameIndex >= zone.names.size()) return std::string();
  // Reads up to the next zero; the string's own terminator ends a last name that lacks one.
  return std::string(zone.names.c_str() + type.nameIndex);
}

TIME_ZONE_INFORMATION InfoOfFixedType(const TzifZone& zone, const TzifType& type) {
  TIME_ZONE_INFORMATION info = UniversalZone();
  // Changes seconds east into minutes west: 3600 becomes -60.
  info.Bias = -type.utcOffset / 60;
  CopyName(TypeName(zone, type), info.StandardName);
  CopyName(TypeName(zone, type), info.DaylightName);
  return info;
}

// The yearly rule of a transition at utcSeconds, read on the clock of offset (seconds east).
SYSTEMTIME YearlyRuleOfTransition(std::int64_t utcSeconds, std::int32_t offset) {
  const std::int64_t local = utcSeconds + offset;
  const std::int64_t days = CivilCalendar::FloorDivide(local, kSecondsPerDay);
  const CivilCalendar::Date date = CivilCalendar::DateFromDays(days);
  return YearlyRuleOfDate(date.year, date.month, date.day, local - days * kSecondsPerDay);
}

TIME_ZONE_INFORMATION InfoOfTransitions(const TzifZone& zone, std::int64_t nowSeconds) {
  if (zone.times.empty()) return InfoOfFixedType(zone, zone.types[0]);
  const TzifType& last = zone.types[zone.typeIndexes.back()];
  int lastStart = -1;
  int lastEnd = -1;
  // Walks back from the newest transition until it has the latest change into daylight saving and
  // the latest one out of it. A transition that leaves the flag as it was, such as a mere change
  // of offset or name, counts as neither.
  for (int i = static_cast<int>(zone.times.size()) - 1; i >= 0 && (lastStart < 0 || lastEnd < 0); --i) {
    const bool daylight = zone.types[zone.typeIndexes[i]].isDaylight;
    // Before the first transition, type 0 is in effect.
    const bool wasDaylight = zone.types[i > 0 ? zone.typeIndexes[i - 1] : 0].isDaylight;
    if (daylight && !wasDaylight && lastStart < 0) lastStart = i;
    if (!daylight && wasDaylight && lastEnd < 0) lastEnd = i;
  }
  if (zone.times.back() <= nowSeconds || lastStart < 0 || lastEnd < 0) return InfoOfFixedType(zone, last);
  const TzifType& standard = zone.types[zone.typeIndexes[lastEnd]];
  const TzifType& daylight = zone.types[zone.typeIndexes[lastStart]];
  TIME_ZONE_INFORMATION info = InfoOfFixedType(zone, standard);
  CopyName(TypeName(zone, daylight), info.DaylightName);
  // Offsets of 7200 for daylight and 3600 for standard time give -60.
  info.DaylightBias = -(daylight.utcOffset - standard.utcOffset) / 60;
  // Each change is read on the clock that it ends: the start of daylight saving on the standard
  // clock, its end on the daylight clock.
  info.DaylightDate = YearlyRuleOfTransition(zone.times[lastStart], standard.utcOffset);
  info.StandardDate = YearlyRuleOfTransition(zone.times[lastEnd], daylight.utcOffset);
  return info;
}

int YearOfSeconds(std::int64_t seconds) {
  // This is the year in universal time; of the rules built from it, only those with Jn and n dates
  // depend on it.
  return static_cast<int>(CivilCalendar::DateFromDays(CivilCalendar::FloorDivide(seconds, kSecondsPerDay)).year);
}

// ---- The system's zone ----

std::string ZoneFilePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  // An empty TZDIR counts as not set.
  const char* directory = std::getenv("TZDIR");
  return std::string(directory != nullptr && *directory != 0 ? directory : "/usr/share/zoneinfo") + "/" + name;
}

bool ZoneRuleFromFile(const std::string& path, std::int64_t nowSeconds, TIME_ZONE_INFORMATION& info) {
  std::string content;
  // If the file cannot be read, info is left untouched, so the caller must have given it a value
  // beforehand.
  return ReadRegularFile(path, kMaxZoneFileSize, content) &&
         ZoneRuleFromTzif(reinterpret_cast<const unsigned char*>(content.data()), content.size(), nowSeconds, info);
}

}  // namespace

bool ZoneRuleFromPosixText(const char* text, int currentYear, TIME_ZONE_INFORMATION& info) noexcept {
  info = UniversalZone();
  if (text == nullptr) return false;
  try {
    PosixRule rule;
    if (!PosixRuleReader(text).Read(rule)) return false;
    info = InfoOfPosixRule(rule, currentYear);
    return true;
  } catch (...) {  // only allocation can throw
    info = UniversalZone();
    return false;
  }
}

bool ZoneRuleFromTzif(const unsigned char* bytes, std::size_t size, std::int64_t nowSeconds,
                      TIME_ZONE_INFORMATION& info) noexcept {
  info = UniversalZone();
  if (bytes == nullptr) return false;
  try {
    TzifZone zone;
    if (!ParseTzif(bytes, size, zone)) return false;
    // A footer that does not parse leaves info universal, and the transitions then fill it.
    if (!zone.footer.empty() && ZoneRuleFromPosixText(zone.footer.c_str(), YearOfSeconds(nowSeconds), info))
      return true;
    info = InfoOfTransitions(zone, nowSeconds);
    return true;
  } catch (...) {  // only allocation can throw
    info = UniversalZone();
    return false;
  }
}

TIME_ZONE_INFORMATION SystemZoneRule(std::int64_t nowSeconds) noexcept {
  TIME_ZONE_INFORMATION info = UniversalZone();
  try {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) {
      // The result can be ignored, because info is universal after a failure.
      ZoneRuleFromFile("/etc/localtime", nowSeconds, info);
      return info;
    }
    const std::string name = tz[0] == ':' ? tz + 1 : tz;
    // The file lookup comes first, so a zone file whose name also reads as a POSIX rule takes
    // precedence over the rule.
    if (name.empty() || ZoneRuleFromFile(ZoneFilePath(name), nowSeconds, info)) return info;
    ZoneRuleFromPosixText(name.c_str(), YearOfSeconds(nowSeconds), info);
  } catch (...) {  // only allocation can throw
    info = UniversalZone();
  }
  return info;
}

bool IsDaylightTimeAt(const TIME_ZONE_INFORMATION& info, std::int64_t unixSeconds) noexcept {
  if (!CivilCalendar::IsYearlyRule(info.StandardDate) || !CivilCalendar::IsYearlyRule(info.DaylightDate))
    return false;
  // Both moments and the instant are compared on the standard clock, which runs through the whole
  // year without a jump. StandardBias is left out; the builders above keep it 0.
  const std::int64_t standardClock = unixSeconds - std::int64_t{info.Bias} * 60;
  const std::int64_t year =
      CivilCalendar::DateFromDays(CivilCalendar::FloorDivide(standardClock, kSecondsPerDay)).year;
  if (!CivilCalendar::IsRuleYear(year)) return false;
  // Milliseconds are needed because a rule may end in .999.
  const std::int64_t at = standardClock * 1000;
  const std::int64_t start = CivilCalendar::RuleMomentMilliseconds(year, info.DaylightDate);
  // The end is given on the daylight clock, so the bias moves it to standard time: 3:00 with -60
  // becomes 2:00.
  const std::int64_t end = CivilCalendar::RuleMomentMilliseconds(year, info.StandardDate) +
                           std::int64_t{info.DaylightBias} * 60'000;
  // The start belongs to daylight saving, the end does not. When the season spans New Year, as
  // from October to April, start is the later of the two, and January counts because it lies
  // before end.
  if (start < end) return at >= start && at < end;
  return at >= start || at < end;
}
