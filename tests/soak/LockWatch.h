#pragma once
// Watches, in one process of the soak, the lock files of the dossier's data files through the
// system-call table (platform/win32/SystemCalls.h): every descriptor opened on one of them is
// remembered; when the lock byte (LockByte.h) of such a descriptor is taken exclusively and the
// path still names the file the descriptor is open on, the process holds that lock, and its
// mark goes on the board (SoakBoard.h) until the descriptor is closed or the process deletes
// the path (the release's delete holds the lock byte too). A process that marks a file while
// another live process's mark is there reports the two holders to the driver ("violation"
// line) and counts them on the board.
//
// Installed once, before the process uses the library; never taken out. Thread-safety: the
// observers run on any thread of the process.

#include <cstdint>
#include <string>
#include <vector>

struct SoakBoard;

// `lockFiles` are the paths of the lock files, in the order of the board's file numbers.
void WatchLockFiles(SoakBoard* board, int slot, const std::vector<std::string>& lockFiles);

// Locks this process took, and other holders it suspected (alive or not) while holding one.
std::uint64_t LocksTaken();
std::uint64_t HolderSuspicions();
