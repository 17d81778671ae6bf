#include "platform/mfc/CSingleLock.h"

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : object_(object) {
  if (initialLock) Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD timeout) {
  if (object_ == nullptr) return FALSE;
  if (!locked_) locked_ = object_->Lock(timeout) != FALSE;
  return locked_ ? TRUE : FALSE;
}

BOOL CSingleLock::Unlock() {
  if (locked_) {
    object_->Unlock();
    locked_ = false;
  }
  return TRUE;
}
