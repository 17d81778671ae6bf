#pragma once
// The identity of the calling process.

#include "platform/win32/Win32Types.h"

DWORD GetCurrentProcessId() noexcept;
