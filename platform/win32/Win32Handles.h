#pragma once
// Kernel objects behind HANDLE values. Every object that a stand-in hands out as a HANDLE
// (files, mutexes, file mappings, events) derives from KernelObject and is registered while
// open, so CloseHandle can tell a live handle from garbage and never crashes on bad input.
//
// Thread-safety: registration, lookup and CloseHandle are serialised by one internal lock.
// Using an object after another thread closed its handle is the caller's error, as on Windows.

#include "platform/win32/Win32Types.h"

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;
};

// Registers a new object and returns its handle; the registry owns the object from then on.
HANDLE RegisterKernelObject(KernelObject* object);

// The object of a live handle when it is of type T, else null (unknown, closed, other type).
KernelObject* FindKernelObject(HANDLE handle) noexcept;
template <class T>
T* FindKernelObjectAs(HANDLE handle) noexcept {
  return dynamic_cast<T*>(FindKernelObject(handle));
}

// Unregisters and destroys the object. FALSE with ERROR_INVALID_HANDLE for a handle that is
// not live.
BOOL CloseHandle(HANDLE handle) noexcept;
