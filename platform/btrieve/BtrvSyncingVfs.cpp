/*
 * A SQLite VFS laid over the unix one, so that a replaced fdatasync is called when a database file
 * is flushed. Register fills in the VFS and keeps unix's in pAppData. Open lets unix open its file
 * inside the same allocation and takes the descriptor that NoteOpened left in a thread-local
 * during that call. From then on SQLite calls the methods here, which forward to unix's file; Sync
 * alone adds a step of its own.
 */
#include "platform/btrieve/BtrvSyncingVfs.h"

#include <sqlite3.h>

#include <cstddef>

#include "platform/win32/SystemCalls.h"

namespace {

// The descriptor of this thread's last open through the table; -1 before any.
thread_local int lastOpened = -1;

// A file of the VFS: unix's file follows it in the same allocation, at kWrappedOffset.
struct SyncingFile {
  // Must stay first: SQLite holds a sqlite3_file pointer, and Syncing casts it back to the whole
  // struct.
  sqlite3_file base;
  int descriptor;  // -1: unknown, the flush is unix's alone
  sqlite3_file* wrapped;
};

// Rounds the struct's size up to the strictest alignment, since unix's file is placed right there.
// A size of 24 with an alignment of 16 gives (24 + 15) / 16 * 16 = 32.
constexpr std::size_t kWrappedOffset = (sizeof(SyncingFile) + alignof(std::max_align_t) - 1) /
                                       alignof(std::max_align_t) * alignof(std::max_align_t);

SyncingFile& Syncing(sqlite3_file* file) { return *reinterpret_cast<SyncingFile*>(file); }
sqlite3_file* Wrapped(sqlite3_file* file) { return Syncing(file).wrapped; }
// Goes to the method table unix picked for this file in its own open, which can differ from file
// to file.
const sqlite3_io_methods& Methods(sqlite3_file* file) { return *Wrapped(file)->pMethods; }
sqlite3_vfs* Unix(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// ---- The file's methods: xSync flushes through the table first, the others pass on ----

// Unix's flush makes the standard fdatasync itself, and a second one would cost a second
// flush of the device's cache: the table's call comes first only while a replacement is in.
bool FlushesThroughTheTable() { return SystemCalls::Get("fdatasync") != SystemCalls::Default("fdatasync"); }

int Sync(sqlite3_file* file, int flags) {
  const int descriptor = Syncing(file).descriptor;
  // A failing replacement ends the sync before unix's flush, so SQLite sees a failed sync. With an
  // unknown descriptor or the standard fdatasync, unix's flush runs alone.
  if (descriptor >= 0 && FlushesThroughTheTable() && SystemCalls::Fdatasync(descriptor) != 0) {
    return SQLITE_IOERR_FSYNC;
  }
  return Methods(file).xSync(Wrapped(file), flags);
}

// There is nothing else to release: the wrapper holds no resource of its own, and its memory
// belongs to SQLite.
int Close(sqlite3_file* file) { return Methods(file).xClose(Wrapped(file)); }
int Read(sqlite3_file* file, void* buffer, int size, sqlite3_int64 offset) {
  return Methods(file).xRead(Wrapped(file), buffer, size, offset);
}
int Write(sqlite3_file* file, const void* buffer, int size, sqlite3_int64 offset) {
  return Methods(file).xWrite(Wrapped(file), buffer, size, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return Methods(file).xTruncate(Wrapped(file), size); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return Methods(file).xFileSize(Wrapped(file), size); }
int Lock(sqlite3_file* file, int level) { return Methods(file).xLock(Wrapped(file), level); }
int Unlock(sqlite3_file* file, int level) { return Methods(file).xUnlock(Wrapped(file), level); }
int CheckReservedLock(sqlite3_file* file, int* reserved) {
  return Methods(file).xCheckReservedLock(Wrapped(file), reserved);
}
int FileControl(sqlite3_file* file, int operation, void* argument) {
  return Methods(file).xFileControl(Wrapped(file), operation, argument);
}
int SectorSize(sqlite3_file* file) { return Methods(file).xSectorSize(Wrapped(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return Methods(file).xDeviceCharacteristics(Wrapped(file)); }
// SQLite reaches the four shared-memory methods through the version 2 and 3 tables alone, so
// unix's table has them whenever they are called.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  return Methods(file).xShmMap(Wrapped(file), region, size, extend, mapped);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return Methods(file).xShmLock(Wrapped(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) { Methods(file).xShmBarrier(Wrapped(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) { return Methods(file).xShmUnmap(Wrapped(file), deleteFlag); }
// The page pointers are unix's own and pass through unchanged, so Unfetch can hand them straight
// back.
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int size, void** pages) {
  return Methods(file).xFetch(Wrapped(file), offset, size, pages);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
  return Methods(file).xUnfetch(Wrapped(file), offset, pages);
}

// The methods of a file whose unix methods have `version`: SQLite reads the version to know
// which methods exist (a version-1 file has no shared memory, hence no WAL).
constexpr sqlite3_io_methods MethodsOfVersion(int version) {
  // The order is that of the fields of sqlite3_io_methods. Lock and Unlock have the same
  // signature, so swapping them would still compile.
  return {version,
          &Close,
          &Read,
          &Write,
          &Truncate,
          &Sync,
          &FileSize,
          &Lock,
          &Unlock,
          &CheckReservedLock,
          &FileControl,
          &SectorSize,
          &DeviceCharacteristics,
          version >= 2 ? &ShmMap : nullptr,
          version >= 2 ? &ShmLock : nullptr,
          version >= 2 ? &ShmBarrier : nullptr,
          version >= 2 ? &ShmUnmap : nullptr,
          version >= 3 ? &Fetch : nullptr,
          version >= 3 ? &Unfetch : nullptr};
}

// The tables are static because an open file keeps a pointer to one. A version above 3 gets the
// version 3 table, as the later methods are not wrapped here; a null table stays null.
const sqlite3_io_methods* MethodsLike(const sqlite3_io_methods* unix) {
  static constexpr sqlite3_io_methods kVersion1 = MethodsOfVersion(1);
  static constexpr sqlite3_io_methods kVersion2 = MethodsOfVersion(2);
  static constexpr sqlite3_io_methods kVersion3 = MethodsOfVersion(3);
  if (unix == nullptr) return nullptr;
  return unix->iVersion >= 3 ? &kVersion3 : unix->iVersion == 2 ? &kVersion2 : &kVersion1;
}

// ---- The VFS's methods: xOpen wraps unix's file, the others pass on ----

// SQLite calls xClose on a file whose pMethods is set, even after a failed open: the file
// mirrors unix's.
int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  SyncingFile& syncing = Syncing(file);
  syncing.wrapped = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kWrappedOffset);
  // Clears what an earlier open on this thread left. If that one noted 7 and this one notes
  // nothing, the file gets -1 instead of flushing the wrong descriptor.
  lastOpened = -1;
  const int rc = Unix(vfs)->xOpen(Unix(vfs), name, syncing.wrapped, flags, outFlags);
  // If several descriptors were noted during the call, the last one counts.
  syncing.descriptor = lastOpened;
  // Set after unix's open, which decides the table. A failed open that left unix's pMethods null
  // leaves ours null too, and SQLite then does not call Close.
  syncing.base.pMethods = MethodsLike(syncing.wrapped->pMethods);
  return rc;
}

// Here and below, unix's methods are given unix's own VFS: ours carries a different pAppData,
// which they could take for theirs.
int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  return Unix(vfs)->xDelete(Unix(vfs), name, syncFolder);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return Unix(vfs)->xAccess(Unix(vfs), name, flags, result);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* full) {
  return Unix(vfs)->xFullPathname(Unix(vfs), name, size, full);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Unix(vfs)->xDlOpen(Unix(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* message) { Unix(vfs)->xDlError(Unix(vfs), size, message); }
void (*DlSym(sqlite3_vfs* vfs, void* module, const char* symbol))() {
  return Unix(vfs)->xDlSym(Unix(vfs), module, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* module) { Unix(vfs)->xDlClose(Unix(vfs), module); }
int Randomness(sqlite3_vfs* vfs, int size, char* bytes) { return Unix(vfs)->xRandomness(Unix(vfs), size, bytes); }
int Sleep(sqlite3_vfs* vfs, int microseconds) { return Unix(vfs)->xSleep(Unix(vfs), microseconds); }
int CurrentTime(sqlite3_vfs* vfs, double* days) { return Unix(vfs)->xCurrentTime(Unix(vfs), days); }
int GetLastError(sqlite3_vfs* vfs, int size, char* message) {
  return Unix(vfs)->xGetLastError(Unix(vfs), size, message);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* milliseconds) {
  return Unix(vfs)->xCurrentTimeInt64(Unix(vfs), milliseconds);
}
// Replaces the call in unix's table, so files opened through unix directly are affected as well.
int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return Unix(vfs)->xSetSystemCall(Unix(vfs), name, call);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Unix(vfs)->xGetSystemCall(Unix(vfs), name);
}
const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Unix(vfs)->xNextSystemCall(Unix(vfs), name);
}

// `ours` where unix has the method, else null (a build without extensions has no xDl*).
template <class Method>
Method* Where(Method* unix, Method* ours) {
  return unix == nullptr ? nullptr : ours;
}

}  // namespace

bool BtrvSyncingVfs::Register(sqlite3_vfs* unix) {
  // The time method in 64 bits came with version 2 of the struct and the system-call methods with
  // version 3; an older VFS may not have those fields to read.
  if (unix == nullptr || unix->iVersion < 3) return false;
  // Static because SQLite keeps the pointer after registration instead of copying the struct.
  static sqlite3_vfs syncing{};
  syncing.iVersion = 3;
  // SQLite allocates this many bytes per file, so it must cover the wrapper, its padding and
  // unix's file: with an offset of 32 and a unix file of 120 bytes, 152.
  syncing.szOsFile = static_cast<int>(kWrappedOffset) + unix->szOsFile;
  syncing.mxPathname = unix->mxPathname;
  syncing.zName = kName;
  // Unix() reads this back in each forwarded call.
  syncing.pAppData = unix;
  syncing.xOpen = &Open;
  syncing.xDelete = Where(unix->xDelete, &Delete);
  syncing.xAccess = Where(unix->xAccess, &Access);
  syncing.xFullPathname = Where(unix->xFullPathname, &FullPathname);
  syncing.xDlOpen = Where(unix->xDlOpen, &DlOpen);
  syncing.xDlError = Where(unix->xDlError, &DlError);
  syncing.xDlSym = Where(unix->xDlSym, &DlSym);
  syncing.xDlClose = Where(unix->xDlClose, &DlClose);
  syncing.xRandomness = Where(unix->xRandomness, &Randomness);
  syncing.xSleep = Where(unix->xSleep, &Sleep);
  syncing.xCurrentTime = Where(unix->xCurrentTime, &CurrentTime);
  syncing.xGetLastError = Where(unix->xGetLastError, &GetLastError);
  syncing.xCurrentTimeInt64 = Where(unix->xCurrentTimeInt64, &CurrentTimeInt64);
  syncing.xSetSystemCall = Where(unix->xSetSystemCall, &SetSystemCall);
  syncing.xGetSystemCall = Where(unix->xGetSystemCall, &GetSystemCall);
  syncing.xNextSystemCall = Where(unix->xNextSystemCall, &NextSystemCall);
  // The 0 keeps the default VFS as it is: a connection gets this one by asking for it by name.
  return sqlite3_vfs_register(&syncing, 0) == SQLITE_OK;
}

// Has to run on the thread that is inside Open, before unix's xOpen returns; a note made on
// another thread is not seen. Being thread-local, it needs no lock.
void BtrvSyncingVfs::NoteOpened(int descriptor) noexcept { lastOpened = descriptor; }
