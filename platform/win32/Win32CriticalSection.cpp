#include "platform/win32/Win32CriticalSection.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::uintptr_t CurrentThread() noexcept { return static_cast<std::uintptr_t>(pthread_self()); }

// The futex calls are made directly: the waits of std::atomic keep bookkeeping in statics of
// each module, and a section is shared by modules that each have their own copy of that code.
int* FutexWord(std::atomic<int>& state) noexcept { return reinterpret_cast<int*>(&state); }

void SleepWhileContended(std::atomic<int>& state) noexcept {
  syscall(SYS_futex, FutexWord(state), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<int>& state) noexcept {
  syscall(SYS_futex, FutexWord(state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Acquire(std::atomic<int>& state) noexcept {
  int expected = 0;
  if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  while (state.exchange(2, std::memory_order_acquire) != 0) SleepWhileContended(state);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept {
  section->state.store(0, std::memory_order_relaxed);
  section->owner.store(0, std::memory_order_relaxed);
  section->recursion = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) noexcept {
  std::uintptr_t self = CurrentThread();
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->recursion;
    return;
  }
  Acquire(section->state);
  section->owner.store(self, std::memory_order_relaxed);
  section->recursion = 1;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) noexcept {
  if (section->owner.load(std::memory_order_relaxed) != CurrentThread()) return;
  if (--section->recursion > 0) return;
  section->owner.store(0, std::memory_order_relaxed);
  if (section->state.exchange(0, std::memory_order_release) == 2) WakeOne(section->state);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept { InitializeCriticalSection(section); }
