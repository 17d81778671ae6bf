#pragma once
// BtrvSyncingVfs: the VFS of the engine's connections, SQLite's "unix" VFS with every method
// passed on but one. While the "fdatasync" entry of the stand-ins' system-call table
// (platform/win32/SystemCalls.h) is replaced, as a test replaces it, a file's flush (xSync)
// first flushes the file's descriptor through the table and returns SQLITE_IOERR_FSYNC when
// that fails; then, and always, it runs unix's own flush (the standard fdatasync, and the flush
// of the folder of a new journal). The unix VFS flushes outside its own table of system calls,
// so without this step a test could not make a database's flush fail. With the standard entry
// the table's call would repeat unix's, and a flush with nothing dirty still flushes the
// device's cache on some file systems (ext4): it is left out, and a flush costs what it costs
// under unix.
//
// A file learns its descriptor from the open that the unix VFS makes through the table: the
// engine's open adapter (BtrvSystemCalls) reports every descriptor it returns (NoteOpened),
// and a file takes the last one its thread saw while unix opened it. A file that unix opened
// without an open (on a descriptor it kept from an earlier close of the same file) has none,
// and its flush is unix's alone.
//
// Thread-safety: BtrvSystemCalls::Install calls Register once, before any connection of the
// engine opens. The VFS's methods run on any thread, as unix's do; NoteOpened keeps the
// descriptor per thread.

struct sqlite3_vfs;

class BtrvSyncingVfs {
 public:
  static constexpr const char* kName = "btrv-syncing";

  // Registers the VFS as kName (not as the default) on top of `unix`, which must be at least
  // version 3; false if it is not or the registration fails. Called once.
  static bool Register(sqlite3_vfs* unix);

  // The open adapter's report: this thread's last open through the table returned `descriptor`.
  static void NoteOpened(int descriptor) noexcept;
};
