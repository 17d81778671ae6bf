#pragma once
// Files with the sharing rules of the platform, between handles of one process, between
// processes and between machines that share a folder on a file system with POSIX locks.
//
// What is guaranteed
// - A handle with write access excludes, and is excluded by, every handle that does not share
//   writing (FILE_SHARE_WRITE absent); a handle that does not share writing excludes every
//   writer. This is the whole locking mechanism of the system's lock files: GENERIC_WRITE with
//   FILE_SHARE_READ gets in only while nobody else writes the file, and a refused open (error
//   ERROR_SHARING_VIOLATION) never touches its content.
// - Readers that share writing (FILE_SHARE_READ | FILE_SHARE_WRITE) never lock and are never
//   refused: they read a file while its holder keeps it open.
// - CREATE_ALWAYS and TRUNCATE_EXISTING truncate only after the open got its sharing, and only a
//   file that has content (truncating an empty file costs a writeback on some file systems).
//   CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with ERROR_ALREADY_EXISTS.
// - DeleteFileA refuses (ERROR_SHARING_VIOLATION) a file that a handle without FILE_SHARE_WRITE
//   holds or that a handle writes; otherwise it unlinks the file while holding it, so a release
//   never deletes the file of a newer holder.
// - Only regular files are opened: a folder, a FIFO, a socket or a device is refused with
//   ERROR_ACCESS_DENIED, by CreateFileA and DeleteFileA alike, and at once: no open ever
//   waits on such a file (RegularFile.h). A symbolic link as the path's last component is
//   never followed and is refused the same way, whatever it points at (or whether it points
//   at anything): a lock, stamp or descriptor file that another user of a shared folder
//   turned into a link never leads to the file it names.
// - The locks of a process that ends, however it ends, go with it.
// - Files are created with mode 0666 less the umask, so another user of a shared folder can
//   take over a leftover file. Descriptors are close-on-exec.
// - Paths accept "\" and "/" (Win32Paths.h). Errors are Windows errors (Win32Errors.h).
//
// How: open file description locks (never classic fcntl locks, which do not exclude another
// handle of the same process and which any close of the file drops; never flock, which
// network file systems emulate) on bytes far beyond the data, so that mandatory locking never
// blocks a reader of the data. Every handle that writes or denies writing holds the lock
// byte (kLockByte, 0x40000000, LockByte.h): exclusively when it writes and denies writing
// (the lock file's writer and DeleteFileA: one lock call), shared otherwise. A writer that
// shares writing and a reader that denies it, which that byte does not set apart, each hold a
// flag byte of their own (the two bytes after it) before they look for the other's, so of two
// such openers one sees the other. A lock is taken on the inode the open found; when the path
// names another inode by then (the file was deleted or replaced meanwhile), the open starts
// again, kLockByteAttempts times at most. A lock call that fails is a failed open, never a
// granted one. Every system call goes through the table of SystemCalls.h.
//
// What is not guaranteed
// - A share mode without FILE_SHARE_READ does not keep readers out (readers take no lock), and
//   FILE_SHARE_DELETE is not needed to delete a file that readers keep open.
// - A process that forks without exec shares its locks with the child until both close them.
// - There is no overlapped input and output
//   (a non-null OVERLAPPED is ERROR_INVALID_PARAMETER), no security attributes (ignored), no
//   template file (ERROR_INVALID_PARAMETER).
//
// Thread-safety: every call may run on any thread; one handle is used by one thread at a time
// (the file position is per handle).

#include "platform/win32/Win32Types.h"

using LPSECURITY_ATTRIBUTES = void*;
using LPOVERLAPPED = void*;
using PLONG = LONG*;

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

inline constexpr DWORD MAX_PATH = 260;

// Opens or creates a file. `access`: GENERIC_READ, GENERIC_WRITE or both (truncating
// dispositions need GENERIC_WRITE). `attributes`: FILE_ATTRIBUTE_* and FILE_FLAG_* above;
// FILE_ATTRIBUTE_READONLY creates the file without write permission, FILE_FLAG_WRITE_THROUGH
// makes every write durable before it returns, the scan hints advise the system, the other
// attributes are accepted and have no effect. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);

// Reads up to `size` bytes at the file position; TRUE with *read 0 at the end of the file.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
// Writes all `size` bytes at the file position (FALSE with *written short when the disk fills).
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
// Moves the file position; `distanceHigh`, when given, carries the upper 32 bits in and out.
// INVALID_SET_FILE_POINTER with a last error other than 0 on failure (ERROR_NEGATIVE_SEEK).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
// Cuts or extends the file at the file position.
BOOL SetEndOfFile(HANDLE file);
// The size's lower 32 bits (upper ones in *sizeHigh when given); INVALID_FILE_SIZE with a last
// error other than 0 on failure.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Makes what was written durable.
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileA(LPCSTR path);
