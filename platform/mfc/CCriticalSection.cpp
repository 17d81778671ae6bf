#include "platform/mfc/CCriticalSection.h"

#include <chrono>
#include <thread>

BOOL CCriticalSection::Lock(DWORD timeout) {
  if (timeout == INFINITE) {
    mutex_.lock();
    return TRUE;
  }
  // A finite wait polls: callers use it only to probe, and the plain lock and try-lock are the
  // calls every thread checker follows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  while (!mutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return FALSE;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  mutex_.unlock();
  return TRUE;
}
