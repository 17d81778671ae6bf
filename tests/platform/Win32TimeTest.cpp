/*
 * Checks the clock readers and the conversion of POSIX zone texts and binary zone files into
 * TIME_ZONE_INFORMATION. Some tests hand a text or bytes straight to ZoneRuleFromPosixText or
 * ZoneRuleFromTzif; others set TZ and go through GetLocalTime, GetTimeZoneInformation or
 * SystemZoneRule. Rules are compared by ExpectZone, and calendar times are turned back into
 * seconds by SecondsAsIfUniversal. TZ belongs to the whole process, so a scoped zone must live as
 * long as the calls that depend on it.
 */
#include "platform/win32/Win32Time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32TimeZoneRule.h"
#include "tests/support/PromptCall.h"
#include "tests/support/ScopedClockShift.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A 4-byte bias, 32 characters of 2 bytes and a 16-byte SYSTEMTIME give 4 + 64 = 68 and 68 + 16 =
// 84. With 4-byte characters StandardDate would already move to 132.
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardName) == 4);
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardDate) == 68);
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardBias) == 84);
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightName) == 88);
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightDate) == 152);
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightBias) == 168);

// Month, weekday, occurrence, hour, minute of a yearly rule; all 0 for none.
struct Rule {
  // Weekday 0 is Sunday and occurrence 5 means the last one of the month, so {3, 0, 5, 2, 0} is
  // the last Sunday of March at 2:00.
  int month, weekday, occurrence, hour, minute;
};

// Biases are minutes to add to local time to reach universal time, so zones east of Greenwich are
// negative. The daylight bias comes on top: Paris in summer is -60 + -60 = -120.
struct Expected {
  LONG bias;
  LONG daylightBias;
  Rule daylight;  // start of daylight saving
  Rule standard;  // end of daylight saving
};

void ExpectRule(const SYSTEMTIME& actual, const Rule& rule, const std::string& context) {
  EXPECT_EQ(actual.wMonth, rule.month) << context;
  // Month 0 marks the absence of a rule, and the other fields are then left unchecked.
  if (rule.month == 0) return;
  EXPECT_EQ(actual.wDayOfWeek, rule.weekday) << context;
  EXPECT_EQ(actual.wDay, rule.occurrence) << context;
  EXPECT_EQ(actual.wHour, rule.hour) << context;
  EXPECT_EQ(actual.wMinute, rule.minute) << context;
}

void ExpectZone(const TIME_ZONE_INFORMATION& info, const Expected& expected, const std::string& context) {
  EXPECT_EQ(info.Bias, expected.bias) << context;
  EXPECT_EQ(info.StandardBias, 0) << context;
  ExpectRule(info.DaylightDate, expected.daylight, context + " daylight rule");
  ExpectRule(info.StandardDate, expected.standard, context + " standard rule");
  // Without yearly rules the daylight bias has no use, so the 0 in such table rows is not
  // compared.
  if (expected.standard.month != 0) {
    EXPECT_EQ(info.DaylightBias, expected.daylightBias) << context;
  }
}

// The POSIX time of the calendar fields of `time`, read as universal time.
time_t SecondsAsIfUniversal(const SYSTEMTIME& time) {
  tm fields{};
  // tm counts years from 1900 and months from 0, where SYSTEMTIME holds the full year and months
  // from 1.
  fields.tm_year = time.wYear - 1900;
  fields.tm_mon = time.wMonth - 1;
  fields.tm_mday = time.wDay;
  fields.tm_hour = time.wHour;
  fields.tm_min = time.wMinute;
  fields.tm_sec = time.wSecond;
  // timegm ignores TZ. Local fields passed through here therefore keep their offset: 11:20:30 in
  // Paris comes out 3600 seconds after 10:20:30 universal time.
  return ::timegm(&fields);
}

constexpr Rule kNone{0, 0, 0, 0, 0};
// The start is written in standard time and the end in daylight time. 2:00 at one hour east and
// 3:00 at two hours east are both 1:00 universal time.
const Expected kParis{-60, -60, {3, 0, 5, 2, 0}, {10, 0, 5, 3, 0}};
const Expected kNewYork{300, -60, {3, 0, 2, 2, 0}, {11, 0, 1, 2, 0}};
// In the southern hemisphere daylight saving starts late in the year and ends early in the next,
// so the start month is the larger one.
const Expected kSydney{-600, -60, {10, 0, 1, 2, 0}, {4, 0, 1, 3, 0}};

TEST(Win32Time, SystemTimeIsTheUniversalClock) {
  // time() may read a coarser clock that lags the real-time clock by a tick, so the bounds come
  // from the same clock GetSystemTime reads.
  const auto realTimeSeconds = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  SYSTEMTIME now{};
  const time_t before = realTimeSeconds();
  GetSystemTime(&now);
  const time_t after = realTimeSeconds();
  const time_t read = SecondsAsIfUniversal(now);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
  tm fields{};
  ::gmtime_r(&read, &fields);
  EXPECT_EQ(now.wDayOfWeek, fields.tm_wday);
  EXPECT_LT(now.wMilliseconds, 1000);
  // A null pointer must be accepted by both functions; returning at all is the check.
  GetSystemTime(nullptr);
  GetLocalTime(nullptr);
}

// The wall clock stopped at 2024-03-15 10:20:30.250 universal time; other clocks run.
int FrozenClock(clockid_t clock, struct timespec* time) {
  if (clock != CLOCK_REALTIME)
    return ScopedSystemCall::Standard<ScopedClockShift::ClockCall>("clock_gettime")(clock, time);
  time->tv_sec = 1710498030;
  time->tv_nsec = 250'000'000;
  return 0;
}

TEST(Win32Time, SystemAndLocalTimeMoveByExactlyTheClockShift) {
  using std::chrono::hours;
  // On 15 March 2024 Paris is still on standard time, which ends on 31 March. The local clock is
  // thus 3600 seconds ahead, and neither shift below crosses a change that would make local and
  // universal time move differently.
  ScopedTimeZone paris("CET-1CEST,M3.5.0,M10.5.0/3");
  // With a running clock a second could pass between two reads, and the exact differences below
  // would not hold.
  ScopedSystemCall frozen("clock_gettime", &FrozenClock);
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  GetSystemTime(&universal);
  GetLocalTime(&local);
  ASSERT_EQ(SecondsAsIfUniversal(universal), 1710498030);
  ASSERT_EQ(SecondsAsIfUniversal(local), 1710498030 + 3600);
  for (const hours shift : {hours(1), hours(-24)}) {
    const std::int64_t seconds = std::chrono::seconds(shift).count();
    SYSTEMTIME movedUniversal{};
    SYSTEMTIME movedLocal{};
    {
      // The shift lies on top of the frozen clock and ends with this block, before the results are
      // compared.
      ScopedClockShift moved(shift);
      GetSystemTime(&movedUniversal);
      GetLocalTime(&movedLocal);
    }
    EXPECT_EQ(SecondsAsIfUniversal(movedUniversal) - SecondsAsIfUniversal(universal), seconds);
    EXPECT_EQ(SecondsAsIfUniversal(movedLocal) - SecondsAsIfUniversal(local), seconds);
    EXPECT_EQ(movedUniversal.wMilliseconds, 250);
    EXPECT_EQ(movedLocal.wMilliseconds, 250);
  }
  SYSTEMTIME after{};
  GetSystemTime(&after);
  EXPECT_EQ(SecondsAsIfUniversal(after), 1710498030) << "the shift ends with its scope";
}

// POSIX offsets count westwards, like Bias, so the sign carries over: CET-1 gives -60 and EST5
// gives 300. The daylight bias is the difference between the two offsets: 10:30 and 11 hours east
// give -630 and -30.
TEST(Win32Time, PosixRulesBecomeBiasAndYearlyRules) {
  struct Case {
    const char* text;
    bool valid;
    Expected expected;
  };
  // Hours outside the day move the rule to another weekday: -2 on a Sunday becomes Saturday 22:00,
  // and 26 on a Thursday becomes Friday 2:00. Hour 24 becomes 23:59 of the same day instead.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", true, kParis},
      {"EST5EDT,M3.2.0/2:00:00,M11.1.0", true, kNewYork},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", true, kSydney},
      {"EST5EDT", true, kNewYork},  // no dates: the rules of the United States
      {"<+0330>-3:30", true, {-210, 0, kNone, kNone}},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true, {180, -60, {3, 6, 5, 22, 0}, {10, 6, 5, 23, 0}}},
      {"IST-2IDT,M3.4.4/26,M10.5.0", true, {-120, -60, {3, 5, 4, 2, 0}, {10, 0, 5, 2, 0}}},
      {"EET-2EEST,M4.5.5/0,M10.5.4/24", true, {-120, -60, {4, 5, 5, 0, 0}, {10, 4, 5, 23, 59}}},
      {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", true, {-630, -30, {10, 0, 1, 2, 0}, {4, 0, 1, 2, 0}}},
      {"UTC0", true, {0, 0, kNone, kNone}},
      // J80 is March 21 and J300 October 27 in every year; in 2026 the third Saturday of
      // March and the last Tuesday of October.
      {"XST3XDT,J80/0,J300", true, {180, -60, {3, 6, 3, 0, 0}, {10, 2, 5, 2, 0}}},
      {"", false, {0, 0, kNone, kNone}},
      {"EST", false, {0, 0, kNone, kNone}},
      {"E5", false, {0, 0, kNone, kNone}},
      {"EST5EDT,M13.1.0,M11.1.0", false, {0, 0, kNone, kNone}},
      {"EST5EDT,M3.2.0", false, {0, 0, kNone, kNone}},
      {"EST5EDT,M3.2.0,M11.1.0 trailing", false, {0, 0, kNone, kNone}},
      {"<+03", false, {0, 0, kNone, kNone}},
  };
  for (const Case& c : cases) {
    // Left unset on purpose of the check: a refused text must still fill it with universal time,
    // as ExpectZone reads it in both cases.
    TIME_ZONE_INFORMATION info;
    EXPECT_EQ(ZoneRuleFromPosixText(c.text, 2026, info), c.valid) << c.text;
    ExpectZone(info, c.expected, c.text);
  }
}

TEST(Win32Time, ZoneFilesAndTzForms) {
  struct Case {
    const char* tz;
    Expected expected;
  };
  // A zone may be named relative to the system's zone folder, after a colon, by its full path or
  // as a POSIX text. An unknown name and a lone colon read as universal time.
  const Case cases[] = {
      {"Europe/Paris", kParis},
      {":America/New_York", kNewYork},
      {"/usr/share/zoneinfo/Australia/Sydney", kSydney},
      {"Asia/Tokyo", {-540, 0, kNone, kNone}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kParis},
      {"", {0, 0, kNone, kNone}},
      {"No/Such_Zone", {0, 0, kNone, kNone}},
      {":", {0, 0, kNone, kNone}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.tz);
    TIME_ZONE_INFORMATION info;
    const DWORD result = GetTimeZoneInformation(&info);
    ExpectZone(info, c.expected, c.tz);
    // A zone without yearly rules is neither in standard nor in daylight time, so the result is
    // the unknown state.
    if (c.expected.standard.month == 0) {
      EXPECT_EQ(result, TIME_ZONE_ID_UNKNOWN) << c.tz;
      continue;
    }
    // Which half of the year applies depends on the day the test runs, so the C library is asked.
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    EXPECT_EQ(result, local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD) << c.tz;
  }
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32Time, LocalTimeAgreesWithTheCLibrary) {
  // Covers both hemispheres, both sides of Greenwich and, with Kolkata, an offset of five and a
  // half hours.
  for (const char* tz : {"Europe/Paris", "America/New_York", "Australia/Sydney", "Asia/Kolkata"}) {
    ScopedTimeZone zone(tz);
    SYSTEMTIME mine{};
    GetLocalTime(&mine);
    const time_t now = ::time(nullptr);
    tm theirs{};
    ::localtime_r(&now, &theirs);
    // Both read the clock within a second of each other; compare to the minute.
    const time_t mineAsUtc = SecondsAsIfUniversal(mine);
    // Both local times are read as if universal, so a wrong offset stays in the difference, while
    // the two clock reads account for at most a little of it.
    const time_t theirsAsUtc = ::timegm(&theirs);
    EXPECT_LE(std::llabs(static_cast<long long>(mineAsUtc - theirsAsUtc)), 2) << tz;
  }
}

// A version 1 zone file (no footer) from transitions and types.
struct TzifType {
  // Seconds east of universal time, the opposite sign of Bias: 3600 here becomes -60 minutes
  // there.
  std::int32_t offset;
  bool daylight;
  const char* name;
};

// Writes the header, the transition times, one type index per time, six bytes per type and then
// the names. `times` and `indexes` must have the same length, since only the first is counted in
// the header, and each index must refer to an entry of `types`.
std::vector<unsigned char> VersionOneFile(const std::vector<std::int32_t>& times,
                                          const std::vector<unsigned char>& indexes,
                                          const std::vector<TzifType>& types) {
  std::string names;
  std::vector<unsigned char> nameIndexes;
  for (const TzifType& type : types) {
    // Types refer to their names by byte position: after "CET" and its zero, "CEST" starts at 4.
    // The position is stored in one byte, so the names before it must stay under 256 bytes.
    nameIndexes.push_back(static_cast<unsigned char>(names.size()));
    names += type.name;
    names += '\0';
  }
  std::vector<unsigned char> bytes = {'T', 'Z', 'i', 'f', 0};
  // Four bytes of signature, one version byte and 15 reserved zeros make 20.
  bytes.resize(20, 0);
  // Numbers in a zone file are stored with the most significant byte first.
  auto put32 = [&bytes](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(v >> shift));
  };
  // The format fixes the order of the six counts. The first three, for the universal and standard
  // indicators and the leap seconds, are zero because those tables are not written.
  for (std::uint32_t count : {0u, 0u, 0u, static_cast<std::uint32_t>(times.size()),
                              static_cast<std::uint32_t>(types.size()), static_cast<std::uint32_t>(names.size())}) {
    put32(count);
  }
  for (std::int32_t t : times) put32(static_cast<std::uint32_t>(t));
  bytes.insert(bytes.end(), indexes.begin(), indexes.end());
  for (std::size_t i = 0; i < types.size(); ++i) {
    put32(static_cast<std::uint32_t>(types[i].offset));
    bytes.push_back(types[i].daylight ? 1 : 0);
    bytes.push_back(nameIndexes[i]);
  }
  bytes.insert(bytes.end(), names.begin(), names.end());
  return bytes;
}

// A version 2 zone file: an empty first block, then one transition at `time` (64 bits) from
// standard to daylight time, and no footer.
std::vector<unsigned char> VersionTwoFileWithOneTransition(std::int64_t time) {
  // The first block still carries one type, as the format does not allow a type count of zero.
  std::vector<unsigned char> bytes = VersionOneFile({}, {}, {{0, false, "S"}});
  bytes[4] = '2';
  // Index 1 makes the single transition lead to the daylight type. Its time is a placeholder,
  // overwritten below.
  std::vector<unsigned char> second = VersionOneFile({0}, {1}, {{3600, false, "S"}, {7200, true, "D"}});
  second[4] = '2';
  // The header is 20 bytes plus six counts of 4, so the first transition time starts at 44.
  const std::size_t timeAt = 44;
  second.insert(second.begin() + timeAt, 4, 0);  // a 64-bit time in place of the 32-bit one
  // The shift runs from 56 down to 0, so all eight bytes are replaced, most significant first.
  for (int i = 0; i < 8; ++i)
    second[timeAt + i] = static_cast<unsigned char>(static_cast<std::uint64_t>(time) >> (56 - 8 * i));
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

TEST(Win32Time, FilesWithoutFooterFallBackToTheirLastTransitions) {
  // 2035-03-25 01:00 UTC and 2035-10-28 01:00 UTC: the last Sundays of March and October.
  const std::vector<unsigned char> file = VersionOneFile({2058397200, 2077146000}, {1, 0},
                                                         {{3600, false, "CET"}, {7200, true, "CEST"}});
  // In May 2026, before both transitions. They fall at 2:00 standard and 3:00 daylight time, which
  // is how they turn into the yearly rules of Paris.
  const std::int64_t in2026 = 1780000000;
  TIME_ZONE_INFORMATION info;
  ASSERT_TRUE(ZoneRuleFromTzif(file.data(), file.size(), in2026, info));
  ExpectZone(info, kParis, "transitions still to come");
  EXPECT_EQ(info.DaylightName[1], u'E');

  // In January 2040, after the last transition, so only its standard offset remains. The value is
  // beyond the 32-bit signed range and needs the 64-bit type.
  const std::int64_t in2040 = 2210000000;
  ASSERT_TRUE(ZoneRuleFromTzif(file.data(), file.size(), in2040, info));
  ExpectZone(info, {-60, 0, kNone, kNone}, "transitions all past");

  // With no transitions the single type applies throughout: 19800 seconds are 330 minutes, so the
  // bias is -330.
  const std::vector<unsigned char> fixed = VersionOneFile({}, {}, {{19800, false, "IST"}});
  ASSERT_TRUE(ZoneRuleFromTzif(fixed.data(), fixed.size(), in2026, info));
  ExpectZone(info, {-330, 0, kNone, kNone}, "no transitions");
}

// A zone "file" that is a FIFO reads as universal time, at once. (TZ is set without tzset:
// the C library's own reading of it would wait on the FIFO.)
TEST(Win32Time, AFifoNamedAsTheZoneFileReadsAsUniversalAtOnce) {
  ScratchFolder scratch("zone-fifo");
  const std::string fifo = scratch.File("Zone");
  ASSERT_TRUE(MakeFifo(fifo));
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned; afterwards `previous` only
  // tells whether TZ was set.
  const std::string saved = previous == nullptr ? "" : previous;
  ::setenv("TZ", (":" + fifo).c_str(), 1);
  TIME_ZONE_INFORMATION info{};
  // A value the call must replace, so the 0 expected below cannot be a leftover.
  info.Bias = 99;
  EXPECT_TRUE(ReturnsPromptly(fifo, [&] { info = SystemZoneRule(1710498030); }));
  // An unset TZ must be unset again, since setting it to an empty text means something else to the
  // C library.
  if (previous == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", saved.c_str(), 1);
  }
  EXPECT_EQ(info.Bias, 0);
  EXPECT_EQ(info.StandardDate.wMonth, 0);
}

TEST(Win32Time, DamagedZoneFilesNeverCrashAndReadAsUniversal) {
  const std::string parisFile = ReadWholeFile("/usr/share/zoneinfo/Europe/Paris");
  const std::vector<unsigned char> paris(parisFile.begin(), parisFile.end());
  ASSERT_GT(paris.size(), 100u);
  TIME_ZONE_INFORMATION info;
  for (std::size_t length = 0; length < paris.size(); ++length) {
    // A copy of exactly this length, so that reading beyond the prefix would leave its storage.
    std::vector<unsigned char> prefix(paris.begin(), paris.begin() + static_cast<std::ptrdiff_t>(length));
    // Some prefixes may still be usable, for example when only the end is cut off, so just the
    // refused ones are held to universal time.
    if (!ZoneRuleFromTzif(prefix.data(), prefix.size(), 0, info)) {
      EXPECT_EQ(info.Bias, 0) << length;
    }
  }
  // A fixed seed repeats the same damage in each run, so a failing round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<unsigned char> damaged = paris;
    for (int flips = 0; flips < 4; ++flips)
      damaged[random() % damaged.size()] ^= static_cast<unsigned char>(1 + random() % 255);
    // The result is not checked, as four changed bytes can leave a readable file. The changes use
    // values from 1 to 255, because 0 would leave the byte as it was.
    ZoneRuleFromTzif(damaged.data(), damaged.size(), 0, info);
  }
  EXPECT_FALSE(ZoneRuleFromTzif(nullptr, 0, 0, info));
  // Offsets beyond a day and a bit, down to the most negative one, are refused whole.
  const std::vector<std::vector<unsigned char>> outOfRange = {
      VersionOneFile({}, {}, {{INT32_MIN, false, "X"}}),
      VersionOneFile({}, {}, {{93600, false, "X"}}),
      VersionOneFile({2058397200, 2077146000}, {1, 0}, {{-2000000000, false, "S"}, {2000000000, true, "D"}}),
  };
  const std::vector<unsigned char> nearTransition = VersionTwoFileWithOneTransition(2058397200);
  ASSERT_TRUE(ZoneRuleFromTzif(nearTransition.data(), nearTransition.size(), 1780000000, info))
      << "the file built for the case below is well formed";
  // So close to the end of the 64-bit range that adding an offset such as 7200 seconds would
  // overflow.
  const std::vector<unsigned char> farTransition = VersionTwoFileWithOneTransition(INT64_MAX - 1);
  EXPECT_FALSE(ZoneRuleFromTzif(farTransition.data(), farTransition.size(), 1780000000, info));
  EXPECT_EQ(info.Bias, 0);
  // 93600 seconds are 26 hours, and INT32_MIN has no positive counterpart in 32 bits, which
  // matters because Bias has the opposite sign.
  for (const std::vector<unsigned char>& file : outOfRange) {
    EXPECT_FALSE(ZoneRuleFromTzif(file.data(), file.size(), 1780000000, info));
    EXPECT_EQ(info.Bias, 0);
  }

  const ScratchFolder scratch("zone");
  const std::string path = scratch.File("not-a-zone");
  // Begins with a valid signature and version but has only 22 bytes, half of the 44-byte header.
  WriteWholeFile(path, "TZif2 but nothing else");
  ScopedTimeZone zone((":" + path).c_str());
  EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(info.Bias, 0);
}

}  // namespace
