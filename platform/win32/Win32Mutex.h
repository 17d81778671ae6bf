#pragma once
// Named mutexes: CreateMutexA, ReleaseMutex, and WaitForSingleObject (Win32Wait.h).
//
// As on Windows, a mutex is owned by a thread, re-entrant for its owner (released as many
// times as it was acquired), and a wait returns WAIT_ABANDONED when the previous owner
// ended without releasing it; the waiter then owns it. A named mutex is one object for every
// module of the process that names it (see Win32NamedObject.h for the name space: names are
// per process, never shared with another process). It is a robust, process-shared POSIX
// mutex in the named object's memory, so it works through the separate mappings that
// separate modules make of it.
//
// A thread must release a mutex before it closes its last handle to it: the abandonment
// notice of a thread that ends while owning it relies on that handle's memory.
//
// Fork: a mutex handle inherited by a forked child refers to the parent's mutex; the child
// can only close it (a wait or a release fails with ERROR_INVALID_HANDLE), so it never
// changes its parent's memory. Names the child opens are its own.

#include "platform/win32/Win32Wait.h"

using LPSECURITY_ATTRIBUTES = void*;

inline constexpr DWORD ERROR_NOT_OWNER = 288;

// A handle to the mutex of that name, created when absent; then GetLastError() is
// ERROR_ALREADY_EXISTS when it existed, else ERROR_SUCCESS. With initialOwner the calling
// thread owns a mutex it created. Null on failure (last error set; ERROR_INVALID_PARAMETER
// for a null or empty name: only named mutexes are provided).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) noexcept;

// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex,
// ERROR_INVALID_HANDLE when the handle is not a live mutex.
BOOL ReleaseMutex(HANDLE mutex) noexcept;
