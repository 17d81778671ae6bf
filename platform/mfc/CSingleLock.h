#pragma once
// Holds one synchronisation object for a scope: the object is given back when the lock goes
// out of scope, if it is still held. Lock on a lock that already holds its object does nothing
// and succeeds; Unlock of a lock that holds nothing does nothing.
//
// Thread-safety: a CSingleLock belongs to the thread that created it.

#include "platform/mfc/CSyncObject.h"

class CSingleLock {
 public:
  // Takes the object at once, without time-out, when `initialLock` is TRUE.
  explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  ~CSingleLock();

  BOOL Lock(DWORD timeout = INFINITE);
  BOOL Unlock();
  BOOL IsLocked() const { return locked_ ? TRUE : FALSE; }

 private:
  CSyncObject* object_;
  bool locked_ = false;
};
