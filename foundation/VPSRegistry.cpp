#include "foundation/VPSRegistry.h"

#include <pthread.h>

#include <cassert>
#include <cstdio>
#include <new>

#include "foundation/FSortedMap.h"
#include "foundation/MiniString.h"
#include "foundation/VPSItem.h"
#include "platform/win32/Win32CriticalSection.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32FileMapping.h"
#include "platform/win32/Win32Process.h"

using RegistryMap = FSortedMap<MiniString, VPSItem>;

// The map is used under the accessor's capability (see Lock), which stands for `lock`.
struct VPSRegistry::Root {
  CRITICAL_SECTION lock;
  unsigned int attachments GUARDED_BY(lock) = 0;
  RegistryMap map;
};

struct VPSRegistry::SharedBlock {
  VPSRegistry::Root* root;
};

namespace {

struct RegistryNames {
  char mutex[32];
  char block[32];
};

RegistryNames NamesOf(DWORD process) noexcept {
  RegistryNames names;
  std::snprintf(names.mutex, sizeof names.mutex, "PSMtx%X", static_cast<unsigned>(process));
  std::snprintf(names.block, sizeof names.block, "PStor%X", static_cast<unsigned>(process));
  return names;
}

// The per-process mutex, owned by the calling thread; null when it cannot be had.
HANDLE AcquireRegistryMutex(const char* name) noexcept {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return nullptr;
  DWORD wait = WaitForSingleObject(mutex, INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

void ReleaseRegistryMutex(HANDLE mutex) noexcept {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace

// The fork handlers of the module. The module's guard is a critical section (zero-filled is
// initialised, and the forking thread stays its owner in the child); attachments,
// detachments and every first use or release of a shared object (VSharedObject) hold it
// throughout, so the prepare handler, which takes the guard and then the registry's lock,
// waits for them; the child finds neither held by a thread it does not have.
CRITICAL_SECTION VPSRegistry::moduleGuard_{};
VPSRegistry::Root* VPSRegistry::attachedRoot_ = nullptr;
unsigned int VPSRegistry::attachedAccessors_ = 0;
VPSRegistry::Root* VPSRegistry::heldForFork_ = nullptr;

void VPSRegistry::EnterModuleGuard() noexcept { EnterCriticalSection(&moduleGuard_); }

void VPSRegistry::LeaveModuleGuard() noexcept { LeaveCriticalSection(&moduleGuard_); }

// The handlers after fork leave the lock that the prepare handler took, not the one of
// attachedRoot_: another module's prepare handler (the text storage's) may attach this module
// to the registry in between. They hold the guard and the lock from the prepare handler to the
// parent's or the child's handler, a pair the analysis cannot follow.
void VPSRegistry::HoldForFork() noexcept NO_THREAD_SAFETY_ANALYSIS {
  EnterModuleGuard();
  heldForFork_ = attachedRoot_;
  if (heldForFork_ != nullptr) EnterCriticalSection(&heldForFork_->lock);
}

void VPSRegistry::ResumeAfterFork() noexcept NO_THREAD_SAFETY_ANALYSIS {
  if (heldForFork_ != nullptr) LeaveCriticalSection(&heldForFork_->lock);
  heldForFork_ = nullptr;
  LeaveModuleGuard();
}

namespace {
// Installed when the module is loaded, before any thread of it can be attaching.
const bool registryForkHandlersInstalled = pthread_atfork(VPSRegistry::HoldForFork, VPSRegistry::ResumeAfterFork,
                                                          VPSRegistry::ResumeAfterFork) == 0;

}  // namespace

// Holds the module's guard for a scope.
class SCOPED_CAPABILITY VPSRegistry::ModuleGuard {
 public:
  ModuleGuard() noexcept ACQUIRE(moduleGuard_) { EnterModuleGuard(); }
  ~ModuleGuard() RELEASE() { LeaveModuleGuard(); }
  ModuleGuard(const ModuleGuard&) = delete;
  ModuleGuard& operator=(const ModuleGuard&) = delete;
};

bool VPSRegistry::Attach() noexcept {
  if (root_ != nullptr) return true;
  ModuleGuard guard;
  DWORD process = GetCurrentProcessId();
  RegistryNames names = NamesOf(process);
  HANDLE mutex = AcquireRegistryMutex(names.mutex);
  if (mutex == nullptr) return false;
  bool attached = AttachUnderMutex(names.block);
  ReleaseRegistryMutex(mutex);
  if (attached) {
    process_ = process;
    attachedRoot_ = root_;
    ++attachedAccessors_;
  }
  return attached;
}

bool VPSRegistry::AttachUnderMutex(const char* blockName) noexcept {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedBlock),
                                      blockName);
  if (mapping == nullptr) return false;
  auto* view = static_cast<SharedBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBlock)));
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  if (view->root == nullptr) {
    Root* root = new (std::nothrow) Root;
    if (root == nullptr) {
      UnmapViewOfFile(view);
      CloseHandle(mapping);
      return false;
    }
    InitializeCriticalSection(&root->lock);
    view->root = root;
  }
  root_ = view->root;
  EnterCriticalSection(&root_->lock);
  ++root_->attachments;
  LeaveCriticalSection(&root_->lock);
  mapping_ = mapping;
  view_ = view;
  return true;
}

void VPSRegistry::Detach() noexcept {
  if (root_ == nullptr) return;
  ModuleGuard guard;
  if (--attachedAccessors_ == 0) attachedRoot_ = nullptr;
  // A forked child leaves its parent's mutex and shared memory alone (see the header).
  bool inParent = process_ == GetCurrentProcessId();
  HANDLE mutex = inParent ? AcquireRegistryMutex(NamesOf(process_).mutex) : nullptr;
  EnterCriticalSection(&root_->lock);
  bool last = --root_->attachments == 0;
  LeaveCriticalSection(&root_->lock);
  // Without the mutex an attaching module might be reading the address: keep the registry
  // (the next attachment reuses it) rather than risk destroying it under that module.
  if (last && (mutex != nullptr || !inParent)) {
    if (inParent) view_->root = nullptr;
    DestroyRoot();
  }
  if (mutex != nullptr) ReleaseRegistryMutex(mutex);
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
  root_ = nullptr;
  view_ = nullptr;
  mapping_ = nullptr;
}

// The map is destroyed by a direct call of its destructor, which goes through no table of
// virtual functions.
void VPSRegistry::DestroyRoot() noexcept {
  DeleteCriticalSection(&root_->lock);
  delete root_;
}

// The accessor's capability is its root's lock, which the header cannot name: Lock and Unlock
// take and give back that lock on the capability's behalf.
void VPSRegistry::Lock() noexcept NO_THREAD_SAFETY_ANALYSIS {
  EnterCriticalSection(&root_->lock);
  RegistryMap moved(static_cast<RegistryMap&&>(root_->map));
  root_->map.RegistryMap::~RegistryMap();
  new (&root_->map) RegistryMap(static_cast<RegistryMap&&>(moved));
}

void VPSRegistry::Unlock() noexcept NO_THREAD_SAFETY_ANALYSIS { LeaveCriticalSection(&root_->lock); }

bool VPSRegistry::IsLockedByCaller() const noexcept {
  return root_ != nullptr && IsCriticalSectionHeldByCaller(&root_->lock);
}

bool VPSRegistry::Exists(const char* name) const noexcept {
  assert(IsLockedByCaller() && "Exists between Lock and Unlock");
  return root_->map.Find(MiniString(name)) >= 0;
}

void* VPSRegistry::Reference(const char* name) noexcept {
  assert(IsLockedByCaller() && "Reference between Lock and Unlock");
  VPSItem* item = root_->map.Lookup(MiniString(name));
  if (item == nullptr) return nullptr;
  ++item->references;
  return item->object;
}

bool VPSRegistry::Register(const char* name, void* object) noexcept {
  assert(IsLockedByCaller() && "Register between Lock and Unlock");
  try {
    RegistryMap& map = root_->map;
    VPSItem& item = map.ValueAt(map.FindOrInsert(MiniString(name)));
    if (item.references != 0) return false;
    item = VPSItem{1, object};
    return true;
  } catch (...) {
    return false;
  }
}

void* VPSRegistry::Release(const char* name) noexcept {
  assert(IsLockedByCaller() && "Release between Lock and Unlock");
  RegistryMap& map = root_->map;
  int position = map.Find(MiniString(name));
  if (position < 0) return nullptr;
  VPSItem& item = map.ValueAt(static_cast<unsigned int>(position));
  if (--item.references != 0) return nullptr;
  void* object = item.object;
  map.RemoveAt(static_cast<unsigned int>(position));
  return object;
}

unsigned int VPSRegistry::Attachments() const noexcept {
  if (root_ == nullptr) return 0;
  EnterCriticalSection(&root_->lock);
  unsigned int attachments = root_->attachments;
  LeaveCriticalSection(&root_->lock);
  return attachments;
}
