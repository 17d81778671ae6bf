#pragma once
// Page allocation: VirtualAlloc and VirtualFree over mmap.
//
// Only what the system asks for is supported: a new region of committed read-write pages
// (address null, MEM_COMMIT and/or MEM_RESERVE, PAGE_READWRITE), released whole with
// MEM_RELEASE and size 0. Anything else fails with ERROR_INVALID_PARAMETER, never a crash.
//
// The size of each region is kept in one page just below the address handed out, together
// with a mark, so any module of the process (each with its own copy of this code) can release
// a region another module allocated, and an address that no VirtualAlloc returned is refused
// without being touched unless its page below is mapped.
//
// Thread-safety: both calls may be made from any thread.

#include <cstddef>

#include "platform/win32/Win32Types.h"

using SIZE_T = std::size_t;

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_DECOMMIT = 0x4000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READWRITE = 0x04;

// Zero-filled, page-aligned memory of at least size bytes, or null with ERROR_NOT_ENOUGH_MEMORY
// (the system refused) or ERROR_INVALID_PARAMETER.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) noexcept;

// Releases a whole region (MEM_RELEASE, size 0). FALSE with ERROR_INVALID_PARAMETER for
// anything else or an address no VirtualAlloc returned.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) noexcept;
