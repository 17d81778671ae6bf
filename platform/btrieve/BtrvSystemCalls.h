#pragma once
// The engine's database I/O on the stand-ins' system-call table (platform/win32/SystemCalls.h).
//
// SQLite's unix VFS makes its calls through a table of its own. Install points each entry of
// it that the stand-ins' table also has at a function that calls through that table: open,
// close, read, write, pread64 and pwrite64 (the table's pread and pwrite), fcntl, fstat, stat,
// ftruncate, fchmod, unlink, mmap and munmap. So a test that replaces "pwrite" fails the
// engine's database writes too, and the engine's own calls on files (locks, renames, links,
// folder flushes) use the table directly. SQLite flushes its files with fdatasync outside its
// table: the engine's connections therefore open through BtrvSyncingVfs, whose flush
// of a file first makes the table's "fdatasync", so a test that replaces it fails the flushes
// of the engine's databases and journals.
//
// The unix VFS is the process's: once installed, every SQLite connection of the process, the
// engine's or not, makes these calls through the table, which makes the standard calls unless
// a test replaced one.
//
// Thread-safety: Install may be called from any thread; the first call installs, before any
// connection of the engine opens.

class BtrvSystemCalls {
 public:
  // Also registers BtrvSyncingVfs, which every connection of the engine opens with. False
  // when SQLite's unix VFS is missing or older than version 3 (no xSetSystemCall): nothing is
  // installed then, and the engine opens no file.
  static bool Install();
};
