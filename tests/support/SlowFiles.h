#pragma once
// Reads and writes of files made slower by a pause each, in the whole process, while the
// object lives: the engine's key builds then last long enough for a test to act in each of
// their phases. Every pread and pwrite of the stand-ins' system-call table pauses (SQLite's
// included), so the process's other file work slows down too.
//
// Thread-safety: make and destroy it while no other thread of the process reads or writes a
// file, or accept that a call in flight runs either function (ScopedSystemCall).

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/ScopedSystemCall.h"

class SlowFiles {
 public:
  SlowFiles(std::chrono::microseconds readPause, std::chrono::microseconds writePause)
      : read_("pread", &SlowPread), write_("pwrite", &SlowPwrite) {
    ReadPause() = readPause.count();
    WritePause() = writePause.count();
  }

 private:
  static std::atomic<long>& ReadPause() {
    static std::atomic<long> pause{0};
    return pause;
  }
  static std::atomic<long>& WritePause() {
    static std::atomic<long> pause{0};
    return pause;
  }
  static ssize_t SlowPread(int descriptor, void* buffer, size_t size, off_t offset) {
    std::this_thread::sleep_for(std::chrono::microseconds(ReadPause().load()));
    return ScopedSystemCall::Standard<ssize_t(int, void*, size_t, off_t)>("pread")(descriptor, buffer, size, offset);
  }
  static ssize_t SlowPwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
    std::this_thread::sleep_for(std::chrono::microseconds(WritePause().load()));
    return ScopedSystemCall::Standard<ssize_t(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, size,
                                                                                          offset);
  }

  ScopedSystemCall read_;
  ScopedSystemCall write_;
};
