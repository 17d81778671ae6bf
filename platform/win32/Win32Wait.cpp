/*
 * Looks the handle up as a waitable object and returns whatever that object's own Wait gives.
 */
#include "platform/win32/Win32Wait.h"

#include "platform/win32/Win32Errors.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept {
  WaitableObject* object = FindKernelObjectAs<WaitableObject>(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}
