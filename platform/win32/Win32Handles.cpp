#include "platform/win32/Win32Handles.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/win32/Win32Errors.h"

namespace {

struct LiveHandles {
  std::mutex lock;
  std::unordered_set<KernelObject*> objects;
};

// Never destroyed: handles may still be closed from other static destructors at exit. Built
// in static storage rather than on the heap, so unloading a module that links this library
// (dlclose) leaves no unreachable heap memory behind once its handles are closed.
LiveHandles& Live() {
  alignas(LiveHandles) static unsigned char storage[sizeof(LiveHandles)];
  static LiveHandles* live = new (storage) LiveHandles;
  return *live;
}

}  // namespace

HANDLE RegisterKernelObject(KernelObject* object) {
  LiveHandles& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.objects.insert(object);
  return object;
}

KernelObject* FindKernelObject(HANDLE handle) noexcept {
  LiveHandles& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  auto found = live.objects.find(static_cast<KernelObject*>(handle));
  return found == live.objects.end() ? nullptr : *found;
}

BOOL CloseHandle(HANDLE handle) noexcept {
  KernelObject* object = nullptr;
  {
    LiveHandles& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    auto found = live.objects.find(static_cast<KernelObject*>(handle));
    if (found != live.objects.end()) {
      object = *found;
      live.objects.erase(found);
      // The last handle gives the table's memory back too (see Live).
      if (live.objects.empty()) std::unordered_set<KernelObject*>().swap(live.objects);
    }
  }
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}
