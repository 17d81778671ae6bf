#pragma once
// Critical sections: re-entrant locks between the threads of one process.
//
// A thread that holds a section may enter it again; it must leave it as many times. The
// section lives in ordinary memory and works through any address of it that every thread
// uses (not through two mappings of one page). Uncontended Enter and Leave cost one atomic
// operation each; a contended Enter sleeps on a futex.
//
// Fork: the owner is recorded as the thread's pthread_t, which the forking thread keeps in
// the child, so a section held by the forking thread across fork (as fork handlers do) can
// be left in the child. A section held by another thread at fork stays held in the child.
//
// Thread-safety: Enter and Leave from any thread; Initialize and Delete while no other thread
// uses the section.

#include <atomic>
#include <cstdint>

struct CRITICAL_SECTION {
  std::atomic<int> state;  // 0 free, 1 held, 2 held with sleepers
  std::atomic<std::uintptr_t> owner;
  int recursion;
};
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the state is a futex word");
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept;
void EnterCriticalSection(LPCRITICAL_SECTION section) noexcept;
void LeaveCriticalSection(LPCRITICAL_SECTION section) noexcept;
void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept;
