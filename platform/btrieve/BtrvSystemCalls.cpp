/*
 * Puts functions of the engine in the entries of SQLite's unix VFS table, each passing its
 * arguments to the SystemCalls function of the same purpose. They look the call up each time they
 * run, so a replacement made after Install still takes effect. Open also hands its descriptor to
 * BtrvSyncingVfs, which Install registers last, on top of the VFS it has just redirected.
 */
#include "platform/btrieve/BtrvSystemCalls.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <cstdarg>
#include <mutex>

#include "platform/btrieve/BtrvSyncingVfs.h"
#include "platform/win32/SystemCalls.h"

namespace {

// Reports the descriptor to the engine's VFS, whose file takes it when unix's open returns.
int Open(const char* path, int flags, int mode) {
  const int descriptor = SystemCalls::Open(path, flags, static_cast<mode_t>(mode));
  // A failed open is reported too, as its negative result.
  BtrvSyncingVfs::NoteOpened(descriptor);
  return descriptor;
}
int Close(int descriptor) { return SystemCalls::Close(descriptor); }
ssize_t Read(int descriptor, void* buffer, size_t size) { return SystemCalls::Read(descriptor, buffer, size); }
ssize_t Write(int descriptor, const void* buffer, size_t size) {
  return SystemCalls::Write(descriptor, buffer, size);
}
ssize_t Pread(int descriptor, void* buffer, size_t size, off_t offset) {
  return SystemCalls::Pread(descriptor, buffer, size, offset);
}
ssize_t Pwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  return SystemCalls::Pwrite(descriptor, buffer, size, offset);
}
int Fstat(int descriptor, struct stat* status) { return SystemCalls::Fstat(descriptor, status); }
int Stat(const char* path, struct stat* status) { return SystemCalls::Stat(path, status); }
int Ftruncate(int descriptor, off_t length) { return SystemCalls::Ftruncate(descriptor, length); }
int Fchmod(int descriptor, mode_t mode) { return SystemCalls::Fchmod(descriptor, mode); }
int Unlink(const char* path) { return SystemCalls::Unlink(path); }
void* Mmap(void* address, size_t size, int protection, int flags, int descriptor, off_t offset) {
  return SystemCalls::Mmap(address, size, protection, flags, descriptor, offset);
}
int Munmap(void* address, size_t size) { return SystemCalls::Munmap(address, size); }

// SQLite calls fcntl with a lock for the lock commands and an int for the others.
int Fcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  int rc;
  // va_arg must name the type the caller passed: reading the lock pointer of F_SETLK as an int
  // would cut it to 32 bits on a 64-bit platform.
  switch (command) {
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW: rc = SystemCalls::Fcntl(descriptor, command, va_arg(arguments, struct flock*)); break;
    default: rc = SystemCalls::Fcntl(descriptor, command, va_arg(arguments, int)); break;
  }
  va_end(arguments);
  return rc;
}

// The cast drops the signature, and SQLite casts back to its own before calling, so each function
// must match what SQLite expects of that entry, such as the int mode of Open.
template <class Function>
void Point(sqlite3_vfs* vfs, const char* name, Function* call) {
  vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(call));
}

}  // namespace

bool BtrvSystemCalls::Install() {
  // Threads that arrive during the first call wait for it, then read its result. A failure is kept
  // as well: later calls return false without trying again.
  static std::once_flag installed;
  static bool ready = false;
  std::call_once(installed, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    // The version is tested first because a VFS older than 3 has no xSetSystemCall field to read.
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall) return;
    Point(vfs, "open", &Open);
    Point(vfs, "close", &Close);
    Point(vfs, "read", &Read);
    Point(vfs, "write", &Write);
    for (const char* name : {"pread", "pread64"}) Point(vfs, name, &Pread);  // whichever this build uses
    for (const char* name : {"pwrite", "pwrite64"}) Point(vfs, name, &Pwrite);
    Point(vfs, "fcntl", &Fcntl);
    Point(vfs, "fstat", &Fstat);
    Point(vfs, "stat", &Stat);
    Point(vfs, "ftruncate", &Ftruncate);
    Point(vfs, "fchmod", &Fchmod);
    Point(vfs, "unlink", &Unlink);
    Point(vfs, "mmap", &Mmap);
    Point(vfs, "munmap", &Munmap);
    ready = BtrvSyncingVfs::Register(vfs);
  });
  return ready;
}
