#include "platform/mfc/CCriticalSection.h"

#include <chrono>
#include <thread>

// The bodies below work on the unannotated standard mutex; their declarations say what they do.
BOOL CCriticalSection::Lock() NO_THREAD_SAFETY_ANALYSIS {
  mutex_.lock();
  return TRUE;
}

BOOL CCriticalSection::Lock(DWORD timeout) NO_THREAD_SAFETY_ANALYSIS {
  if (timeout == INFINITE) return Lock();
  // A finite wait polls: callers use it only to probe, and the plain lock and try-lock are the
  // calls every thread checker follows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  while (!mutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return FALSE;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return TRUE;
}

BOOL CCriticalSection::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  mutex_.unlock();
  return TRUE;
}
