#pragma once
// Waits on the platform's synchronisation objects.

#include "platform/win32/Win32Types.h"

// A wait without time-out.
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
