#pragma once
// VTimeZone: turns universal instants into the readings of a zone's clocks and back,
// daylight saving included.
//
// A zone is the universal zone (id 0, empty name, no offsets), the local zone (id 1, "Local",
// from the system's zone settings) or one of 32 built-in zones (ids 2 to 33, see the table in
// VTimeZone.cpp: "GMT" is 2 and "UTC" is 3, both without offsets).
//
// universal = local standard time + bias; while daylight saving is in effect the daylight bias
// is added as well. Daylight saving runs each year from the daylight rule's moment, read on
// the standard clock, to the standard rule's moment, read on the daylight clock, north of the
// equator within the calendar year, south of it across the new year. A standard rule of month
// 0 means no daylight saving. Rules are yearly (wYear 0): the wDay-th (5: last) weekday
// wDayOfWeek of wMonth at wHour:wMinute:wSecond.wMilliseconds.
//
// Around the transitions:
// - Universal to local time is exact on both sides of both transitions, in both hemispheres.
// - Local to universal time reads a wall-clock time that the spring transition skips with the
//   standard offset (so it lands as far after the transition as it lay after the skipped
//   moment), and a wall-clock time that the autumn transition repeats as its first, daylight,
//   occurrence.
//
// The transitions of each year met are kept in a year cache of at most kMaxCachedYears years;
// later years are computed at each use. A zone without daylight saving never uses its cache.
//
// Thread-safety: the configuration (id, name, biases, rules) is not guarded: change a zone
// only while no other thread uses it. Conversions may run on any number of threads at once;
// the year cache is guarded by the zone's own lock, for lookups as well as inserts. The
// process-wide Universal() and Local() zones are created once, on first use, even when
// several threads ask at the same time, and are never changed.

#include <cstdint>
#include <mutex>

#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"
#include "foundation/VTimeStamp.h"
#include "platform/win32/Win32Time.h"

class VTimeZone {
 public:
  static constexpr std::int32_t kUniversalId = 0;
  static constexpr std::int32_t kLocalId = 1;
  static constexpr std::int32_t kGmtId = 2;
  static constexpr std::int32_t kUtcId = 3;
  static constexpr unsigned int kMaxCachedYears = 50;

  // The universal zone.
  VTimeZone();
  // kUniversalId: the universal zone; kLocalId: the local zone, from GetTimeZoneInformation;
  // otherwise the built-in zone of that id. A missing id gives a zone of that id without name,
  // offsets or rules.
  explicit VTimeZone(std::int32_t id);
  // Copy and assignment take the configuration only; the target's year cache starts empty
  // (sharing the cache's storage between two zones, each with its own lock, would race on
  // that storage's share count, which is not atomic).
  VTimeZone(const VTimeZone& other);
  VTimeZone& operator=(const VTimeZone& other);
  ~VTimeZone();

  // Becomes the zone of id as the constructor makes it and empties the year cache. False,
  // leaving the zone unchanged, for an id that is neither 0, 1 nor a built-in id.
  bool ChangeTo(std::int32_t id);

  // The id of the first built-in zone whose abbreviation is exactly text (case counts), or 0.
  static std::int32_t IdOfAbbreviation(const char* text);
  // The id of the first built-in zone whose abbreviation starts text, which then loses that
  // many characters; 0, with text unchanged, when there is none.
  static std::int32_t ConsumeAbbreviation(Chaine& text);

  std::int32_t Id() const noexcept { return id_; }
  const Chaine& Name() const noexcept { return name_; }
  VTimeStamp Bias() const noexcept { return bias_; }
  VTimeStamp StandardBias() const noexcept { return standardBias_; }
  VTimeStamp DaylightBias() const noexcept { return daylightBias_; }
  const SYSTEMTIME& StandardRule() const noexcept { return standardRule_; }
  const SYSTEMTIME& DaylightRule() const noexcept { return daylightRule_; }
  bool HasDaylightSaving() const noexcept { return standardRule_.wMonth != 0; }
  // True when the bias or the daylight bias is not zero, that is, when conversions through
  // this zone move instants at all.
  bool HasOffsets() const noexcept { return !bias_.IsNull() || !daylightBias_.IsNull(); }

  // local = universal + UniversalToLocalOffset(universal).
  VTimeStamp UniversalToLocalOffset(VTimeStamp universal) const;
  // universal = local + LocalToUniversalOffset(local), local read on the wall clock.
  VTimeStamp LocalToUniversalOffset(VTimeStamp local) const;

  // The number of years in the year cache.
  unsigned int CachedYearCount() const;

  // The process-wide universal zone (id 0) and local zone (id 1).
  static const VTimeZone& Universal();
  static const VTimeZone& Local();

 private:
  // One year of this zone: the moments it starts and its last day starts, on the local
  // scale, and its two daylight-saving transitions, each on the scale of local standard time
  // and on the wall clock, in the order they occur.
  struct CacheYear {
    VTimeStamp yearStart;
    VTimeStamp firstOnStandardClock;
    VTimeStamp firstOnWallClock;
    VTimeStamp secondOnStandardClock;
    VTimeStamp secondOnWallClock;
    VTimeStamp lastDayStart;
    // True when the first transition starts daylight saving (north of the equator).
    bool firstStartsDaylight = true;
  };

  void BecomeUniversal();
  void BecomeLocal();
  bool BecomeBuiltIn(std::int32_t id);
  CacheYear ComputeYear(int year) const;
  // The transitions of local's year (local on either scale); false outside years 1 to 9999,
  // where daylight saving is never in effect.
  bool FindYear(VTimeStamp local, CacheYear& year) const;
  static bool IsDaylightTime(const CacheYear& year, VTimeStamp first, VTimeStamp second, VTimeStamp at);

  std::int32_t id_ = kUniversalId;
  Chaine name_;
  VTimeStamp bias_;
  VTimeStamp standardBias_;
  VTimeStamp daylightBias_;
  SYSTEMTIME standardRule_{};
  SYSTEMTIME daylightRule_{};
  // Keyed by the last tick of each year, so the first key not below a local instant is the
  // instant's year when that year is cached.
  mutable FSortedMap<VTimeStamp, CacheYear> yearCache_;
  mutable std::mutex cacheLock_;
};
