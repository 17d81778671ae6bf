#pragma once
// Records every pause the stand-ins make while the object lives (nanosleep through the
// system-call table, platform/win32/SystemCalls.h: Sleep and the system's retries), on any
// thread of the process, with the time each one asked for. A pause passes at once, or, when
// the object is made with kTakeTheirTime, waits as asked. A test then checks the pauses that
// were asked for instead of timing them, and waits for one to be asked instead of guessing
// when it comes.
//
//   RecordedPauses pauses;
//   EXPECT_FALSE(lock.Lock());
//   EXPECT_EQ(pauses.Milliseconds().size(), 2u);
//
// Thread-safety: the pauses may come from any thread; one object at a time in a process, made
// and destroyed while no other thread pauses.

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "tests/support/ScopedSystemCall.h"

class RecordedPauses {
 public:
  enum Passing { kAtOnce, kTakeTheirTime };

  explicit RecordedPauses(Passing passing = kAtOnce) : call_("nanosleep", &Pause) {
    std::lock_guard<std::mutex> lock(Mutex());
    State() = {passing, {}};
  }
  ~RecordedPauses() {
    std::lock_guard<std::mutex> lock(Mutex());
    State() = {};
  }
  RecordedPauses(const RecordedPauses&) = delete;
  RecordedPauses& operator=(const RecordedPauses&) = delete;

  // The time each pause asked for, in milliseconds, in the order they came.
  std::vector<long> Milliseconds() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return State().asked;
  }
  // Waits until `count` pauses have been asked for; false when `timeout` passed first.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::unique_lock<std::mutex> lock(Mutex());
    return Asked().wait_for(lock, timeout, [count] { return State().asked.size() >= count; });
  }

 private:
  struct Record {
    Passing passing = kAtOnce;
    std::vector<long> asked;
  };
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::condition_variable& Asked() {
    static std::condition_variable asked;
    return asked;
  }
  static Record& State() {
    static Record record;
    return record;
  }

  static int Pause(const struct timespec* wanted, struct timespec* left) {
    Passing passing = kAtOnce;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      State().asked.push_back(static_cast<long>(wanted->tv_sec * 1000 + wanted->tv_nsec / 1000000));
      passing = State().passing;
    }
    Asked().notify_all();
    if (passing == kTakeTheirTime) {
      return ScopedSystemCall::Standard<int(const struct timespec*, struct timespec*)>("nanosleep")(wanted, left);
    }
    return 0;
  }

  ScopedSystemCall call_;
};
