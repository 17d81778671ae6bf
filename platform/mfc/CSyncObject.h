#pragma once
// Base of the synchronisation objects that a CSingleLock can hold.
//
// Lock waits at most `timeout` milliseconds (INFINITE: no time-out) and returns TRUE when the
// object was obtained; Unlock gives it back. What "obtained" means is the derived class's: a
// critical section is owned by the calling thread, an event's signal is seen (and, for an
// auto-reset event, taken).
//
// Thread-safety: every derived object may be used from any number of threads at once. For the
// thread-safety analysis each object is a capability, so that a CSingleLock can name what it
// holds; only CCriticalSection says how its own calls take and give it back.

#include "foundation/ThreadAnnotations.h"
#include "platform/win32/Win32Types.h"
#include "platform/win32/Win32Wait.h"

class CAPABILITY("synchronisation object") CSyncObject {
 public:
  CSyncObject() = default;
  CSyncObject(const CSyncObject&) = delete;
  CSyncObject& operator=(const CSyncObject&) = delete;
  virtual ~CSyncObject() = default;

  virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
  virtual BOOL Unlock() = 0;
};
