#pragma once
// The failures of an atomic write-back (platform/win32/AtomicFileWrite.h) that the tests of
// its users replay, one at a time, through the system-call table: the disk fills during the
// write, the flush meets an I/O error, the rename is refused. Each entry names the call, a
// replacement that always fails it, and the errno it fails with. CountedFlushes counts the
// flushes a write-back makes.

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/win32/SystemCalls.h"
#include "tests/support/ScopedSystemCall.h"

struct WriteBackFailure {
  const char* call;
  SystemCallPointer failing;
  int error;
  const char* step;  // how the write-back's message names the failed step
};

namespace write_back_failures_detail {
inline ssize_t FullDisk(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}
inline int FlushError(int) {
  errno = EIO;
  return -1;
}
inline int RefusedRename(const char*, const char*) {
  errno = EDQUOT;
  return -1;
}
}  // namespace write_back_failures_detail

inline const WriteBackFailure kWriteBackFailures[] = {
    {"write", reinterpret_cast<SystemCallPointer>(&write_back_failures_detail::FullDisk), ENOSPC, "cannot write"},
    {"fsync", reinterpret_cast<SystemCallPointer>(&write_back_failures_detail::FlushError), EIO, "cannot write"},
    {"rename", reinterpret_cast<SystemCallPointer>(&write_back_failures_detail::RefusedRename), EDQUOT,
     "cannot rename"},
};

// Counts the flushes (fsync) of the whole process while it lives; each is made as usual.
class CountedFlushes {
 public:
  CountedFlushes() : call_("fsync", &Fsync) { Count() = 0; }
  int Made() const { return Count(); }

 private:
  static std::atomic<int>& Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static int Fsync(int descriptor) {
    ++Count();
    return ScopedSystemCall::Standard<int(int)>("fsync")(descriptor);
  }

  ScopedSystemCall call_;
};
