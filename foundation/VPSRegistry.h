#pragma once
// VPSRegistry: one module's access to the registry of shared objects of the process.
//
// The registry maps names (MiniString: at most 255 bytes, longer names cut, case ignored)
// to objects that must exist once per process whatever the number of modules built on this
// library: the block storage of texts ("BlockStorage V2"), the locale object ("VLoc"). Each
// object carries the count of references the modules hold to it (VPSItem). Most code uses
// it through VSharedObject, which also creates and destroys the objects.
//
// How modules meet. Each module (the program, and every shared object linking its own
// static copy of this library, dlopen RTLD_LOCAL included) has its own copy of every static
// variable, so no static can be the meeting point. The registry lives on the heap; its
// address is published in the per-process named shared memory "PStor%X" (the process id in
// upper-case hexadecimal), created under the per-process named mutex "PSMtx%X". The named
// objects of our platform layer (platform/win32/Win32NamedObject.h) belong to one process:
// a later process that reuses the id never meets them, and a forked child has its own.
//
// Guarantees and pitfalls:
// * The shared memory holds only the registry's address, written once by the first module
//   to attach (under the mutex) and cleared by the last to detach (under the mutex too: an
//   attaching module never reads the address of a registry being destroyed). Everything
//   else is ordinary heap memory of the process, guarded by a critical section.
// * Fork: a child's pages are copies of its parent's, so the modules that attached before
//   the fork keep using the registry they knew: the child's own copy. The shared memory is
//   the exception: its pages stay shared with the parent, so a child never writes to it; a
//   detach in the child frees the child's copy of the registry and leaves the parent's
//   shared memory and mutex alone. A module that first attaches in the child finds the
//   child's own, fresh, registry, which does not know the objects of the copy (fork a
//   process of several modules only to exec, or attach every module before forking).
// * The map of names is a FSortedMap, a class with virtual functions: its table of virtual
//   functions lives in the code of the module that built the object, which may be unloaded
//   first. Lock() therefore rebuilds the map object in place (a move, no copy of elements)
//   with the calling module's table before any use, so no call goes through the table of an
//   unloaded module.
// * Fork while other threads work: each module's fork handlers hold its registry's lock,
//   and wait for attachments in progress, across fork, so the child never starts with them
//   held by a thread it does not have (the text storage does the same with its own lock).
//   A shared object's own locks are its own affair.
// * Objects registered here are used through the code of whichever module reaches them:
//   they must have the same layout in every module (one version of this library per
//   process) and no virtual functions.
//
// Thread-safety: Attach and Detach from any thread, not concurrently on one VPSRegistry.
// Exists, Reference, Register and Release only between Lock and Unlock, which nest (debug
// builds assert it).

#include "platform/win32/Win32CriticalSection.h"
#include "platform/win32/Win32Types.h"

class VPSRegistry {
 public:
  constexpr VPSRegistry() noexcept = default;
  ~VPSRegistry() { Detach(); }
  VPSRegistry(const VPSRegistry&) = delete;
  VPSRegistry& operator=(const VPSRegistry&) = delete;

  // Joins the registry of the process, creating it when this is the first attachment.
  // False when it cannot be reached (the named mutex or memory refused).
  bool Attach() noexcept;
  // Leaves it; the last attachment of the process destroys it. Nothing when not attached.
  void Detach() noexcept;
  bool IsAttached() const noexcept { return root_ != nullptr; }

  void Lock() noexcept;
  void Unlock() noexcept;

  bool Exists(const char* name) const noexcept;
  // Takes a reference to the object of that name; null (and no reference) when absent.
  void* Reference(const char* name) noexcept;
  // Registers an object with one reference; false when the name is taken or memory is short.
  bool Register(const char* name, void* object) noexcept;
  // Drops a reference; when it was the last, removes the name and returns the object, for
  // the caller to destroy. Null otherwise (and for a name that is absent).
  void* Release(const char* name) noexcept;

  // The number of attachments of the process (diagnostics and tests); 0 when not attached.
  unsigned int Attachments() const noexcept;

  // The module's guard (re-entrant): held by every attachment, detachment and first use or
  // release of a shared object in this module, and across fork.
  static void EnterModuleGuard() noexcept;
  static void LeaveModuleGuard() noexcept;

  // This module's fork handlers (installed at load): hold the guard and the registry's lock
  // across fork.
  static void HoldForFork() noexcept;
  static void ResumeAfterFork() noexcept;

 private:
  struct Root;
  struct SharedBlock;

  // The module's guard, and the registry this module's accessors attached to with their
  // number, for the fork handlers (changed only under the guard).
  static CRITICAL_SECTION moduleGuard_;
  static Root* attachedRoot_;
  static unsigned int attachedAccessors_;
  // The registry whose lock the fork handlers hold across fork (under the guard).
  static Root* heldForFork_;

  bool AttachUnderMutex(const char* blockName) noexcept;
  bool IsLockedByCaller() const noexcept;
  void DestroyRoot() noexcept;

  Root* root_ = nullptr;
  HANDLE mapping_ = nullptr;
  SharedBlock* view_ = nullptr;
  DWORD process_ = 0;  // the process that attached
};
