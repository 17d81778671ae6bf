#include "platform/mfc/CCriticalSection.h"

#include <cassert>
#include <chrono>

BOOL CCriticalSection::Lock(DWORD timeout) {
  if (timeout == INFINITE) {
    mutex_.lock();
    Owned();
    return TRUE;
  }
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

BOOL CCriticalSection::Unlock() {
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
