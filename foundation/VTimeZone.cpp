#include "foundation/VTimeZone.h"

#include <cstring>

#include "platform/win32/CivilCalendar.h"

namespace {

constexpr std::int64_t kTicksPerDay = 864'000'000'000;

// A yearly rule: month, weekday (0 Sunday), occurrence (5: last), hour, minute, second, ms.
constexpr SYSTEMTIME Rule(WORD month, WORD weekday, WORD occurrence, WORD hour, WORD minute = 0, WORD second = 0,
                          WORD millisecond = 0) {
  return SYSTEMTIME{0, month, weekday, occurrence, hour, minute, second, millisecond};
}
constexpr SYSTEMTIME kNoRule{};

// Daylight saving of North America: second Sunday of March 02:00 to first Sunday of November
// 02:00.
constexpr SYSTEMTIME kAmericaEnd = Rule(11, 0, 1, 2);
constexpr SYSTEMTIME kAmericaStart = Rule(3, 0, 2, 2);
// The European Union: last Sunday of March to last Sunday of October, at 01:00 universal time.
constexpr SYSTEMTIME kCentralEuropeEnd = Rule(10, 0, 5, 3);
constexpr SYSTEMTIME kCentralEuropeStart = Rule(3, 0, 5, 2);
constexpr SYSTEMTIME kEasternEuropeEnd = Rule(10, 0, 5, 4);
constexpr SYSTEMTIME kEasternEuropeStart = Rule(3, 0, 5, 3);
// South-eastern Australia: first Sunday of October 02:00 to first Sunday of April 03:00.
constexpr SYSTEMTIME kAustraliaEnd = Rule(4, 0, 1, 3);
constexpr SYSTEMTIME kAustraliaStart = Rule(10, 0, 1, 2);
// New Zealand: last Sunday of September 02:00 to first Sunday of April 03:00.
constexpr SYSTEMTIME kNewZealandEnd = Rule(4, 0, 1, 3);
constexpr SYSTEMTIME kNewZealandStart = Rule(9, 0, 5, 2);
// Egypt: last Friday of April 00:00 to the end of the last Thursday of October.
constexpr SYSTEMTIME kEgyptEnd = Rule(10, 4, 5, 23, 59, 59, 999);
constexpr SYSTEMTIME kEgyptStart = Rule(4, 5, 5, 0);

struct BuiltInZone {
  std::int32_t id;
  const char* abbreviation;
  std::int32_t bias;  // minutes; universal = local standard time + bias
  std::int32_t standardBias;
  std::int32_t daylightBias;
  SYSTEMTIME standardRule;  // end of daylight saving, on the daylight clock
  SYSTEMTIME daylightRule;  // start of daylight saving, on the standard clock
};

// The built-in zones, in their fixed order. Ids 0 and 1 are the universal and local zones;
// GMT is 2 and UTC 3; the others take 4 to 33 in table order. Each row has the offset and
// daylight saving in force today in the region its abbreviation names.
constexpr BuiltInZone kBuiltInZones[] = {
    {4, "ACT", -570, 0, 0, kNoRule, kNoRule},                           // central Australia (Darwin)
    {5, "AGT", 180, 0, 0, kNoRule, kNoRule},                            // Argentina (Buenos Aires)
    {6, "AET", -600, 0, -60, kAustraliaEnd, kAustraliaStart},           // eastern Australia (Sydney)
    {7, "ART", -120, 0, -60, kEgyptEnd, kEgyptStart},                   // Arabic Egypt (Cairo)
    {8, "AST", 540, 0, -60, kAmericaEnd, kAmericaStart},                // Alaska (Anchorage)
    {9, "BET", 180, 0, 0, kNoRule, kNoRule},                            // eastern Brazil (Sao Paulo)
    {10, "BST", -360, 0, 0, kNoRule, kNoRule},                          // Bangladesh (Dhaka)
    {11, "CAT", -120, 0, 0, kNoRule, kNoRule},                          // central Africa (Harare)
    {12, "CCT", -480, 0, 0, kNoRule, kNoRule},                          // China coast (Shanghai)
    {13, "CNT", 210, 0, -60, kAmericaEnd, kAmericaStart},               // Newfoundland (St. John's)
    {14, "CST", 360, 0, -60, kAmericaEnd, kAmericaStart},               // central North America (Chicago)
    {15, "EAT", -180, 0, 0, kNoRule, kNoRule},                          // eastern Africa (Nairobi)
    {16, "ECT", -60, 0, -60, kCentralEuropeEnd, kCentralEuropeStart},   // central Europe (Paris)
    {17, "EET", -120, 0, -60, kEasternEuropeEnd, kEasternEuropeStart},  // eastern Europe (Athens)
    {18, "EST", 300, 0, -60, kAmericaEnd, kAmericaStart},               // eastern North America (New York)
    {19, "HST", 600, 0, 0, kNoRule, kNoRule},                           // Hawaii (Honolulu)
    {20, "IET", 300, 0, -60, kAmericaEnd, kAmericaStart},               // Indiana eastern (Indianapolis)
    {21, "IST", -330, 0, 0, kNoRule, kNoRule},                          // India (Kolkata)
    {22, "JST", -540, 0, 0, kNoRule, kNoRule},                          // Japan (Tokyo)
    {VTimeZone::kGmtId, "GMT", 0, 0, 0, kNoRule, kNoRule},              // Greenwich mean time
    {23, "MET", -60, 0, -60, kCentralEuropeEnd, kCentralEuropeStart},   // middle Europe
    {24, "MIT", 660, 0, 0, kNoRule, kNoRule},                           // Midway Islands
    {25, "MST", 420, 0, -60, kAmericaEnd, kAmericaStart},               // mountain North America (Denver)
    {26, "NST", -720, 0, -60, kNewZealandEnd, kNewZealandStart},        // New Zealand (Auckland)
    {27, "NET", -240, 0, 0, kNoRule, kNoRule},                          // Near East (Yerevan)
    {28, "PLT", -300, 0, 0, kNoRule, kNoRule},                          // Pakistan (Lahore)
    {29, "PNT", 420, 0, 0, kNoRule, kNoRule},                           // Phoenix, Arizona
    {30, "PST", 480, 0, -60, kAmericaEnd, kAmericaStart},               // pacific North America (Los Angeles)
    {31, "PRT", 240, 0, 0, kNoRule, kNoRule},                           // Puerto Rico
    {32, "SST", -660, 0, 0, kNoRule, kNoRule},                          // Solomon Islands (Honiara)
    {VTimeZone::kUtcId, "UTC", 0, 0, 0, kNoRule, kNoRule},              // coordinated universal time
    {33, "VST", -420, 0, 0, kNoRule, kNoRule},                          // Vietnam (Ho Chi Minh City)
};

const BuiltInZone* FindBuiltInZone(std::int32_t id) {
  for (const BuiltInZone& zone : kBuiltInZones) {
    if (zone.id == id) return &zone;
  }
  return nullptr;
}

VTimeStamp Minutes(std::int64_t minutes) {
  VTimeStamp duration;
  duration.SetCount(minutes, VTimeStamp::eMinute);
  return duration;
}

// The moment of a yearly rule in year, on the clock the rule is read on.
VTimeStamp RuleMoment(int year, const SYSTEMTIME& rule) {
  VTimeStamp moment;
  moment.SetCount(VTimeStamp::DayNumber(1970, 1, 1), VTimeStamp::eDay);
  moment.AddCount(CivilCalendar::RuleMomentMilliseconds(year, rule), VTimeStamp::eMillisecond);
  return moment;
}

}  // namespace

VTimeZone::VTimeZone() = default;

VTimeZone::VTimeZone(std::int32_t id) {
  if (!ChangeTo(id)) id_ = id;
}

VTimeZone::VTimeZone(const VTimeZone& other)
    : id_(other.id_),
      name_(other.name_),
      bias_(other.bias_),
      standardBias_(other.standardBias_),
      daylightBias_(other.daylightBias_),
      standardRule_(other.standardRule_),
      daylightRule_(other.daylightRule_) {}

VTimeZone& VTimeZone::operator=(const VTimeZone& other) {
  if (this == &other) return *this;
  id_ = other.id_;
  name_ = other.name_;
  bias_ = other.bias_;
  standardBias_ = other.standardBias_;
  daylightBias_ = other.daylightBias_;
  standardRule_ = other.standardRule_;
  daylightRule_ = other.daylightRule_;
  std::lock_guard<std::mutex> guard(cacheLock_);
  yearCache_.RemoveAll();
  return *this;
}

VTimeZone::~VTimeZone() = default;

bool VTimeZone::ChangeTo(std::int32_t id) {
  if (id == kUniversalId) {
    BecomeUniversal();
  } else if (id == kLocalId) {
    BecomeLocal();
  } else if (!BecomeBuiltIn(id)) {
    return false;
  }
  std::lock_guard<std::mutex> guard(cacheLock_);
  yearCache_.RemoveAll();
  return true;
}

void VTimeZone::BecomeUniversal() {
  id_ = kUniversalId;
  name_ = Chaine();
  bias_ = standardBias_ = daylightBias_ = VTimeStamp();
  standardRule_ = daylightRule_ = kNoRule;
}

void VTimeZone::BecomeLocal() {
  TIME_ZONE_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  GetTimeZoneInformation(&info);
  id_ = kLocalId;
  name_ = "Local";
  bias_ = Minutes(info.Bias);
  standardBias_ = Minutes(info.StandardBias);
  daylightBias_ = Minutes(info.DaylightBias);
  const bool hasDaylightSaving = CivilCalendar::IsYearlyRule(info.StandardDate) &&
                                 CivilCalendar::IsYearlyRule(info.DaylightDate);
  standardRule_ = hasDaylightSaving ? info.StandardDate : kNoRule;
  daylightRule_ = hasDaylightSaving ? info.DaylightDate : kNoRule;
  if (!hasDaylightSaving) daylightBias_ = VTimeStamp();
}

bool VTimeZone::BecomeBuiltIn(std::int32_t id) {
  const BuiltInZone* zone = FindBuiltInZone(id);
  if (zone == nullptr) return false;
  id_ = id;
  name_ = zone->abbreviation;
  bias_ = Minutes(zone->bias);
  standardBias_ = Minutes(zone->standardBias);
  daylightBias_ = Minutes(zone->daylightBias);
  standardRule_ = zone->standardRule;
  daylightRule_ = zone->daylightRule;
  return true;
}

std::int32_t VTimeZone::IdOfAbbreviation(const char* text) {
  if (text == nullptr) return 0;
  for (const BuiltInZone& zone : kBuiltInZones) {
    if (std::strcmp(zone.abbreviation, text) == 0) return zone.id;
  }
  return 0;
}

std::int32_t VTimeZone::ConsumeAbbreviation(Chaine& text) {
  for (const BuiltInZone& zone : kBuiltInZones) {
    if (text.StartsWith(zone.abbreviation)) {
      text = text.Mid(static_cast<unsigned int>(std::strlen(zone.abbreviation)));
      return zone.id;
    }
  }
  return 0;
}

// ---- Conversions ----

VTimeZone::CacheYear VTimeZone::ComputeYear(int year) const {
  const VTimeStamp daylightStart = RuleMoment(year, daylightRule_);  // standard clock
  const VTimeStamp daylightEnd = RuleMoment(year, standardRule_);    // daylight clock
  // On the wall clock daylight saving starts once the skipped hour is over; on the standard
  // clock it ends one daylight bias before the wall clock shows the rule's moment.
  const VTimeStamp startOnStandard = daylightStart;
  const VTimeStamp startOnWall = daylightStart - daylightBias_;
  const VTimeStamp endOnStandard = daylightEnd + daylightBias_;
  const VTimeStamp endOnWall = daylightEnd;
  CacheYear cached;
  cached.yearStart.SetCount(VTimeStamp::DayNumber(year, 1, 1), VTimeStamp::eDay);
  cached.lastDayStart.SetCount(VTimeStamp::DayNumber(year, 12, 31), VTimeStamp::eDay);
  cached.firstStartsDaylight = startOnStandard < endOnStandard;
  cached.firstOnStandardClock = cached.firstStartsDaylight ? startOnStandard : endOnStandard;
  cached.secondOnStandardClock = cached.firstStartsDaylight ? endOnStandard : startOnStandard;
  cached.firstOnWallClock = cached.firstStartsDaylight ? startOnWall : endOnWall;
  cached.secondOnWallClock = cached.firstStartsDaylight ? endOnWall : startOnWall;
  return cached;
}

bool VTimeZone::FindYear(VTimeStamp local, CacheYear& year) const {
  {
    std::lock_guard<std::mutex> guard(cacheLock_);
    // The first key not below local: the last tick of local's year when that year is cached.
    unsigned int low = 0;
    unsigned int high = yearCache_.Count();
    while (low < high) {
      const unsigned int middle = low + (high - low) / 2;
      if (yearCache_.KeyAt(middle) < local) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low < yearCache_.Count() && !(local < yearCache_.ValueAt(low).yearStart)) {
      year = yearCache_.ValueAt(low);
      return true;
    }
  }
  int calendarYear = 0;
  int month = 0;
  int day = 0;
  VTimeStamp::DateOfDayNumber(CivilCalendar::FloorDivide(local.Ticks(), kTicksPerDay), calendarYear, month, day);
  if (!CivilCalendar::IsRuleYear(calendarYear)) return false;
  year = ComputeYear(calendarYear);
  VTimeStamp key = year.lastDayStart;
  key.AddCount(kTicksPerDay - 1, VTimeStamp::eTick);
  std::lock_guard<std::mutex> guard(cacheLock_);
  if (yearCache_.Count() < kMaxCachedYears && yearCache_.Find(key) < 0) yearCache_[key] = year;
  return true;
}

bool VTimeZone::IsDaylightTime(const CacheYear& year, VTimeStamp first, VTimeStamp second, VTimeStamp at) {
  if (year.firstStartsDaylight) return !(at < first) && at < second;
  return at < first || !(at < second);
}

VTimeStamp VTimeZone::UniversalToLocalOffset(VTimeStamp universal) const {
  if (!HasDaylightSaving()) return VTimeStamp() - bias_;
  const VTimeStamp standardClock = universal - bias_;
  CacheYear year;
  if (FindYear(standardClock, year) &&
      IsDaylightTime(year, year.firstOnStandardClock, year.secondOnStandardClock, standardClock)) {
    return VTimeStamp() - bias_ - daylightBias_;
  }
  return VTimeStamp() - bias_;
}

VTimeStamp VTimeZone::LocalToUniversalOffset(VTimeStamp local) const {
  if (!HasDaylightSaving()) return bias_;
  CacheYear year;
  if (FindYear(local, year) && IsDaylightTime(year, year.firstOnWallClock, year.secondOnWallClock, local)) {
    return bias_ + daylightBias_;
  }
  return bias_;
}

unsigned int VTimeZone::CachedYearCount() const {
  std::lock_guard<std::mutex> guard(cacheLock_);
  return yearCache_.Count();
}

const VTimeZone& VTimeZone::Universal() {
  static const VTimeZone zone;
  return zone;
}

const VTimeZone& VTimeZone::Local() {
  static const VTimeZone zone(kLocalId);
  return zone;
}
