#include "platform/btrieve/BtrvGate.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/win32/LockByte.h"
#include "platform/win32/SystemCalls.h"

namespace {

// How long Leave waits for a waiter to take the turn: a woken thread runs within microseconds
// on an idle machine, within a few hundred on a loaded one.
constexpr std::chrono::milliseconds kLongestHandOver{1};
// How often LeaveToWaiters looks whether writers still wait.
constexpr std::chrono::microseconds kWaitersPoll{50};

bool WaitForByte(int descriptor, off_t byte) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  int rc;
  do {
    rc = SystemCalls::Fcntl(descriptor, F_OFD_SETLKW, &range);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

void BtrvGate::Enter() {
  if (held_ || descriptor_ < 0) return;
  // With others waiting, the turn goes to one of them first: only an empty queue is jumped.
  if (!OthersHoldByte(descriptor_, kWaitingByte) && TryLockByte(descriptor_, F_WRLCK, kTurnByte)) {
    held_ = true;
    return;
  }
  const bool announced = TryLockByte(descriptor_, F_RDLCK, kWaitingByte);
  held_ = WaitForByte(descriptor_, kTurnByte);
  if (announced) TryLockByte(descriptor_, F_UNLCK, kWaitingByte);
}

void BtrvGate::Leave() {
  if (!held_) return;
  held_ = false;
  TryLockByte(descriptor_, F_UNLCK, kTurnByte);
  if (!OthersHoldByte(descriptor_, kWaitingByte)) return;
  const auto until = std::chrono::steady_clock::now() + kLongestHandOver;
  while (!OthersHoldByte(descriptor_, kTurnByte) && OthersHoldByte(descriptor_, kWaitingByte) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

void BtrvGate::LeaveToWaiters(std::chrono::microseconds longest) {
  Leave();
  const auto until = std::chrono::steady_clock::now() + longest;
  while (OthersWaiting() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kWaitersPoll);
}

bool BtrvGate::OthersWaiting() const { return descriptor_ >= 0 && OthersHoldByte(descriptor_, kWaitingByte); }
