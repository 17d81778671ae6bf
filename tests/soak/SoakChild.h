#pragma once
// What every process of the soak shares: its orders (key=value arguments from the driver), its
// own host name, the lock watch and the faults it is given, its counters, reported to the driver
// as "tick" lines, and the timing of every call that may wait.
//
// Lines to the driver: "beat" (every half second, from a thread of its own: the process is
// alive), "tick name=value ..." (its counters so far, from its main thread), "violation
// <kind> <text>", and "end" once it has stopped at the driver's request. A counter named
// "max.*" is a maximum, every other one a count.
//
// Thread-safety: the counters and Timed are for the process's main thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

struct SoakBoard;

namespace soak {

using Clock = std::chrono::steady_clock;

class SoakChild {
 public:
  // Reads the orders, takes the host name, maps the board, installs the watch and the faults,
  // starts the heartbeat. False when the board cannot be mapped.
  bool SetUp(const std::vector<std::string>& args);

  const std::string& Order(const std::string& name) const;
  int Slot() const { return slot_; }
  const std::string& Folder() const { return folder_; }
  int Files() const { return files_; }
  SoakBoard& Board() { return *board_; }
  std::mt19937& Random() { return random_; }
  // A number from 0 to n - 1.
  unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }

  // The driver asked this process to stop (its input closed).
  bool StopAsked();
  void Count(const std::string& name, std::uint64_t by = 1) { counters_[name] += by; }
  void Set(const std::string& name, std::uint64_t value) { counters_[name] = value; }
  // Reports the counters when half a second has passed since the last report, or at once.
  void Tick(bool now = false);
  void Violation(const std::string& kind, const std::string& text);

  // Runs call(), and reports a violation when it took longer than the wait bound.
  template <class Call>
  auto Timed(const char* what, Call&& call) {
    const Clock::time_point start = Clock::now();
    struct Measure {
      SoakChild& child;
      const char* what;
      Clock::time_point start;
      ~Measure() { child.Waited(what, Clock::now() - start); }
    } measure{*this, what, start};
    return call();
  }

 private:
  void Waited(const char* what, Clock::duration took);

  std::map<std::string, std::string> orders_;
  int slot_ = -1;
  std::string folder_;
  int files_ = 0;
  SoakBoard* board_ = nullptr;
  std::mt19937 random_;
  std::chrono::milliseconds bound_{0};
  std::map<std::string, std::uint64_t> counters_;
  Clock::time_point lastTick_;
  bool stopped_ = false;
};

}  // namespace soak
