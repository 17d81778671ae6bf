/*
 * Finds the module that contains an address by asking dladdr, and returns the module's load base
 * as its handle.
 */
#include "platform/win32/Win32Modules.h"

#include <dlfcn.h>

#include "platform/win32/Win32Errors.h"

BOOL GetModuleHandleExA(DWORD flags, LPCSTR addressOrName, HMODULE* module) {
  if (module == nullptr ||
      (flags & ~(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  // Without this flag the argument would be a name, so it must not reach dladdr, which takes an
  // address.
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  Dl_info info;
  if (addressOrName == nullptr || dladdr(addressOrName, &info) == 0 || info.dli_fbase == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = info.dli_fbase;
  return TRUE;
}
