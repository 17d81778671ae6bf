/*
 * Routes each operating-system call through a constant Entry, which pairs the standard function
 * with one atomic slot in a table shared by the whole process. A wrapper such as SystemCalls::Open
 * asks its entry for Current(), which reads the slot, falls back to the standard function when it
 * is null, and is then called with the arguments unchanged. Set, Get and ResetAll reach the same
 * slots through a list of the entries with their signatures erased; Default and Next need only
 * that list. A module finds the shared table at its first call and keeps the address in
 * moduleView.
 */
#include "platform/win32/SystemCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include "platform/win32/Win32ProcessAnchor.h"

namespace {

// The process's replacements, one per entry; null: the standard call. Only pointers, the same
// layout in every module: the process-wide object of ProcessSlot::kSystemCalls.
struct Replacements {
  using Slot = std::atomic<SystemCallPointer>;
  // Every slot starts null, so a fresh table means standard calls throughout. Slots are found by
  // their position in the object, so modules that share the table must agree on this order and
  // number: one built with a slot inserted before read would take the pointer stored for another
  // call.
  Slot open{}, close{}, read{}, write{}, pread{}, pwrite{}, lseek{}, fcntl{}, flock{}, fstat{}, stat{}, lstat{},
      ftruncate{}, fsync{}, fdatasync{}, fchmod{}, rename{}, unlink{}, link{}, statfs{}, mmap{}, munmap{}, msync{},
      posix_fadvise{}, clock_gettime{}, nanosleep{};
};
using ReplacementSlot = Replacements::Slot Replacements::*;

// This module's view of the process's replacements, once it has reached them.
std::atomic<Replacements*> moduleView{nullptr};

// Null while this thread opens the process's anchor (its calls are then the standard ones).
Replacements* ProcessReplacements() noexcept {
  // The acquire pairs with the release store below: a thread that sees the address also sees the
  // table behind it.
  Replacements* replacements = moduleView.load(std::memory_order_acquire);
  // Opening the anchor makes calls through these same entries, so without this exit the search for
  // the table would enter itself again.
  if (replacements != nullptr || IsOpeningProcessAnchor()) return replacements;
  replacements = &ProcessWideObject<Replacements>(ProcessSlot::kSystemCalls);
  // Several threads may get here at the first call; each is given the same process-wide object, so
  // they all store the same address.
  moduleView.store(replacements, std::memory_order_release);
  return replacements;
}

// One entry: its name, its replacement slot and its standard function.
template <class Function>
struct Entry {
  const char* name;
  // A pointer to member instead of an address: it says which slot, and is applied to the table
  // once that is found, so entries can be compile-time constants.
  ReplacementSlot replacement;
  Function* standard;

  // The slot is read afresh for every call, so a replacement takes effect from the next call on; a
  // call already under way stays in the function it was given.
  Function* Current() const noexcept {
    const Replacements* replacements = ProcessReplacements();
    const SystemCallPointer replaced = replacements == nullptr
                                           ? nullptr
                                           : (replacements->*replacement).load(std::memory_order_acquire);
    // The cast restores the signature erased when the pointer was stored. Calling through it is
    // defined only if the stored function has exactly the type Function.
    return replaced == nullptr ? standard : reinterpret_cast<Function*>(replaced);
  }
};

// The ellipsis is part of the type: a replacement has to be variadic too, and fetch the mode as a
// variable argument.
constexpr Entry<int(const char*, int, ...)> kOpen{"open", &Replacements::open, &::open};
constexpr Entry<int(int)> kClose{"close", &Replacements::close, &::close};
constexpr Entry<ssize_t(int, void*, std::size_t)> kRead{"read", &Replacements::read, &::read};
constexpr Entry<ssize_t(int, const void*, std::size_t)> kWrite{"write", &Replacements::write, &::write};
constexpr Entry<ssize_t(int, void*, std::size_t, off_t)> kPread{"pread", &Replacements::pread, &::pread};
constexpr Entry<ssize_t(int, const void*, std::size_t, off_t)> kPwrite{"pwrite", &Replacements::pwrite, &::pwrite};
constexpr Entry<off_t(int, off_t, int)> kLseek{"lseek", &Replacements::lseek, &::lseek};
// Both overloads of SystemCalls::Fcntl go through this one entry, so a replacement has to tell
// from the command whether the third argument is a pointer or an int.
constexpr Entry<int(int, int, ...)> kFcntl{"fcntl", &Replacements::fcntl, &::fcntl};
constexpr Entry<int(int, int)> kFlock{"flock", &Replacements::flock, &::flock};
// The word struct is needed here, as a function of the same name hides the type.
constexpr Entry<int(int, struct stat*)> kFstat{"fstat", &Replacements::fstat, &::fstat};
constexpr Entry<int(const char*, struct stat*)> kStat{"stat", &Replacements::stat, &::stat};
constexpr Entry<int(const char*, struct stat*)> kLstat{"lstat", &Replacements::lstat, &::lstat};
constexpr Entry<int(int, off_t)> kFtruncate{"ftruncate", &Replacements::ftruncate, &::ftruncate};
constexpr Entry<int(int)> kFsync{"fsync", &Replacements::fsync, &::fsync};
constexpr Entry<int(int)> kFdatasync{"fdatasync", &Replacements::fdatasync, &::fdatasync};
constexpr Entry<int(int, mode_t)> kFchmod{"fchmod", &Replacements::fchmod, &::fchmod};
constexpr Entry<int(const char*, const char*)> kRename{"rename", &Replacements::rename, &::rename};
constexpr Entry<int(const char*)> kUnlink{"unlink", &Replacements::unlink, &::unlink};
constexpr Entry<int(const char*, const char*)> kLink{"link", &Replacements::link, &::link};
constexpr Entry<int(const char*, struct statfs*)> kStatfs{"statfs", &Replacements::statfs, &::statfs};
constexpr Entry<void*(void*, std::size_t, int, int, int, off_t)> kMmap{"mmap", &Replacements::mmap, &::mmap};
constexpr Entry<int(void*, std::size_t)> kMunmap{"munmap", &Replacements::munmap, &::munmap};
constexpr Entry<int(void*, std::size_t, int)> kMsync{"msync", &Replacements::msync, &::msync};
constexpr Entry<int(int, off_t, off_t, int)> kPosixFadvise{"posix_fadvise", &Replacements::posix_fadvise,
                                                           &::posix_fadvise};
constexpr Entry<int(clockid_t, struct timespec*)> kClockGettime{"clock_gettime", &Replacements::clock_gettime,
                                                                &::clock_gettime};
constexpr Entry<int(const struct timespec*, struct timespec*)> kNanosleep{"nanosleep", &Replacements::nanosleep,
                                                                          &::nanosleep};

// The entries by name, in the order Next walks them.
struct NamedEntry {
  const char* name;
  ReplacementSlot replacement;
  SystemCallPointer standard;
};

// Erases the signature, so that entries of different types fit in one array.
template <class Function>
NamedEntry Named(const Entry<Function>& entry) {
  return {entry.name, entry.replacement, reinterpret_cast<SystemCallPointer>(entry.standard)};
}

struct NamedEntries {
  const NamedEntry* begin;
  const NamedEntry* end;
};

// The array is built at the first call, once even when threads race for it. An entry missing from
// it would still be called by its wrapper, but Set could not replace it.
NamedEntries Entries() noexcept {
  static const NamedEntry entries[] = {
      Named(kOpen),      Named(kClose),  Named(kRead),      Named(kWrite),        Named(kPread),
      Named(kPwrite),    Named(kLseek),  Named(kFcntl),     Named(kFlock),        Named(kFstat),
      Named(kStat),      Named(kLstat),  Named(kFtruncate), Named(kFsync),        Named(kFdatasync),
      Named(kFchmod),    Named(kRename), Named(kUnlink),    Named(kLink),         Named(kStatfs),
      Named(kMmap),      Named(kMunmap), Named(kMsync),     Named(kPosixFadvise), Named(kClockGettime),
      Named(kNanosleep),
  };
  return {std::begin(entries), std::end(entries)};
}

// Exact, case-sensitive match. The result points into the static array, so it stays valid and Next
// can step on from it.
const NamedEntry* Find(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  const NamedEntries entries = Entries();
  for (const NamedEntry* entry = entries.begin; entry != entries.end; ++entry)
    if (std::strcmp(entry->name, name) == 0) return entry;
  return nullptr;
}

}  // namespace

bool SystemCalls::Set(const char* name, SystemCallPointer call) noexcept {
  const NamedEntry* entry = Find(name);
  Replacements* replacements = ProcessReplacements();
  // Also false while this thread is opening the anchor, when there is no table to write to. Below,
  // the standard function is stored as null, so Set(name, Default(name)) equals a reset. The
  // release store makes whatever the caller prepared before Set visible to a thread that picks up
  // the replacement.
  if (entry == nullptr || replacements == nullptr) return false;
  (replacements->*entry->replacement).store(call == entry->standard ? nullptr : call, std::memory_order_release);
  return true;
}

// Makes the same choice as Entry::Current, but by name and in the erased type: the caller casts
// the result back to the entry's signature before calling it.
SystemCallPointer SystemCalls::Get(const char* name) noexcept {
  const NamedEntry* entry = Find(name);
  if (entry == nullptr) return nullptr;
  const Replacements* replacements = ProcessReplacements();
  const SystemCallPointer replaced = replacements == nullptr
                                         ? nullptr
                                         : (replacements->*entry->replacement).load(std::memory_order_acquire);
  return replaced == nullptr ? entry->standard : replaced;
}

// Does not touch the table, so the answer is the same whatever is installed.
SystemCallPointer SystemCalls::Default(const char* name) noexcept {
  const NamedEntry* entry = Find(name);
  return entry == nullptr ? nullptr : entry->standard;
}

const char* SystemCalls::Next(const char* name) noexcept {
  const NamedEntries entries = Entries();
  // Has to come before Find, which answers null for a null name just as for an unknown one.
  if (name == nullptr) return entries.begin->name;
  const NamedEntry* entry = Find(name);
  // An unknown name ends the walk as the last one does: Next("open") gives "close", while
  // Next("nanosleep") gives null.
  if (entry == nullptr || entry + 1 == entries.end) return nullptr;
  return (entry + 1)->name;
}

void SystemCalls::ResetAll() noexcept {
  Replacements* replacements = ProcessReplacements();
  if (replacements == nullptr) return;
  const NamedEntries entries = Entries();
  // The slots are cleared one by one, not in a single step: a call made meanwhile on another
  // thread may find "open" already standard and "nanosleep" still replaced.
  for (const NamedEntry* entry = entries.begin; entry != entries.end; ++entry)
    (replacements->*entry->replacement).store(nullptr, std::memory_order_release);
}

// The mode is passed on even without O_CREAT, when open ignores it. As the wrappers are noexcept,
// an exception that leaves a replacement ends the program.
int SystemCalls::Open(const char* path, int flags, mode_t mode) noexcept {
  return kOpen.Current()(path, flags, mode);
}
int SystemCalls::Close(int descriptor) noexcept { return kClose.Current()(descriptor); }
// Makes one call only: a short count or EINTR goes back to the caller, and repeating is left to
// loops such as ReadFully.
ssize_t SystemCalls::Read(int descriptor, void* buffer, std::size_t size) noexcept {
  return kRead.Current()(descriptor, buffer, size);
}
ssize_t SystemCalls::Write(int descriptor, const void* buffer, std::size_t size) noexcept {
  return kWrite.Current()(descriptor, buffer, size);
}
ssize_t SystemCalls::Pread(int descriptor, void* buffer, std::size_t size, off_t offset) noexcept {
  return kPread.Current()(descriptor, buffer, size, offset);
}
ssize_t SystemCalls::Pwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) noexcept {
  return kPwrite.Current()(descriptor, buffer, size, offset);
}
off_t SystemCalls::Lseek(int descriptor, off_t offset, int whence) noexcept {
  return kLseek.Current()(descriptor, offset, whence);
}
// Two overloads, so that the variable argument is passed with the type the command reads, pointer
// or int. A literal 0 selects the int one.
int SystemCalls::Fcntl(int descriptor, int command, struct flock* lock) noexcept {
  return kFcntl.Current()(descriptor, command, lock);
}
int SystemCalls::Fcntl(int descriptor, int command, int argument) noexcept {
  return kFcntl.Current()(descriptor, command, argument);
}
int SystemCalls::Flock(int descriptor, int operation) noexcept { return kFlock.Current()(descriptor, operation); }
int SystemCalls::Fstat(int descriptor, struct stat* status) noexcept { return kFstat.Current()(descriptor, status); }
int SystemCalls::Stat(const char* path, struct stat* status) noexcept { return kStat.Current()(path, status); }
int SystemCalls::Lstat(const char* path, struct stat* status) noexcept { return kLstat.Current()(path, status); }
int SystemCalls::Ftruncate(int descriptor, off_t length) noexcept {
  return kFtruncate.Current()(descriptor, length);
}
int SystemCalls::Fsync(int descriptor) noexcept { return kFsync.Current()(descriptor); }
int SystemCalls::Fdatasync(int descriptor) noexcept { return kFdatasync.Current()(descriptor); }
int SystemCalls::Fchmod(int descriptor, mode_t mode) noexcept { return kFchmod.Current()(descriptor, mode); }
int SystemCalls::Rename(const char* from, const char* to) noexcept { return kRename.Current()(from, to); }
int SystemCalls::Unlink(const char* path) noexcept { return kUnlink.Current()(path); }
int SystemCalls::Link(const char* existing, const char* added) noexcept { return kLink.Current()(existing, added); }
int SystemCalls::Statfs(const char* path, struct statfs* status) noexcept { return kStatfs.Current()(path, status); }
// Failure is MAP_FAILED, not null, as for mmap itself.
void* SystemCalls::Mmap(void* address, std::size_t size, int protection, int flags, int descriptor,
                        off_t offset) noexcept {
  return kMmap.Current()(address, size, protection, flags, descriptor, offset);
}
int SystemCalls::Munmap(void* address, std::size_t size) noexcept { return kMunmap.Current()(address, size); }
int SystemCalls::Msync(void* address, std::size_t size, int flags) noexcept {
  return kMsync.Current()(address, size, flags);
}
// Unlike most calls here, posix_fadvise returns the error number itself and leaves errno alone.
int SystemCalls::PosixFadvise(int descriptor, off_t offset, off_t size, int advice) noexcept {
  return kPosixFadvise.Current()(descriptor, offset, size, advice);
}
int SystemCalls::ClockGettime(clockid_t clock, struct timespec* time) noexcept {
  return kClockGettime.Current()(clock, time);
}
// A pause cut short by a signal is not resumed here: the result is -1 with EINTR, and left, unless
// null, receives the time that remained.
int SystemCalls::Nanosleep(const struct timespec* wanted, struct timespec* left) noexcept {
  return kNanosleep.Current()(wanted, left);
}
