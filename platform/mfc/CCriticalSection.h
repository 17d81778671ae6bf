#pragma once
// A critical section: a lock owned by one thread at a time and re-entrant for the thread that
// owns it (each Lock needs its own Unlock). Unlock by a thread that does not own it is the
// caller's error, as on the original platform; it is not detected.
//
// Thread-safety: Lock and Unlock may be called from any thread.

#include <mutex>

#include "platform/mfc/CSyncObject.h"

class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() = default;

  // Waits until the calling thread owns the section; with a finite time-out, FALSE when that
  // time passed first.
  BOOL Lock(DWORD timeout = INFINITE) override;
  BOOL Unlock() override;

 private:
  std::recursive_mutex mutex_;
};
