#pragma once
// Internal to the library: the handle of this library's own module, recorded when the library
// is loaded. Every lookup of the library's texts names this module, so the texts always come
// from the library's own string table, never from the host application's.
//
// Thread-safety: written once by the load hook before any other code of the library runs;
// read from any thread.

#include "platform/win32/Win32Types.h"

HMODULE VIxModuleHandle() noexcept;
void VIxSetModuleHandle(HMODULE module) noexcept;
