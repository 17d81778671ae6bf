// Several processes take, write, release and delete one lock file, and inside each critical
// section read, increment and write a counter file without any other protection. A sound
// lock loses no update and never lets two holders in at once, also while holders are killed
// at random; a deliberately weak release (delete after closing, without the lock) is caught
// by the same harness.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Handles.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kSections = 20000;
constexpr int kMaxCounter = kSections + 1024;
constexpr int kMaxKills = 4096;

// Shared by the harness and its workers through a mapped file.
struct Board {
  std::atomic<int> owner;       // pid of the process inside, 0 when nobody is
  std::atomic<int> overlaps;    // entries while another live process was inside
  std::atomic<int> duplicates;  // counter values read twice: lost updates
  std::atomic<int> sections;    // critical sections completed
  std::atomic<int> takeovers;   // entries after a holder the harness killed inside
  std::atomic<int> target;
  std::atomic<int> killCount;
  std::atomic<int> killed[kMaxKills];  // pids the harness killed, recorded before the signal
  std::atomic<unsigned char> seen[kMaxCounter];
};

// A holder killed inside leaves its pid as the owner. Its lock goes away while the kernel tears
// the process down, before it shows as a zombie, so asking /proc whether it still runs would
// count the next holder as an overlap; the harness records each victim before killing it.
bool WasKilled(const Board& board, int pid) {
  const int count = std::min(board.killCount.load(), kMaxKills);
  for (int i = 0; i < count; ++i)
    if (board.killed[i] == pid) return true;
  return false;
}

Board* MapBoard(const std::string& path, bool create) {
  int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
  if (descriptor < 0 || (create && ftruncate(descriptor, sizeof(Board)) != 0)) return nullptr;
  void* memory = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  close(descriptor);
  return memory == MAP_FAILED ? nullptr : static_cast<Board*>(memory);
}

int ReadCounter(int descriptor) {
  char text[16] = {};
  return pread(descriptor, text, 10, 0) == 10 ? std::atoi(text) : -1;
}

void WriteCounter(int descriptor, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%010d", value);
  (void)!pwrite(descriptor, text, 10, 0);
}

struct Folder {
  std::string lock;
  std::string counter;
  std::string board;
};

Folder FolderAt(const std::string& folder) {
  return {folder + "\\CLIENT.ilk", folder + "/counter", folder + "/board"};
}

// One critical section inside a held lock: the non-atomic increment and the checks. `stay`
// keeps the section open between the read and the write, for as long as a slow holder would.
void CriticalSection(Board& board, const Folder& files, useconds_t stay) {
  const int self = getpid();
  int previous = board.owner.exchange(self);
  if (previous != 0) ++(WasKilled(board, previous) ? board.takeovers : board.overlaps);
  int counter = open(files.counter.c_str(), O_RDWR | O_CLOEXEC);
  int value = ReadCounter(counter);
  if (stay != 0) usleep(stay);
  WriteCounter(counter, value + 1);
  close(counter);
  if (value >= 0 && value < kMaxCounter && board.seen[value].exchange(1) != 0) ++board.duplicates;
  ++board.sections;
  int expected = self;
  board.owner.compare_exchange_strong(expected, 0);
}

// Child role: take-write-release-delete until the board's target is reached.
int ContendRole(const std::vector<std::string>& args) {
  const Folder files = FolderAt(args[0]);
  const bool weak = args[1] == "weak";
  Board* board = MapBoard(files.board, false);
  if (board == nullptr) return 2;
  const char names[] = "MACHINE=PC07\r\nUSER=martin\r\n";
  TellParent("ready");
  while (board->sections < board->target && board->overlaps == 0 && board->duplicates == 0) {
    HANDLE lock = CreateFileA(files.lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
      sched_yield();
      continue;
    }
    DWORD written = 0;
    WriteFile(lock, names, sizeof names - 1, &written, nullptr);
    SetEndOfFile(lock);
    // The weak release leaves a window between its close and its delete; its holders stay
    // inside long enough for the holder that slips into that window to be caught there, so
    // the control fails in every run, not only when the scheduler happens to help.
    CriticalSection(*board, files, weak ? 200 : 0);
    CloseHandle(lock);
    if (weak) {
      sched_yield();
      unlink((args[0] + "/CLIENT.ilk").c_str());  // after closing, without the lock
    } else {
      DeleteFileA(files.lock.c_str());
    }
  }
  return 0;
}
const bool kContendRole = RegisterChildRole("contend", &ContendRole);

struct Outcome {
  int overlaps;
  int duplicates;
  int sections;
  int counter;
  int kills;
  int killedInside;  // holders killed inside their section
};

// A holder killed inside leaves its pid as the owner: the next holder counts it as a takeover,
// and one still there at the end has no successor yet.
int KilledInside(const Board& board) {
  const int owner = board.owner;
  return board.takeovers + (owner != 0 && WasKilled(board, owner) ? 1 : 0);
}

// Runs kProcesses workers until `target` sections are done (or a fault is seen); with
// `kill`, kills a random worker at random moments and starts a fresh one in its place.
Outcome RunContention(const char* variant, int target, bool kill) {
  const ScratchFolder scratch(std::string("contention-") + variant);
  const std::string& folder = scratch.Path();
  const Folder files = FolderAt(folder);
  Board* board = MapBoard(files.board, true);
  EXPECT_NE(board, nullptr);
  if (board == nullptr) return {};
  board->target = target;
  {
    int counter = open(files.counter.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    WriteCounter(counter, 0);
    close(counter);
  }
  std::vector<std::unique_ptr<ChildProcess>> workers;
  auto startWorker = [&] {
    auto worker = std::make_unique<ChildProcess>();
    EXPECT_TRUE(worker->Start("contend", {folder, variant}));
    EXPECT_EQ(worker->ReadLine(), "ready");
    return worker;
  };
  for (int i = 0; i < kProcesses; ++i) workers.push_back(startWorker());
  std::mt19937 random(12345);
  int kills = 0;
  // With kills, the run goes on past the sections until a few holders were killed inside, for
  // at most a bounded number of kills: on a loaded machine few kills land inside a section.
  constexpr int kHoldersToKill = 3;
  constexpr int kMostKills = 2000;
  while (board->overlaps == 0 && board->duplicates == 0) {
    if (board->sections >= board->target) {
      if (!kill || KilledInside(*board) >= kHoldersToKill || kills >= kMostKills) break;
      board->target += 500;
    }
    usleep(kill ? 1000 + random() % 5000 : 5000);
    if (!kill) continue;
    // Mostly the holder of the moment, else anyone.
    std::unique_ptr<ChildProcess>* victimSlot = &workers[random() % kProcesses];
    for (auto& worker : workers)
      if (random() % 4 != 0 && worker->Pid() == board->owner) victimSlot = &worker;
    std::unique_ptr<ChildProcess>& victim = *victimSlot;
    const int slot = board->killCount.fetch_add(1);
    if (slot < kMaxKills) board->killed[slot] = victim->Pid();
    victim->Kill();
    victim->Wait();
    ++kills;
    victim = startWorker();
  }
  for (auto& worker : workers) EXPECT_EQ(worker->Wait(), 0);
  int counter = open(files.counter.c_str(), O_RDONLY | O_CLOEXEC);
  Outcome outcome{board->overlaps, board->duplicates,   board->sections, ReadCounter(counter),
                  kills,           KilledInside(*board)};
  close(counter);
  munmap(board, sizeof(Board));
  return outcome;
}

void Report(const char* run, const Outcome& o) {
  std::printf("[ %s ] %d sections, counter %d, %d overlaps, %d lost updates, %d processes killed (%d inside)\n", run,
              o.sections, o.counter, o.overlaps, o.duplicates, o.kills, o.killedInside);
}

TEST(LockContention, NoLostUpdateAndNoOverlapAmongEightProcesses) {
  Outcome o = RunContention("sound", kSections, false);
  Report("sound", o);
  EXPECT_EQ(o.overlaps, 0);
  EXPECT_EQ(o.duplicates, 0);
  EXPECT_GE(o.sections, kSections);
  EXPECT_EQ(o.counter, o.sections);
}

TEST(LockContention, NoLostUpdateAndNoOverlapWhileHoldersAreKilled) {
  Outcome o = RunContention("sound", kSections, true);
  Report("sound, killed", o);
  EXPECT_EQ(o.overlaps, 0);
  EXPECT_EQ(o.duplicates, 0);
  EXPECT_GT(o.killedInside, 0) << "some kills must hit a holder";
  // A holder killed after writing the counter and before counting its section adds one.
  EXPECT_GE(o.counter, o.sections);
  EXPECT_LE(o.counter, o.sections + o.kills);
}

TEST(LockContention, TheHarnessCatchesAReleaseThatDeletesWithoutTheLock) {
  Outcome o = RunContention("weak", kSections, false);
  Report("weak", o);
  EXPECT_GT(o.overlaps + o.duplicates, 0) << "the negative control must fail";
}

}  // namespace
