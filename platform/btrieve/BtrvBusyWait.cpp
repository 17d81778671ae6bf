/*
 * Sleeps between SQLite's attempts at a lock, timed from attempt 0; returning 0 makes SQLite give
 * up.
 */
#include "platform/btrieve/BtrvBusyWait.h"

#include <algorithm>
#include <thread>

namespace {

constexpr std::chrono::microseconds kFirstWait{25};
constexpr std::chrono::microseconds kLongestWait{2000};

}  // namespace

int BtrvBusyWait::OnBusy(void* self, int attempt) {
  auto& wait = *static_cast<BtrvBusyWait*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) {
    wait.since_ = now;
    if (wait.gate_) wait.gate_->Leave();
  }
  const auto left = wait.limit_ - (now - wait.since_);
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Attempts 0, 1 and 2 give 25, 50 and 100 microseconds; from attempt 7 on, 3200 is cut to 2000.
  const auto grown = kFirstWait * (1 << std::min(attempt, 7));
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>({grown, kLongestWait, left}));
  return 1;
}
