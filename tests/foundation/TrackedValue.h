#pragma once
// Test element types that count their constructions and destructions and detect the use of
// a destroyed object: a leak shows as live objects left over, a double destruction or a use
// after destruction as a test failure.
//
// Thread-safety: none; the counters are plain statics, used from the test's one thread.

#include <gtest/gtest.h>

// A value with a liveness mark; Live() is the number of objects alive.
class TrackedValue {
 public:
  TrackedValue(int value = 0) : value_(value) { ++live_; }
  TrackedValue(const TrackedValue& other) : value_(other.Checked()) {
    ++live_;
    ++copies_;
  }
  TrackedValue& operator=(const TrackedValue& other) {
    value_ = other.Checked();
    Checked();
    return *this;
  }
  ~TrackedValue() {
    if (mark_ != kAlive) ADD_FAILURE() << "destroyed twice";
    mark_ = kDead;
    --live_;
  }

  int Value() const { return Checked(); }
  friend bool operator==(const TrackedValue& a, const TrackedValue& b) {
    ++equalityTests_;
    return a.Checked() == b.Checked();
  }

  static int Live() { return live_; }
  static int Copies() { return copies_; }
  static int EqualityTests() { return equalityTests_; }
  static void ResetCounters() { copies_ = equalityTests_ = 0; }

 private:
  static constexpr unsigned kAlive = 0xA11CE;
  static constexpr unsigned kDead = 0xDEAD;

  int Checked() const {
    if (mark_ != kAlive) ADD_FAILURE() << "use of a destroyed value";
    return value_;
  }

  int value_;
  unsigned mark_ = kAlive;
  static inline int live_ = 0;
  static inline int copies_ = 0;
  static inline int equalityTests_ = 0;
};

// A map key ordered numerically whose comparisons are counted.
struct TrackedKey {
  TrackedValue number;
  static inline int comparisons = 0;
};

inline int CompareKeys(const TrackedKey& a, const TrackedKey& b) noexcept {
  ++TrackedKey::comparisons;
  const int x = a.number.Value();
  const int y = b.number.Value();
  return (x > y) - (x < y);
}
