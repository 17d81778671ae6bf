#pragma once
// The soak's board: a small file that the driver and every process of the soak map shared.
// Each process marks on it the lock files it holds (LockWatch.h) and the drops it makes, so
// that a process that takes a lock sees any other holder of that file's lock at once, and a
// process that checks a delivered key knows whether a drop could have removed it since.
//
// A mark is set only while its process really holds the lock (after the lock is taken and
// seen to lie on the file the path names, before it is given back), so two marks on one file
// at once are two holders at once, unless the other process has died: the kernel gives back
// the locks of a dead process, and its marks stay until the driver, having reaped it, clears
// its slot.
//
// Thread-safety: every field is a lock-free atomic, shared between processes.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr int kMaxSlots = 32;
inline constexpr int kMaxFiles = 8;

struct HolderMark {
  std::atomic<pid_t> pid;  // 0 while nobody of the slot holds the file's lock
  std::atomic<std::uint64_t> inode;
};

struct SoakBoard {
  HolderMark marks[kMaxSlots][kMaxFiles];
  // Grows by one when a drop of the file starts and by one when it ends.
  std::atomic<std::uint64_t> dropEpoch[kMaxFiles];
  // A drop of the file by the slot is under way.
  std::atomic<bool> dropping[kMaxSlots][kMaxFiles];
  // Two holders of one lock seen at once, by any process.
  std::atomic<std::uint32_t> doubleHolders;

  // Maps the board file, made afresh and zeroed when `create`; null when it cannot.
  static SoakBoard* Map(const std::string& path, bool create);

  // A drop of `file` by `slot` is about to start, or has ended.
  void DropStarts(int slot, int file);
  void DropEnds(int slot, int file);
  // True when no drop of `file` is under way, with the epoch to compare later.
  bool Quiet(int file, std::uint64_t& epoch) const;

  // Forgets the marks and the drops under way of a slot whose process has been reaped.
  void ClearSlot(int slot);
};
