#pragma once
// A critical section: a lock owned by one thread at a time and re-entrant for the thread that
// owns it (each Lock needs its own Unlock). Unlock by a thread that does not own it is the
// caller's error, as on the original platform; debug builds assert it.
//
// Thread-safety: Lock and Unlock may be called from any thread.

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/mfc/CSyncObject.h"

class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() = default;

  // Waits until the calling thread owns the section; with a finite time-out, FALSE when that
  // time passed first.
  BOOL Lock(DWORD timeout = INFINITE) override;
  BOOL Unlock() override;

  // True when the calling thread owns the section (for assertions of callers' contracts).
  bool IsHeldByCurrentThread() const noexcept;

 private:
  void Owned();

  std::recursive_mutex mutex_;
  // The owner, written by the owner only; another thread reads it to learn it is not the owner.
  std::atomic<std::thread::id> owner_{};
  unsigned int depth_ = 0;  // the owner's nesting, read and written by the owner only
};
