#pragma once
// VIxHandlerLock: holds the dictionary lock (Lock(1)) of a handler for the life of the object.
// The lock is re-entrant on one thread, so brackets nest: a walk inside another walk of the
// same thread takes it again and gives back only its own level.
//
// Thread-safety: the object belongs to the thread that made it (the lock is that thread's).
// For the thread-safety analysis it holds the handler, a capability, for its life.

#include "foundation/ThreadAnnotations.h"
#include "platform/dictionary/DDicoHandler.h"

class SCOPED_CAPABILITY VIxHandlerLock {
 public:
  explicit VIxHandlerLock(const DDicoHandler* handler) ACQUIRE(handler) : m_pHandler(handler) {
    m_pHandler->Lock(1);
  }
  ~VIxHandlerLock() RELEASE() { m_pHandler->UnLock(1); }
  VIxHandlerLock(const VIxHandlerLock&) = delete;
  VIxHandlerLock& operator=(const VIxHandlerLock&) = delete;

 private:
  const DDicoHandler* m_pHandler;
};
