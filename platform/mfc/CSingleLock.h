#pragma once
// Holds one synchronisation object for a scope: the object is given back when the lock goes
// out of scope, if it is still held. Lock on a lock that already holds its object does nothing
// and succeeds; Unlock of a lock that holds nothing does nothing.
//
// For the thread-safety analysis a CSingleLock is a scoped capability: CSingleLock(&object)
// names the object to take later, with Lock; CSingleLock(&object, TRUE) takes it at once. The
// analysis reads the two-argument form as taking the object whatever the flag, so write the
// one-argument form to take it later (debug builds check that the flag is TRUE).
//
// Thread-safety: a CSingleLock belongs to the thread that created it.

#include "foundation/ThreadAnnotations.h"
#include "platform/mfc/CSyncObject.h"

class SCOPED_CAPABILITY CSingleLock {
 public:
  // Takes nothing yet.
  explicit CSingleLock(CSyncObject* object) EXCLUDES(object);
  // Takes the object at once, without time-out; `initialLock` must be TRUE.
  CSingleLock(CSyncObject* object, BOOL initialLock) ACQUIRE(object);
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  ~CSingleLock() RELEASE();

  // Takes the object without time-out.
  BOOL Lock() ACQUIRE();
  // Takes the object, waiting at most `timeout` milliseconds (INFINITE: no limit); FALSE when
  // that time passed first.
  BOOL Lock(DWORD timeout) TRY_ACQUIRE(true);
  BOOL Unlock() RELEASE();
  BOOL IsLocked() const { return locked_ ? TRUE : FALSE; }

 private:
  CSyncObject* object_;
  bool locked_ = false;
};
