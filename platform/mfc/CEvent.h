#pragma once
// An event: signalled or not. A manual-reset event stays signalled until ResetEvent and lets
// every waiter through; an auto-reset event lets one waiter through and turns unsignalled as it
// does. A signal that nobody waits for is never lost: it stays set until a wait takes it (for
// an auto-reset event, the next wait). Lock is the wait; Unlock does nothing.
//
// Lifetime: the event may be destroyed as soon as a Lock that saw the signal returns, while
// the thread that called SetEvent may still be inside it: SetEvent touches the event only
// while it holds the event's mutex, which the waiter must take before it returns. This is
// what a worker's owner does when it waits for the worker's "ended" event and then deletes the
// worker. Everything SetEvent's caller wrote before the call is visible to the waiter.
//
// Thread-safety: every operation may be called from any thread.

#include <condition_variable>
#include <mutex>

#include "platform/mfc/CSyncObject.h"

class CEvent : public CSyncObject {
 public:
  explicit CEvent(BOOL initiallySignalled = FALSE, BOOL manualReset = FALSE);

  BOOL SetEvent();
  BOOL ResetEvent();

  // Waits until the event is signalled, at most `timeout` milliseconds; FALSE on time-out.
  BOOL Lock(DWORD timeout = INFINITE) override;
  BOOL Unlock() override { return TRUE; }

 private:
  bool TakeSignal();

  std::mutex mutex_;
  std::condition_variable signalled_;
  const bool manualReset_;
  bool signal_;
};
