#pragma once
// The demonstration's other process: vix started afresh (posix_spawn of its own executable,
// never only a fork, whose child would share this process's locks) as
//   vix demo --hold-lock <data file>
// which takes the data file's index lock with a VIxLock of its own, says "held" (or "refused")
// on its standard output and keeps the lock until its standard input closes.
//
// Thread-safety: one thread per object.

#include <sys/types.h>

#include <string>

class LockHolder {
 public:
  static constexpr const char* kSwitch = "--hold-lock";

  // The child's side, whole: its exit code (0 once it held the lock and let it go).
  static int Run(const char* dataFile);

  LockHolder() = default;
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // Release.
  ~LockHolder();

  // Starts the child on `dataFile`; true once it holds the lock.
  bool Start(const std::string& dataFile);
  pid_t Pid() const { return pid_; }
  // Closes the child's input, which makes it let go, and waits for it to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};
