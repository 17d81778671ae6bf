#pragma once
// Critical sections: re-entrant locks between the threads of one process.
//
// A thread that holds a section may enter it again; it must leave it as many times, and only
// the owner may leave it (leaving a section one does not hold is the caller's error, as on
// Windows; debug builds assert it). The section lives in ordinary memory and works through any
// address of it that every thread uses (not through two mappings of one page). Uncontended
// Enter and Leave cost one atomic operation each and are inline; a contended Enter sleeps on
// a futex. The futex is called directly: the waits of std::atomic keep bookkeeping in
// statics of each module, and a section may be shared by modules that each have their own
// copy of that code.
//
// Fork: the owner is recorded as the thread's thread pointer, which the forking thread keeps
// in the child, so a section held by the forking thread across fork can be left in the child.
// A section held by another thread at fork stays held in the child.
//
// Thread-safety: Enter and Leave from any thread; Initialize and Delete while no other thread
// uses the section.

#include <atomic>
#include <cassert>
#include <cstdint>

struct CRITICAL_SECTION {
  std::atomic<int> state;  // 0 free, 1 held, 2 held with sleepers
  std::atomic<std::uintptr_t> owner;
  int recursion;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the state is a futex word");

void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept;
void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept;

namespace critical_section_detail {
void AcquireContended(std::atomic<int>& state) noexcept;
void WakeOne(std::atomic<int>& state) noexcept;

// The calling thread's identity: its thread pointer (what pthread_self returns on this
// platform), read inline.
inline std::uintptr_t CurrentThreadIdentity() noexcept {
  return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
}
}  // namespace critical_section_detail

// True when the calling thread holds the section (for assertions of callers' contracts).
inline bool IsCriticalSectionHeldByCaller(const CRITICAL_SECTION* section) noexcept {
  return section->owner.load(std::memory_order_relaxed) == critical_section_detail::CurrentThreadIdentity();
}

inline void EnterCriticalSection(LPCRITICAL_SECTION section) noexcept {
  const std::uintptr_t self = critical_section_detail::CurrentThreadIdentity();
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->recursion;
    return;
  }
  int expected = 0;
  if (!section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    critical_section_detail::AcquireContended(section->state);
  }
  section->owner.store(self, std::memory_order_relaxed);
  section->recursion = 1;
}

inline void LeaveCriticalSection(LPCRITICAL_SECTION section) noexcept {
  assert(IsCriticalSectionHeldByCaller(section) && "only the owner leaves a critical section");
  if (--section->recursion > 0) return;
  section->owner.store(0, std::memory_order_relaxed);
  if (section->state.exchange(0, std::memory_order_release) == 2) critical_section_detail::WakeOne(section->state);
}
