#pragma once
// Module handles. A module is an executable or shared object loaded in the process; its handle
// is the address at which the system mapped it, so it is the same whichever copy of this
// library asks, and distinct for each loaded module.
//
// GetModuleHandleExA supports the lookup by address only (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS):
// the module that contains `addressOrName`, taken as an address. Reference counts are not
// kept (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is implied). Lookups by name fail with
// ERROR_CALL_NOT_IMPLEMENTED; an address outside every module fails with ERROR_MOD_NOT_FOUND;
// a null output with ERROR_INVALID_PARAMETER.
//
// Thread-safety: callable from any thread.

#include "platform/win32/Win32Types.h"

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

BOOL GetModuleHandleExA(DWORD flags, LPCSTR addressOrName, HMODULE* module);
