#include "platform/win32/Win32ProcessAnchor.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32FileMapping.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORMAK_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VORMAK_LEAK_CHECKER 1
#endif
#endif
#ifdef VORMAK_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The anchor and the objects of its slots live as long as the process, whichever module made
// them. A module that unloads takes its pointers to them along, so a leak checker is told,
// while they are made, that they are meant to stay.
class MadeToStay {
 public:
#ifdef VORMAK_LEAK_CHECKER
  MadeToStay() { __lsan_disable(); }
  ~MadeToStay() { __lsan_enable(); }
#else
  MadeToStay() = default;
#endif
  MadeToStay(const MadeToStay&) = delete;
  MadeToStay& operator=(const MadeToStay&) = delete;
};

constexpr int kSlots = static_cast<int>(ProcessSlot::kCount);

// Zero-filled when the first module of the process makes it.
struct Anchor {
  std::atomic<void*> slots[kSlots];
};

// This module's view of the anchor, and what it already took from it. The cache also keeps
// the heap objects reachable from this module's memory, for leak checkers.
struct ModuleView {
  std::mutex lock;
  Anchor* anchor = nullptr;
  pid_t pid = 0;
  std::atomic<void*> cache[kSlots] = {};
  Anchor local = {};  // when the process has no anchor
};

thread_local int openingAnchor = 0;

ModuleView& View() {
  static ModuleView view;
  return view;
}

Anchor* OpenAnchor() {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Anchor),
                                      "Win32ProcessAnchor");
  if (mapping == nullptr) return nullptr;
  // The handle stays open: the anchor lives as long as the process.
  return static_cast<Anchor*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

// The anchor of this process; in a forked child, the child's own, seeded from the parent's.
Anchor& CurrentAnchor(ModuleView& view) {
  std::lock_guard<std::mutex> guard(view.lock);
  const pid_t pid = getpid();
  if (view.anchor != nullptr && view.pid == pid) return *view.anchor;
  Anchor* inherited = view.anchor;
  const DWORD error = GetLastError();
  ++openingAnchor;
  {
    [[maybe_unused]] MadeToStay stays;
    view.anchor = OpenAnchor();
  }
  --openingAnchor;
  SetLastError(error);
  view.pid = pid;
  if (view.anchor == nullptr) return view.local;
  for (int i = 0; inherited != nullptr && i < kSlots; ++i) {
    void* expected = nullptr;
    view.anchor->slots[i].compare_exchange_strong(expected, inherited->slots[i].load());
  }
  return *view.anchor;
}

}  // namespace

void* ProcessWidePointer(ProcessSlot slot, void* (*make)(), void (*discard)(void*)) {
  ModuleView& view = View();
  const int index = static_cast<int>(slot);
  if (void* cached = view.cache[index].load(std::memory_order_acquire); cached != nullptr) return cached;
  std::atomic<void*>& shared = CurrentAnchor(view).slots[index];
  void* object = shared.load();
  if (object == nullptr) {
    void* made = nullptr;
    {
      [[maybe_unused]] MadeToStay stays;
      made = make();
    }
    if (shared.compare_exchange_strong(object, made)) {
      object = made;
    } else {
      discard(made);
    }
  }
  view.cache[index].store(object, std::memory_order_release);
  return object;
}

bool IsOpeningProcessAnchor() noexcept { return openingAnchor > 0; }
