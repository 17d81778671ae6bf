#pragma once
// SystemCalls: the one table of the operating-system calls that the platform stand-ins make,
// each called through a pointer that a test can replace, so that any call can be made to fail
// (a full disk, an I/O error, a refused lock) or the wall clock can be moved, inside one
// process. The stand-ins (platform/win32, platform/mfc, platform/utils, platform/dictionary)
// call these entries and never the system calls themselves.
//
// Entries, by name (the names of the POSIX calls, as SQLite's unix VFS names them), each with
// the signature of its POSIX call:
//
//   "open"          int open(const char* path, int flags, ...)      mode_t mode with O_CREAT
//   "close"         int close(int descriptor)
//   "read"          ssize_t read(int descriptor, void* buffer, size_t size)
//   "write"         ssize_t write(int descriptor, const void* buffer, size_t size)
//   "pread"         ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset)
//   "pwrite"        ssize_t pwrite(int descriptor, const void* buffer, size_t size, off_t offset)
//   "lseek"         off_t lseek(int descriptor, off_t offset, int whence)
//   "fcntl"         int fcntl(int descriptor, int command, ...)     struct flock* or int
//   "flock"         int flock(int descriptor, int operation)
//   "fstat"         int fstat(int descriptor, struct stat* status)
//   "stat"          int stat(const char* path, struct stat* status)
//   "lstat"         int lstat(const char* path, struct stat* status)
//   "ftruncate"     int ftruncate(int descriptor, off_t length)
//   "fsync"         int fsync(int descriptor)
//   "fdatasync"     int fdatasync(int descriptor)
//   "fchmod"        int fchmod(int descriptor, mode_t mode)
//   "rename"        int rename(const char* from, const char* to)
//   "unlink"        int unlink(const char* path)
//   "link"          int link(const char* existing, const char* added)
//   "statfs"        int statfs(const char* path, struct statfs* status)
//   "mmap"          void* mmap(void* address, size_t size, int protection, int flags,
//                              int descriptor, off_t offset)
//   "munmap"        int munmap(void* address, size_t size)
//   "msync"         int msync(void* address, size_t size, int flags)
//   "posix_fadvise" int posix_fadvise(int descriptor, off_t offset, off_t size, int advice)
//   "clock_gettime" int clock_gettime(clockid_t clock, struct timespec* time)
//   "nanosleep"     int nanosleep(const struct timespec* wanted, struct timespec* left)
//
// Not in the table, and called directly: process and identity queries (getpid, gettid,
// gethostname, the password database, sysconf), threads and their waits on one another,
// modules (dl*), folder listings (opendir, readdir), realpath and getcwd.
//
// Replacing an entry. Set(name, call) replaces the entry for the whole process: every module
// links its own copy of this library, and all of them meet in one table, kept in the process's
// anchor (Win32ProcessAnchor.h). A replacement must have the entry's signature, must stay
// loaded while it is installed, and may call the standard function (Default(name)). Set with
// null puts the standard call back; ResetAll puts back every one. Get gives the call in use,
// Default the standard one; Next walks the names (as xNextSystemCall does: null gives the
// first, the last gives null). The calls made while the anchor itself is being opened are
// always the standard ones (the table lives in the anchor).
//
// The wall clock: every reading of the current time (GetSystemTime, GetLocalTime,
// GetTimeZoneInformation) is clock_gettime(CLOCK_REALTIME) through this table, so a test moves
// the whole process's clock by replacing "clock_gettime" (tests/support/ScopedClockShift.h).
// Timed waits read CLOCK_MONOTONIC and are not moved by such a shift.
//
// Pauses: every pause the stand-ins make for a time (Sleep, and through it the system's
// retries) is nanosleep through this table, so a test sees each pause asked for and can let
// it pass at once (tests/support/RecordedPauses.h) instead of waiting for the clock.
//
// Thread-safety: every call may run on any thread. Set, ResetAll and the calls may race: a
// call made while its entry is being replaced runs either the old or the new function.

#include <sys/types.h>
#include <time.h>

#include <cstddef>

struct flock;
struct stat;
struct statfs;

// A call as the table stores it, whatever its signature (as sqlite3_syscall_ptr).
using SystemCallPointer = void (*)();

class SystemCalls {
 public:
  SystemCalls() = delete;

  // ---- The table, by name ----
  // False for an unknown name (nothing changes).
  static bool Set(const char* name, SystemCallPointer call) noexcept;
  // Null for an unknown name.
  static SystemCallPointer Get(const char* name) noexcept;
  static SystemCallPointer Default(const char* name) noexcept;
  static const char* Next(const char* name) noexcept;
  static void ResetAll() noexcept;

  // ---- The calls; each behaves as its POSIX call, errno included ----
  static int Open(const char* path, int flags, mode_t mode = 0) noexcept;
  static int Close(int descriptor) noexcept;
  static ssize_t Read(int descriptor, void* buffer, std::size_t size) noexcept;
  static ssize_t Write(int descriptor, const void* buffer, std::size_t size) noexcept;
  static ssize_t Pread(int descriptor, void* buffer, std::size_t size, off_t offset) noexcept;
  static ssize_t Pwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) noexcept;
  static off_t Lseek(int descriptor, off_t offset, int whence) noexcept;
  static int Fcntl(int descriptor, int command, struct flock* lock) noexcept;
  static int Fcntl(int descriptor, int command, int argument) noexcept;
  static int Flock(int descriptor, int operation) noexcept;
  static int Fstat(int descriptor, struct stat* status) noexcept;
  static int Stat(const char* path, struct stat* status) noexcept;
  static int Lstat(const char* path, struct stat* status) noexcept;
  static int Ftruncate(int descriptor, off_t length) noexcept;
  static int Fsync(int descriptor) noexcept;
  static int Fdatasync(int descriptor) noexcept;
  static int Fchmod(int descriptor, mode_t mode) noexcept;
  static int Rename(const char* from, const char* to) noexcept;
  static int Unlink(const char* path) noexcept;
  static int Link(const char* existing, const char* added) noexcept;
  static int Statfs(const char* path, struct statfs* status) noexcept;
  static void* Mmap(void* address, std::size_t size, int protection, int flags, int descriptor,
                    off_t offset) noexcept;
  static int Munmap(void* address, std::size_t size) noexcept;
  static int Msync(void* address, std::size_t size, int flags) noexcept;
  static int PosixFadvise(int descriptor, off_t offset, off_t size, int advice) noexcept;
  static int ClockGettime(clockid_t clock, struct timespec* time) noexcept;
  static int Nanosleep(const struct timespec* wanted, struct timespec* left) noexcept;
};
