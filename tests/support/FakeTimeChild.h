#pragma once
// A child process (ChildProcess.h) whose wall clock is moved by libfaketime, preloaded into it
// alone: its monotonic clock and the times of files stay true (faking file times also makes
// libfaketime's own stat wrappers crash a process that stats a file while it exits).
// libfaketime is installed by scripts/ensure-deps.sh.
// ThreadSanitizer refuses a library preloaded ahead of its runtime, so tests using this skip
// under it (kFakeTimeUsable). Not thread-safe: the preload goes through the environment,
// which is set around the start and restored at once.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

inline constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kFakeTimeUsable = false;
#else
inline constexpr bool kFakeTimeUsable = true;
#endif

inline bool FakeTimeInstalled() { return access(kFakeTimeLibrary, R_OK) == 0; }

// Starts `role` with its wall clock moved by `offset`, in libfaketime's form ("-1d", "+1h").
inline bool StartWithFakeTime(ChildProcess& child, const char* offset, const std::string& role,
                              const std::vector<std::string>& args = {}) {
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const std::string savedSanitizerOptions = sanitizerOptions == nullptr ? "" : sanitizerOptions;
  setenv("ASAN_OPTIONS", (savedSanitizerOptions + ":verify_asan_link_order=0").c_str(), 1);
  setenv("LD_PRELOAD", kFakeTimeLibrary, 1);
  setenv("FAKETIME", offset, 1);
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
  setenv("NO_FAKE_STAT", "1", 1);
  const bool started = child.Start(role, args);
  unsetenv("LD_PRELOAD");
  unsetenv("FAKETIME");
  unsetenv("FAKETIME_DONT_FAKE_MONOTONIC");
  unsetenv("NO_FAKE_STAT");
  if (sanitizerOptions == nullptr) {
    unsetenv("ASAN_OPTIONS");
  } else {
    setenv("ASAN_OPTIONS", savedSanitizerOptions.c_str(), 1);
  }
  return started;
}
