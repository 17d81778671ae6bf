// Processes, each with a host name of its own where the machine allows it, contend for one
// data file's index lock through VIxLock and, inside it, read, increment and write a counter
// file without any other protection. The lock is sound when the counter ends at the number of
// successful takes, no holder ever finds another inside, and every holder finds its own names
// in the lock file.

#include "coordination/VIxLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kRounds = 100;

// Shared by the test and its workers through a mapped file.
struct Board {
  std::atomic<int> inside;      // pid of the holder inside, 0 when nobody is
  std::atomic<int> overlaps;    // entries while another holder was inside
  std::atomic<int> wrongNames;  // lock files that did not name their holder
  std::atomic<int> takes;
  std::atomic<int> refusals;
  std::atomic<int> ownHostNames;
};

Board* MapBoard(const std::string& path, bool create) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
  if (descriptor < 0 || (create && ftruncate(descriptor, sizeof(Board)) != 0)) return nullptr;
  void* memory = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  close(descriptor);
  return memory == MAP_FAILED ? nullptr : static_cast<Board*>(memory);
}

int ReadCounter(const std::string& path) {
  char text[16] = {};
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = pread(descriptor, text, 10, 0) == 10;
  close(descriptor);
  return read ? std::atoi(text) : -1;
}

void WriteCounter(const std::string& path, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%010d", value);
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  (void)!pwrite(descriptor, text, 10, 0);
  close(descriptor);
}

// Inside the lock: the checks and the unprotected read-increment-write, slowed down so that a
// second holder, if the lock let one in, would be caught.
void CriticalSection(Board& board, const std::string& folder, const std::string& lockFile,
                     const std::string& expectedLockFile) {
  const int self = getpid();
  if (board.inside.exchange(self) != 0) ++board.overlaps;
  if (ReadWholeFile(lockFile) != expectedLockFile) ++board.wrongNames;
  const int value = ReadCounter(folder + "/counter");
  usleep(300);
  WriteCounter(folder + "/counter", value + 1);
  ++board.takes;
  int expected = self;
  board.inside.compare_exchange_strong(expected, 0);
}

// Child role: <folder> <worker number> <data file>; takes a host name of its own, says
// "ready", waits for "go", then makes kRounds attempts at the data file's lock, with a short
// pause of its own between them so that the others get their turns.
int ContendRole(const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  Board* board = MapBoard(folder + "/board", false);
  if (board == nullptr) return 2;
  if (TakeOwnHostName("pc-worker-" + args[1])) ++board->ownHostNames;
  const std::string expectedLockFile = ExpectedLockFileText();
  const std::string dataFile = folder + "/" + args[2];
  const std::string lockFile = dataFile.substr(0, dataFile.rfind('.')) + ".ilk";
  VIxLock lock(dataFile.c_str());
  TellParent("ready");
  if (ReadFromParent() != "go") return 3;
  for (int round = 0; round < kRounds; ++round) {
    usleep(static_cast<useconds_t>(random() % 2000));
    if (!lock.Lock()) {
      ++board->refusals;
      continue;
    }
    CriticalSection(*board, folder, lockFile, expectedLockFile);
    lock.Unlock();
  }
  return 0;
}
const bool kContendRole = RegisterChildRole("contend", &ContendRole);

struct Outcome {
  int takes;
  int refusals;
  int counter;
  int overlaps;
  int wrongNames;
  int ownHostNames;
};

// Runs kProcesses workers to the end. With `sharedFile`, all lock CLIENT.BTR; without, each
// locks a data file of its own, which excludes nobody: the harness must catch that.
Outcome RunContention(bool sharedFile) {
  const ScratchFolder scratch("coordination-contention");
  const std::string& folder = scratch.Path();
  Board* board = MapBoard(folder + "/board", true);
  EXPECT_NE(board, nullptr);
  if (board == nullptr) return {};
  WriteCounter(folder + "/counter", 0);
  std::vector<std::unique_ptr<ChildProcess>> workers;
  for (int i = 0; i < kProcesses; ++i) {
    const std::string dataFile = sharedFile ? "CLIENT.BTR" : "CLIENT-" + std::to_string(i) + ".BTR";
    workers.push_back(std::make_unique<ChildProcess>());
    EXPECT_TRUE(workers.back()->Start("contend", {folder, std::to_string(i), dataFile}));
  }
  for (auto& worker : workers) EXPECT_EQ(worker->ReadLine(), "ready");
  for (auto& worker : workers) worker->Send("go");
  for (auto& worker : workers) EXPECT_EQ(worker->Wait(), 0);
  const Outcome outcome{board->takes,    board->refusals,   ReadCounter(folder + "/counter"),
                        board->overlaps, board->wrongNames, board->ownHostNames};
  munmap(board, sizeof(Board));
  std::printf(
      "[ contention ] %s: %d processes (%d with a host name of their own), %d rounds each: %d takes, "
      "%d refused Locks, counter %d, %d overlaps, %d lock files not naming their holder\n",
      sharedFile ? "one lock" : "a lock each", kProcesses, outcome.ownHostNames, kRounds, outcome.takes,
      outcome.refusals, outcome.counter, outcome.overlaps, outcome.wrongNames);
  return outcome;
}

TEST(VIxLockContention, EightProcessesLoseNoUpdateAndNeverMeetInside) {
  const Outcome o = RunContention(true);
  RecordProperty("processes", kProcesses);
  RecordProperty("rounds", kRounds);
  RecordProperty("takes", o.takes);
  RecordProperty("violations", o.overlaps + o.wrongNames + (o.counter == o.takes ? 0 : 1));
  EXPECT_EQ(o.overlaps, 0);
  EXPECT_EQ(o.wrongNames, 0);
  EXPECT_EQ(o.counter, o.takes);
  EXPECT_EQ(o.takes + o.refusals, kProcesses * kRounds) << "every round ends in a take or a refusal";
}

TEST(VIxLockContention, TheHarnessCatchesProcessesThatLockDifferentFiles) {
  const Outcome o = RunContention(false);
  EXPECT_GT(o.overlaps + (o.takes - o.counter), 0) << "the negative control must fail";
}

}  // namespace
