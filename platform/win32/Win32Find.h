#pragma once
// Looking a file up by name. FindFirstFileA describes the file or folder that a path names;
// wildcards ("*", "?") are not supported (ERROR_INVALID_NAME), so a search finds one entry at
// most and FindNextFileA always ends it (ERROR_NO_MORE_FILES). Attributes: DIRECTORY for a
// folder, READONLY when nobody may write it, HIDDEN for a name that starts with ".", NORMAL
// for a file with none of these. Times are the modification time (creation and access times
// are not kept apart).
//
// Thread-safety: callable from any thread; one search handle is used by one thread at a time.

#include "platform/win32/Win32Files.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// A search handle, or INVALID_HANDLE_VALUE (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...).
HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE search);

// There are no short names here: the long path is the short path. The file must exist. The
// path is copied as given (in place when both buffers are one). Returns its length, or, when
// `size` is too small, the size needed with the terminating zero; 0 on failure.
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);

// The absolute form of `path`, as the operating system finds it from the current folder: a
// path that starts with "/" or "\" is already absolute and is given as it is; any other is
// joined to the current folder, with one "/" between them (a drive prefix such as "D:" is a
// plain name here, as PosixPath says). "." and ".." are kept; the file need not exist.
// Returns the length, or, when `size` is too small, the size needed with the terminating zero;
// 0 on failure (the current folder cannot be read). `filePart`, when not null, points in
// `buffer` at the last component, or is null when the path ends with a separator.
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
