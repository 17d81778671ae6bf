#pragma once
// Named shared memory: CreateFileMappingA backed by the paging file, MapViewOfFile,
// UnmapViewOfFile.
//
// A mapping of a name is one block of memory for every module of the process that names it
// (see Win32NamedObject.h: names are per process and never reach another process; a process
// that reuses the id of a dead one starts empty). New memory is zero-filled. The memory
// lives while a handle to the mapping is open; views stay valid until unmapped, even after
// the handle is closed. A view may be unmapped by any module of the process.
//
// Fork: a child inherits its parent's views, and their pages stay shared with the parent:
// the child must not write to them. Names the child opens after fork are its own, fresh.
//
// Thread-safety: every call may be made from any thread.

#include "platform/win32/Win32Mutex.h"
#include "platform/win32/Win32Memory.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Only the paging file (file INVALID_HANDLE_VALUE), a name and a size above 0 are accepted
// (else ERROR_INVALID_PARAMETER / ERROR_INVALID_HANDLE). GetLastError() is then
// ERROR_ALREADY_EXISTS when the mapping existed (its size is the one it was created with),
// else ERROR_SUCCESS. Null on failure, with the last error set.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) noexcept;

// A view of the whole mapping from offset 0 (bytes 0, or at most the mapping's size); null
// with ERROR_INVALID_PARAMETER for other offsets or sizes, ERROR_INVALID_HANDLE for a handle
// that is not a live mapping.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) noexcept;

// FALSE with ERROR_INVALID_PARAMETER for an address that is not a view.
BOOL UnmapViewOfFile(LPCVOID view) noexcept;
