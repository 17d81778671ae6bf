/*
 * Asks getpid on each call, so a forked child gets its own id.
 */
#include "platform/win32/Win32Process.h"

#include <unistd.h>

DWORD GetCurrentProcessId() noexcept { return static_cast<DWORD>(getpid()); }
