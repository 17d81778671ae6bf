#include "platform/mfc/CCriticalSection.h"

#include <chrono>

BOOL CCriticalSection::Lock(DWORD timeout) {
  if (timeout == INFINITE) {
    mutex_.lock();
    return TRUE;
  }
  return mutex_.try_lock_for(std::chrono::milliseconds(timeout)) ? TRUE : FALSE;
}

BOOL CCriticalSection::Unlock() {
  mutex_.unlock();
  return TRUE;
}
