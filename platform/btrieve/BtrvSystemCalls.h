#pragma once
// The engine's database I/O on the stand-ins' system-call table (platform/win32/SystemCalls.h).
//
// SQLite's unix VFS makes its calls through a table of its own. Install points each entry of
// it that the stand-ins' table also has at a function that calls through that table: open,
// close, read, write, pread64 and pwrite64 (the table's pread and pwrite), fcntl, fstat, stat,
// ftruncate, fchmod, unlink, mmap and munmap. So a test that replaces "pwrite" fails the
// engine's database writes too, and the engine's own calls on files (locks, renames, links,
// folder flushes) use the table directly. SQLite flushes its files with fdatasync outside its
// table, so a failing flush of a database cannot be injected this way; the folder flush of a
// new data file (SystemCalls "fsync") can.
//
// The unix VFS is the process's: once installed, every SQLite connection of the process, the
// engine's or not, makes these calls through the table, which makes the standard calls unless
// a test replaced one.
//
// Thread-safety: Install may be called from any thread; the first call installs, before any
// connection of the engine opens.

class BtrvSystemCalls {
 public:
  static void Install();
};
