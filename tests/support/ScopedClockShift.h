#pragma once
// Moves the wall clock of the whole process, as the stand-ins read it (GetSystemTime,
// GetLocalTime, GetTimeZoneInformation: CLOCK_REALTIME through the system-call table), by
// `shift` while the object lives: ahead by an hour, back by a day, within one test. The
// readings are those of the clock in use when the object is made (the system's, or a test's
// frozen one) plus the shift; the monotonic clock, which timed waits use, is left alone. For
// a whole process started afresh, libfaketime does the same from outside.
//
// Thread-safety: as ScopedSystemCall; one shift at a time.

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "tests/support/ScopedSystemCall.h"

class ScopedClockShift {
 public:
  using ClockCall = int(clockid_t, struct timespec*);

  explicit ScopedClockShift(std::chrono::nanoseconds shift) {
    if (Underlying().exchange(reinterpret_cast<ClockCall*>(SystemCalls::Get("clock_gettime"))) != nullptr)
      std::abort();
    Shift().store(shift.count());
    replacement_.emplace("clock_gettime", &ShiftedClock);
  }
  ~ScopedClockShift() {
    replacement_.reset();
    Underlying().store(nullptr);
  }
  ScopedClockShift(const ScopedClockShift&) = delete;
  ScopedClockShift& operator=(const ScopedClockShift&) = delete;

 private:
  static std::atomic<ClockCall*>& Underlying() {
    static std::atomic<ClockCall*> underlying{nullptr};
    return underlying;
  }
  static std::atomic<std::int64_t>& Shift() {
    static std::atomic<std::int64_t> shift{0};
    return shift;
  }

  static int ShiftedClock(clockid_t clock, struct timespec* time) {
    const int result = Underlying().load()(clock, time);
    if (result != 0 || clock != CLOCK_REALTIME) return result;
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    const std::int64_t nanoseconds = static_cast<std::int64_t>(time->tv_sec) * kNanosecondsPerSecond +
                                     time->tv_nsec + Shift().load();
    std::int64_t seconds = nanoseconds / kNanosecondsPerSecond;
    std::int64_t rest = nanoseconds % kNanosecondsPerSecond;
    if (rest < 0) {
      rest += kNanosecondsPerSecond;
      --seconds;
    }
    time->tv_sec = static_cast<time_t>(seconds);
    time->tv_nsec = static_cast<long>(rest);
    return 0;
  }

  std::optional<ScopedSystemCall> replacement_;
};
