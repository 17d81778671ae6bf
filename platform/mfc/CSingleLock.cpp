/*
 * Pairs a synchronisation object's Lock and Unlock through the flag locked_, so that the
 * destructor gives back only what was really obtained, and nothing after a time-out or an earlier
 * Unlock.
 */
#include "platform/mfc/CSingleLock.h"

#include <cassert>

// The bodies below go through CSyncObject's unannotated virtual calls; their declarations say
// what they do.
CSingleLock::CSingleLock(CSyncObject* object) NO_THREAD_SAFETY_ANALYSIS : object_(object) {}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) NO_THREAD_SAFETY_ANALYSIS : object_(object) {
  assert(initialLock && "write CSingleLock(object) to take the object later");
  if (initialLock) Lock();
}

CSingleLock::~CSingleLock() NO_THREAD_SAFETY_ANALYSIS { Unlock(); }

BOOL CSingleLock::Lock() NO_THREAD_SAFETY_ANALYSIS { return Lock(INFINITE); }

BOOL CSingleLock::Lock(DWORD timeout) NO_THREAD_SAFETY_ANALYSIS {
  if (object_ == nullptr) return FALSE;
  // A repeated Lock never reaches the object, so a single Unlock is enough even for a re-entrant
  // critical section.
  if (!locked_) locked_ = object_->Lock(timeout) != FALSE;
  return locked_ ? TRUE : FALSE;
}

BOOL CSingleLock::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  if (locked_) {
    object_->Unlock();
    locked_ = false;
  }
  return TRUE;
}
