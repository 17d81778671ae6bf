#include "platform/mfc/CCriticalSection.h"

#include <cassert>
#include <chrono>

// The bodies below work on the unannotated standard mutex; their declarations say what they do.
BOOL CCriticalSection::Lock() NO_THREAD_SAFETY_ANALYSIS {
  mutex_.lock();
  Owned();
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
  Owned();
  return TRUE;
}

BOOL CCriticalSection::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  assert(IsHeldByCurrentThread() && "only the owner unlocks a critical section");
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
  return TRUE;
}

bool CCriticalSection::IsHeldByCurrentThread() const noexcept {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void CCriticalSection::Owned() {
  if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}
