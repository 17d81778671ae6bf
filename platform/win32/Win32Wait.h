#pragma once
// Waiting on kernel objects. Every object a handle can wait on derives from WaitableObject.
//
// Thread-safety: any thread may wait; closing a handle another thread waits on is the
// caller's error, as on Windows.

#include "platform/win32/Win32Handles.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

class WaitableObject : public KernelObject {
 public:
  // Waits up to milliseconds (INFINITE: no limit); returns one of the WAIT_ values and sets
  // the last error when it returns WAIT_FAILED.
  virtual DWORD Wait(DWORD milliseconds) noexcept = 0;
};

// WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is not a live waitable object.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept;
