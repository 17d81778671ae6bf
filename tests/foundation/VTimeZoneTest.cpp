/*
 * Checks time zone conversion from several sides: the table of built-in zones, offsets around
 * daylight saving transitions, the per-year cache, use from several threads, and the local zone
 * against the C library. Most tests get a zone by abbreviation, feed it time stamps built from
 * universal fields, and compare offsets in ticks. Offsets in both directions are added to the
 * input, so the two directions have opposite signs for the same zone. Converting through a const
 * zone can still fill its cache, which is why copies, zone changes and shared use are tested.
 * Tests that depend on process-wide state run their work in a child process.
 */
#include "foundation/VTimeZone.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"

namespace {

// Time stamps count ticks of 100 nanoseconds, ten million to a second, so an hour is
// 36,000,000,000 ticks.
constexpr std::int64_t kSecond = 10'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// The number of entries must match the count of distinct ids expected by the table test below, so
// adding a zone means changing both.
const char* const kAbbreviations[] = {"ACT", "AGT", "AET", "ART", "AST", "BET", "BST", "CAT", "CCT", "CNT", "CST",
                                      "EAT", "ECT", "EET", "EST", "HST", "IET", "IST", "JST", "GMT", "MET", "MIT",
                                      "MST", "NST", "NET", "PLT", "PNT", "PST", "PRT", "SST", "UTC", "VST"};

// An unknown abbreviation gives id 0, the id of a default-constructed zone, so a misspelt name in
// a case table shows up as a wrong offset and not as an error here.
VTimeZone Zone(const char* abbreviation) { return VTimeZone(VTimeZone::IdOfAbbreviation(abbreviation)); }

// Also used to write wall-clock readings as if they were universal. Invalid fields record a test
// failure but do not stop the caller.
VTimeStamp Utc(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  VTimeStamp stamp;
  EXPECT_TRUE(stamp.SetFields({year, month, day, hour, minute, second, 0}, VTimeZone::Universal()));
  return stamp;
}

TEST(VTimeZoneBuiltIn, TableIdsNamesAndAbbreviations) {
  std::set<std::int32_t> ids;
  for (const char* abbreviation : kAbbreviations) {
    const std::int32_t id = VTimeZone::IdOfAbbreviation(abbreviation);
    EXPECT_GE(id, 2) << abbreviation;
    ids.insert(id);
    const VTimeZone zone(id);
    EXPECT_EQ(zone.Id(), id);
    EXPECT_STREQ(zone.Name(), abbreviation);
    if (zone.HasDaylightSaving()) {
      // A bias is what is added to local time to reach universal time, so the extra hour of summer
      // time is negative.
      EXPECT_EQ(zone.DaylightBias().Ticks(), -kHour) << abbreviation;
    }
  }
  // The set drops duplicates, so reaching 32 proves that no two abbreviations share an id.
  EXPECT_EQ(ids.size(), 32u);
  EXPECT_EQ(VTimeZone::IdOfAbbreviation("UTC"), 3);
  EXPECT_EQ(VTimeZone::IdOfAbbreviation("GMT"), 2);
  for (std::int32_t id : {2, 3}) {
    const VTimeZone zone(id);
    EXPECT_FALSE(zone.HasOffsets());
    EXPECT_FALSE(zone.HasDaylightSaving());
    EXPECT_TRUE(zone.StandardBias().IsNull());
  }
  // Lookup is case-sensitive and takes the whole string: neither a lower-case form nor a longer
  // word starting with a known abbreviation matches. Every miss, null included, gives 0.
  EXPECT_EQ(VTimeZone::IdOfAbbreviation("est"), 0);
  EXPECT_EQ(VTimeZone::IdOfAbbreviation("ESTX"), 0);
  EXPECT_EQ(VTimeZone::IdOfAbbreviation(""), 0);
  EXPECT_EQ(VTimeZone::IdOfAbbreviation(nullptr), 0);

  // Consuming matches only the start of the text and cuts the match off, leaving "+rest"; on a
  // miss the text must stay as it was.
  Chaine text = "EST+rest";
  EXPECT_EQ(VTimeZone::ConsumeAbbreviation(text), VTimeZone::IdOfAbbreviation("EST"));
  EXPECT_STREQ(text, "+rest");
  text = "Est";
  EXPECT_EQ(VTimeZone::ConsumeAbbreviation(text), 0);
  EXPECT_STREQ(text, "Est");

  const VTimeZone universal;
  EXPECT_EQ(universal.Id(), 0);
  EXPECT_TRUE(universal.Name().IsEmpty());
  EXPECT_FALSE(universal.HasOffsets());
}

TEST(VTimeZoneBuiltIn, MissingIdsAndChanges) {
  // An unknown id is kept and reported back, but the zone has no offsets and no name.
  const VTimeZone missing(999);
  EXPECT_EQ(missing.Id(), 999);
  EXPECT_FALSE(missing.HasOffsets());
  EXPECT_TRUE(missing.Name().IsEmpty());

  VTimeZone zone = Zone("ECT");
  zone.UniversalToLocalOffset(Utc(2024, 7, 1, 0));
  EXPECT_EQ(zone.CachedYearCount(), 1u);
  // A failed change must leave everything in place, the cached year included.
  EXPECT_FALSE(zone.ChangeTo(999));
  EXPECT_STREQ(zone.Name(), "ECT");
  EXPECT_EQ(zone.CachedYearCount(), 1u);
  EXPECT_TRUE(zone.ChangeTo(VTimeZone::IdOfAbbreviation("AET")));
  EXPECT_STREQ(zone.Name(), "AET");
  EXPECT_EQ(zone.Bias().Ticks(), -10 * kHour);
  // Cached years belong to the old zone's rules, so a successful change has to drop them.
  EXPECT_EQ(zone.CachedYearCount(), 0u);
  EXPECT_TRUE(zone.ChangeTo(VTimeZone::kUniversalId));
  EXPECT_FALSE(zone.HasOffsets());
}

// Offsets at both sides of each transition, north and south. Central Europe in 2024:
// 02:00 CET becomes 03:00 CEST on March 31 (01:00Z); 03:00 CEST becomes 02:00 CET on
// October 27 (01:00Z). Eastern Australia: 03:00 AEDT becomes 02:00 AEST on April 7
// (16:00Z the day before); 02:00 AEST becomes 03:00 AEDT on October 6 (16:00Z the day
// before).
TEST(VTimeZoneOffsets, UniversalToLocalIsExactAroundTransitions) {
  struct Case {
    const char* zone;
    VTimeStamp universal;
    // Ticks to add to universal time to get local time.
    std::int64_t expected;
  };
  // In the EST rows, 07:00Z on March 10 is 02:00 standard time, where clocks jump to 03:00. The
  // late December AET rows straddle local midnight: at +11, 12:30Z reads 23:30 and 13:30Z reads
  // 00:30 in 2025, so the local year changes while the universal year does not, and summer time
  // must hold across it. CNT in July is -3:30 plus one hour.
  const Case cases[] = {
      {"ECT", Utc(2024, 3, 31, 0, 59, 59), kHour},
      {"ECT", Utc(2024, 3, 31, 1), 2 * kHour},
      {"ECT", Utc(2024, 10, 27, 0, 59, 59), 2 * kHour},
      {"ECT", Utc(2024, 10, 27, 1), kHour},
      {"ECT", Utc(2024, 12, 31, 23, 30), kHour},
      {"EST", Utc(2024, 3, 10, 6, 59, 59), -5 * kHour},
      {"EST", Utc(2024, 3, 10, 7), -4 * kHour},
      {"EST", Utc(2024, 11, 3, 5, 59, 59), -4 * kHour},
      {"EST", Utc(2024, 11, 3, 6), -5 * kHour},
      {"AET", Utc(2024, 4, 6, 15, 59, 59), 11 * kHour},
      {"AET", Utc(2024, 4, 6, 16), 10 * kHour},
      {"AET", Utc(2024, 10, 5, 15, 59, 59), 10 * kHour},
      {"AET", Utc(2024, 10, 5, 16), 11 * kHour},
      {"AET", Utc(2024, 10, 5, 16, 30), 11 * kHour},
      {"AET", Utc(2024, 12, 31, 12, 30), 11 * kHour},
      {"AET", Utc(2024, 12, 31, 13, 30), 11 * kHour},
      {"AET", Utc(2025, 1, 1, 0), 11 * kHour},
      {"NST", Utc(2024, 9, 28, 13, 59), 12 * kHour},
      {"NST", Utc(2024, 9, 28, 14), 13 * kHour},
      {"JST", Utc(2024, 7, 1, 0), 9 * kHour},
      {"CNT", Utc(2024, 7, 1, 0), -(2 * kHour + 30 * kMinute)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Zone(c.zone).UniversalToLocalOffset(c.universal).Ticks(), c.expected)
        << c.zone << " " << c.universal.FormatIso8601(VTimeZone::Universal());
  }
}

TEST(VTimeZoneOffsets, LocalToUniversalAroundTransitions) {
  struct Case {
    const char* zone;
    VTimeStamp wall;  // wall-clock reading, written as if universal
    VTimeStamp expected;
  };
  // For Paris, the skipped 02:30 on March 31 takes the standard hour off and gives 01:30Z, which
  // reads 03:30 once converted back. The repeated 02:30 on October 27 is taken as summer time, two
  // hours ahead, giving 00:30Z.
  const Case cases[] = {
      {"ECT", Utc(2024, 3, 31, 1, 59), Utc(2024, 3, 31, 0, 59)},
      {"ECT", Utc(2024, 3, 31, 2, 30), Utc(2024, 3, 31, 1, 30)},  // skipped: standard offset
      {"ECT", Utc(2024, 3, 31, 3, 0), Utc(2024, 3, 31, 1, 0)},
      {"ECT", Utc(2024, 10, 27, 1, 59), Utc(2024, 10, 26, 23, 59)},
      {"ECT", Utc(2024, 10, 27, 2, 30), Utc(2024, 10, 27, 0, 30)},  // repeated: first occurrence
      {"ECT", Utc(2024, 10, 27, 3, 0), Utc(2024, 10, 27, 2, 0)},
      {"AET", Utc(2024, 10, 6, 2, 30), Utc(2024, 10, 5, 16, 30)},  // skipped
      {"AET", Utc(2024, 10, 6, 3, 0), Utc(2024, 10, 5, 16, 0)},
      {"AET", Utc(2024, 4, 7, 2, 30), Utc(2024, 4, 6, 15, 30)},  // repeated
      {"AET", Utc(2024, 4, 7, 3, 0), Utc(2024, 4, 6, 17, 0)},
      {"AET", Utc(2025, 1, 1, 0, 30), Utc(2024, 12, 31, 13, 30)},
      {"HST", Utc(2024, 7, 1, 0), Utc(2024, 7, 1, 10)},
  };
  for (const Case& c : cases) {
    const VTimeZone zone = Zone(c.zone);
    EXPECT_EQ((c.wall + zone.LocalToUniversalOffset(c.wall)).FormatIso8601(VTimeZone::Universal()),
              c.expected.FormatIso8601(VTimeZone::Universal()))
        << c.zone << " " << c.wall.FormatIso8601(VTimeZone::Universal());
  }
}

TEST(VTimeZoneCache, HoldsFiftyYearsAndZonesWithoutDaylightSavingNeverUseIt) {
  const VTimeZone tokyo = Zone("JST");
  for (int year = 1900; year < 2100; ++year) {
    tokyo.UniversalToLocalOffset(Utc(year, 7, 1, 0));
    tokyo.LocalToUniversalOffset(Utc(year, 1, 1, 0));
  }
  EXPECT_EQ(tokyo.CachedYearCount(), 0u);

  const VTimeZone paris = Zone("ECT");
  // One hundred years pass through a cache that holds fewer, so answers must stay right while
  // years are replaced. Summer and winter of a year share one entry.
  for (int year = 1950; year < 2050; ++year) {
    const VTimeStamp summer = Utc(year, 7, 1, 0);
    const VTimeStamp winter = Utc(year, 1, 15, 0);
    ASSERT_EQ(paris.UniversalToLocalOffset(summer).Ticks(), 2 * kHour) << year;
    ASSERT_EQ(paris.UniversalToLocalOffset(winter).Ticks(), kHour) << year;
    ASSERT_EQ(paris.LocalToUniversalOffset(summer).Ticks(), -2 * kHour) << year;
  }
  EXPECT_EQ(paris.CachedYearCount(), VTimeZone::kMaxCachedYears);
  // A copy has a cache of its own, which fills as it converts.
  const VTimeZone copy = paris;
  EXPECT_EQ(copy.CachedYearCount(), 0u);
  EXPECT_EQ(paris.UniversalToLocalOffset(Utc(2049, 7, 1, 0)).Ticks(), 2 * kHour);
  EXPECT_EQ(copy.UniversalToLocalOffset(Utc(2049, 7, 1, 0)).Ticks(), 2 * kHour);
  // 2049 and 1951 are the two years this copy has converted, hence the count of two below.
  EXPECT_EQ(copy.UniversalToLocalOffset(Utc(1951, 1, 1, 0)).Ticks(), kHour);
  EXPECT_EQ(copy.CachedYearCount(), 2u);
}

TEST(VTimeZoneThreads, ConcurrentConversionsShareOneGuardedCache) {
  const VTimeZone shared = Zone("AET");
  std::vector<std::int64_t> expected;
  {
    // Expected values come from a separate zone on one thread, so the shared zone's cache is still
    // empty when the threads start.
    const VTimeZone reference = Zone("AET");
    for (int year = 1960; year < 2060; ++year) {
      for (int month = 1; month <= 12; ++month)
        expected.push_back(reference.UniversalToLocalOffset(Utc(year, month, 3, 12)).Ticks());
    }
  }
  std::latch start(8);
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      std::size_t i = 0;
      for (int year = 1960; year < 2060; ++year) {
        // The index runs on across years, in the order the expected values were pushed.
        for (int month = 1; month <= 12; ++month, ++i) {
          VTimeStamp at;
          at.SetFields({year, month, 3, 12, 0, 0, 0}, VTimeZone::Universal());
          if (shared.UniversalToLocalOffset(at).Ticks() != expected[i]) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(shared.CachedYearCount(), VTimeZone::kMaxCachedYears);
}

// In a fresh process (the death-test child runs the test alone), threads that ask for the
// local zone at once all get the one object.
TEST(VTimeZoneProcessDeathTest, ThreadsAskingAtOnceGetOneLocalZone) {
  // This style starts the test program again for the child instead of only forking, so no zone
  // object made by an earlier test is inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::latch start(16);
        std::vector<const VTimeZone*> seen(16);
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
          // Even threads ask for the local zone and odd ones for the universal zone; each result
          // is then compared with that of thread 0 or 1.
          threads.emplace_back([&, t] {
            start.arrive_and_wait();
            seen[t] = (t % 2 == 0) ? &VTimeZone::Local() : &VTimeZone::Universal();
          });
        }
        for (std::thread& thread : threads) thread.join();
        bool same = true;
        for (int t = 2; t < 16; ++t) same = same && seen[t] == seen[t % 2];
        same = same && seen[0]->Id() == VTimeZone::kLocalId && seen[1]->Id() == VTimeZone::kUniversalId;
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first disagreement between the local zone and the C library for TZ=tz at every hour
// of [firstYear, lastYear], or an empty text. Universal to local is compared at every hour;
// local back to universal away from the hour next to a transition.
std::string DisagreementWithCLibrary(const char* tz, int firstYear, int lastYear) {
  ::setenv("TZ", tz, 1);
  ::tzset();
  // Must be created after the TZ change above, so that it takes its rules from the new setting.
  const VTimeZone local(VTimeZone::kLocalId);
  if (local.Id() != VTimeZone::kLocalId || local.Name() != "Local" || !local.HasDaylightSaving())
    return "not a local zone";
  tm start{};
  start.tm_year = firstYear - 1900;
  start.tm_mday = 1;
  tm end = start;
  end.tm_year = lastYear + 1 - 1900;
  // Ticks from the time stamp's own origin to 1970, added to convert C library seconds into a
  // stamp.
  const std::int64_t epoch = VTimeStamp::DayNumber(1970, 1, 1) * kDay;
  const time_t first = ::timegm(&start);
  const time_t last = ::timegm(&end);
  tm previous{};
  tm current{};
  tm next{};
  const time_t before = first - 3600;
  ::localtime_r(&before, &previous);
  ::localtime_r(&first, &current);
  // The three readings slide along by one hour, so each step needs only one new call for the hour
  // ahead.
  for (time_t t = first; t < last; t += 3600, previous = current, current = next) {
    const time_t after = t + 3600;
    ::localtime_r(&after, &next);
    const VTimeStamp universal(epoch + t * kSecond);
    const VTimeStamp::Fields mine = universal.GetFields(local);
    auto describe = [&](const char* what) {
      char text[128];
      std::snprintf(text, sizeof text, "%s%s at %lld: %04d-%02d-%02d %02d:%02d vs %04d-%02d-%02d %02d:%02d", what,
                    tz, static_cast<long long>(t), mine.year, mine.month, mine.day, mine.hour, mine.minute,
                    current.tm_year + 1900, current.tm_mon + 1, current.tm_mday, current.tm_hour, current.tm_min);
      return std::string(text);
    };
    if (mine.year != current.tm_year + 1900 || mine.month != current.tm_mon + 1 || mine.day != current.tm_mday ||
        mine.hour != current.tm_hour || mine.minute != current.tm_min || mine.second != current.tm_sec) {
      return describe("");
    }
    // Paris shows why: on October 27, 2024, both 00:00Z and 01:00Z read 02:00. The way back picks
    // the first, so 01:00Z would not return to itself. The offset differs from a neighbour's at
    // both hours, and both are skipped.
    const bool nextToTransition = previous.tm_gmtoff != current.tm_gmtoff || next.tm_gmtoff != current.tm_gmtoff;
    VTimeStamp back;
    if (!nextToTransition && (!back.SetFields(mine, local) || back != universal)) return describe("back: ");
  }
  return std::string();
}

// The local zone holds one yearly rule pair, today's. Zone files: their present rules have
// been in force since 1996 in Paris, 2007 in New York and 2008 in Sydney (earlier years
// followed other rules). The same rules given as POSIX rules hold for every year, in the C
// library too, so those are compared from 1970.
TEST(VTimeZoneLocalDeathTest, AgreesWithTheCLibraryEveryHourUnderThePresentRules) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* tz;
    int firstYear;
  };
  // In POSIX rules the sign counts hours west, so CET-1 is one hour ahead of universal time.
  // M3.5.0 is the last Sunday of March, at 02:00 unless a time follows the slash.
  for (const Case& c : {Case{"Europe/Paris", 1996},
                        {"America/New_York", 2007},
                        {"Australia/Sydney", 2008},
                        {"CET-1CEST,M3.5.0,M10.5.0/3", 1970},
                        {"EST5EDT,M3.2.0,M11.1.0", 1970},
                        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1970}}) {
    // Each case sets TZ in a child of its own, leaving the test process and the other cases
    // untouched. The exit code alone decides; the empty pattern accepts whatever disagreement is
    // printed.
    EXPECT_EXIT(
        {
          const std::string disagreement = DisagreementWithCLibrary(c.tz, c.firstYear, 2037);
          std::fputs(disagreement.c_str(), stderr);
          std::_Exit(disagreement.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.tz;
  }
}

}  // namespace
