/*
 * Supplies the slow paths behind the inline Enter and Leave, which sleep and wake on the state
 * word.
 */
#include "platform/win32/Win32CriticalSection.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace critical_section_detail {

void AcquireContended(std::atomic<int>& state) noexcept {
  // Storing 2 even when this takes the lock makes the later Leave wake any remaining sleeper.
  while (state.exchange(2, std::memory_order_acquire) != 0) {
    // Sleeps only if the word is still 2, so a release in between is not missed.
    syscall(SYS_futex, reinterpret_cast<int*>(&state), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
  }
}

void WakeOne(std::atomic<int>& state) noexcept {
  syscall(SYS_futex, reinterpret_cast<int*>(&state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace critical_section_detail

void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept {
  section->state.store(0, std::memory_order_relaxed);
  section->owner.store(0, std::memory_order_relaxed);
  section->recursion = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept { InitializeCriticalSection(section); }
