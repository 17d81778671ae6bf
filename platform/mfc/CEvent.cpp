#include "platform/mfc/CEvent.h"

#include <chrono>

CEvent::CEvent(BOOL initiallySignalled, BOOL manualReset)
    : manualReset_(manualReset != FALSE), signal_(initiallySignalled != FALSE) {}

BOOL CEvent::SetEvent() {
  // Notified under the mutex: once it is released, this call reads nothing of the event, which
  // a waiter may then destroy.
  std::lock_guard<std::mutex> guard(mutex_);
  signal_ = true;
  if (manualReset_) {
    signalled_.notify_all();
  } else {
    signalled_.notify_one();
  }
  return TRUE;
}

BOOL CEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(mutex_);
  signal_ = false;
  return TRUE;
}

// Called with mutex_ held: true when the signal is there; an auto-reset event consumes it.
bool CEvent::TakeSignal() {
  if (!signal_) return false;
  if (!manualReset_) signal_ = false;
  return true;
}

BOOL CEvent::Lock(DWORD timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (timeout == INFINITE) {
    signalled_.wait(guard, [this] { return signal_; });
    return TakeSignal() ? TRUE : FALSE;
  }
  bool seen = signalled_.wait_for(guard, std::chrono::milliseconds(timeout), [this] { return signal_; });
  return seen && TakeSignal() ? TRUE : FALSE;
}
