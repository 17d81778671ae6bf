#pragma once
// The thread's last error, as the Windows calls leave it, and the error values the system's
// callers look at. Each module that links this library has its own copy, so a caller reads the
// error of a call it made through the same module.
//
// Thread-safety: the last error is per thread.

#include "platform/win32/Win32Types.h"

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

DWORD GetLastError() noexcept;
void SetLastError(DWORD error) noexcept;

// The one translation of a POSIX errno to the Windows error a caller of the same call would
// see on Windows (ENOENT: ERROR_FILE_NOT_FOUND, ENOTDIR: ERROR_PATH_NOT_FOUND, EACCES and
// EPERM: ERROR_ACCESS_DENIED, ENOSPC: ERROR_DISK_FULL, ...); an errno without a closer match
// gives ERROR_WRITE_FAULT. SetLastErrorFromErrno stores
// that translation as the thread's last error.
// With `posixPath`, the path the failed call named: ENOENT then tells ERROR_PATH_NOT_FOUND (its
// folder is missing) from ERROR_FILE_NOT_FOUND (only the file is), as Windows does.
DWORD Win32ErrorFromErrno(int error, const char* posixPath = nullptr) noexcept;
void SetLastErrorFromErrno(int error, const char* posixPath = nullptr) noexcept;
