#include "tests/soak/LockWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/win32/LockByte.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/soak/SoakBoard.h"

namespace {

constexpr int kMaxDescriptors = 8192;

SoakBoard* g_board = nullptr;
int g_slot = -1;
// Never destroyed: the library closes files while the process ends, after static objects go.
const std::vector<std::string>* g_lockFiles = nullptr;
// The board's file number of the lock file each descriptor is open on, or -1.
std::atomic<int> g_fileOf[kMaxDescriptors];
// The descriptor holds its file's lock and has the process's mark.
std::atomic<bool> g_marked[kMaxDescriptors];
std::atomic<std::uint64_t> g_taken{0};
std::atomic<std::uint64_t> g_suspicions{0};

using OpenCall = int(const char*, int, ...);
using CloseCall = int(int);
using FcntlCall = int(int, int, ...);
using UnlinkCall = int(const char*);
using StatCall = int(const char*, struct stat*);
using FstatCall = int(int, struct stat*);

int FileNumberOf(const char* path) {
  for (std::size_t i = 0; i < g_lockFiles->size(); ++i)
    if ((*g_lockFiles)[i] == path) return static_cast<int>(i);
  return -1;
}

bool Known(int descriptor) { return descriptor >= 0 && descriptor < kMaxDescriptors; }

// False once the process is gone or a zombie: the kernel has then given back its locks.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos || end + 2 >= text.size()) return false;
  const char state = text[end + 2];
  return state != 'Z' && state != 'X';
}

// Another mark on the file this process has just marked: a second holder unless its process
// is dying (its locks then go at its end, which a moment shows).
void Suspect(int other, int file) {
  ++g_suspicions;
  HolderMark& mark = g_board->marks[other][file];
  const pid_t pid = mark.pid;
  for (int look = 0; look < 4; ++look) {
    if (pid == 0 || mark.pid != pid || !Alive(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ++g_board->doubleHolders;
  TellParent("violation two-holders " + (*g_lockFiles)[file] + " slots " + std::to_string(g_slot) + " and " +
             std::to_string(other) + " (pid " + std::to_string(pid) + ")");
}

void Mark(int descriptor, int file) {
  struct stat byDescriptor;
  struct stat byPath;
  if (ScopedSystemCall::Standard<FstatCall>("fstat")(descriptor, &byDescriptor) != 0 ||
      ScopedSystemCall::Standard<StatCall>("stat")((*g_lockFiles)[file].c_str(), &byPath) != 0 ||
      byDescriptor.st_ino != byPath.st_ino)
    return;  // the path names another file by now: the caller lets this one go and tries again
  HolderMark& own = g_board->marks[g_slot][file];
  if (own.pid != 0) {
    ++g_board->doubleHolders;
    TellParent("violation two-holders " + (*g_lockFiles)[file] + " twice in slot " + std::to_string(g_slot));
  }
  own.inode = byDescriptor.st_ino;
  own.pid = getpid();
  g_marked[descriptor] = true;
  ++g_taken;
  for (int other = 0; other < kMaxSlots; ++other)
    if (other != g_slot && g_board->marks[other][file].pid != 0) Suspect(other, file);
}

void Unmark(int descriptor) {
  if (!Known(descriptor) || !g_marked[descriptor].exchange(false)) return;
  const int file = g_fileOf[descriptor];
  if (file >= 0) g_board->marks[g_slot][file].pid = 0;
}

int WatchedOpen(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  const int descriptor = ScopedSystemCall::Standard<OpenCall>("open")(path, flags, mode);
  if (Known(descriptor)) {
    g_marked[descriptor] = false;
    g_fileOf[descriptor] = FileNumberOf(path);
  }
  return descriptor;
}

// The mark goes before the descriptor: a mark never outlives the hold.
int WatchedClose(int descriptor) {
  Unmark(descriptor);
  if (Known(descriptor)) g_fileOf[descriptor] = -1;
  return ScopedSystemCall::Standard<CloseCall>("close")(descriptor);
}

int WatchedFcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = ScopedSystemCall::Standard<FcntlCall>("fcntl")(descriptor, command, argument);
  const bool locking = command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_SETLK ||
                       command == F_SETLKW;
  if (result != 0 || !locking || !Known(descriptor) || g_fileOf[descriptor] < 0) return result;
  const struct flock* lock = static_cast<const struct flock*>(argument);
  if (lock->l_start != kLockByte) return result;
  if (lock->l_type == F_WRLCK && !g_marked[descriptor]) Mark(descriptor, g_fileOf[descriptor]);
  if (lock->l_type == F_UNLCK) Unmark(descriptor);
  return result;
}

// A delete of a lock file by the process that holds it (the end of a release) ends the hold.
int WatchedUnlink(const char* path) {
  const int file = FileNumberOf(path);
  if (file >= 0) {
    for (int descriptor = 0; descriptor < kMaxDescriptors; ++descriptor)
      if (g_fileOf[descriptor] == file && g_marked[descriptor]) Unmark(descriptor);
  }
  return ScopedSystemCall::Standard<UnlinkCall>("unlink")(path);
}

}  // namespace

void WatchLockFiles(SoakBoard* board, int slot, const std::vector<std::string>& lockFiles) {
  g_board = board;
  g_slot = slot;
  g_lockFiles = new std::vector<std::string>(lockFiles);
  for (auto& file : g_fileOf) file = -1;
  SystemCalls::Set("open", reinterpret_cast<SystemCallPointer>(&WatchedOpen));
  SystemCalls::Set("close", reinterpret_cast<SystemCallPointer>(&WatchedClose));
  SystemCalls::Set("fcntl", reinterpret_cast<SystemCallPointer>(&WatchedFcntl));
  SystemCalls::Set("unlink", reinterpret_cast<SystemCallPointer>(&WatchedUnlink));
}

std::uint64_t LocksTaken() { return g_taken; }
std::uint64_t HolderSuspicions() { return g_suspicions; }
