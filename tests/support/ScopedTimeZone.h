#pragma once
// Sets TZ for the life of the object and restores the previous value (or its absence) after,
// so a test that changes the process's zone leaves no trace in the tests that follow.
// Not thread-safe: the environment is process-wide; use it only where no other thread runs.

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

class ScopedTimeZone {
 public:
  // A null value removes TZ.
  explicit ScopedTimeZone(const char* value) {
    if (const char* current = std::getenv("TZ")) saved_ = current;
    Set(value);
  }
  ~ScopedTimeZone() { Set(saved_ ? saved_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  static void Set(const char* value) {
    if (value != nullptr) {
      ::setenv("TZ", value, 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  std::optional<std::string> saved_;
};
