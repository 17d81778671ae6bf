/*
 * Exercises the event, critical section, single lock, thread and string classes in real use, with
 * real threads and short timeouts. Exclusion is probed from a second thread, because a section
 * lets its own owner in again. The thread-start tests park their workers on a manual-reset event
 * and count the entries of /proc/self/task before, during and after, so they depend on Linux.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CEvent.h"
#include "platform/mfc/CSingleLock.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWinThread.h"
#include "platform/win32/Win32CriticalSection.h"
#include "platform/win32/Win32Errors.h"

namespace {

// True when another thread can take the section within a short wait.
bool OtherThreadGets(CCriticalSection& section) {
  BOOL got = FALSE;
  std::thread other([&] {
    // A Lock from the holding thread would succeed and prove nothing, hence the extra thread. A
    // probe that gets in must also leave here, since no other thread may unlock for it.
    got = section.Lock(20);
    if (got) section.Unlock();
  });
  other.join();
  return got != FALSE;
}

TEST(CEvent, AutoResetKeepsAnUnawaitedSignalForExactlyOneWait) {
  CEvent wake;  // auto-reset, not signalled
  EXPECT_FALSE(wake.Lock(0));
  wake.SetEvent();
  wake.SetEvent();  // signals do not add up
  EXPECT_TRUE(wake.Lock(0));
  // The first wait used up the single signal left by both SetEvent calls, so this one runs into
  // its 10 ms timeout.
  EXPECT_FALSE(wake.Lock(10));
}

TEST(CEvent, ManualResetLetsEveryWaitThroughUntilReset) {
  // The arguments are the initial state, then manual reset. With (FALSE, TRUE) nothing passes
  // until SetEvent, and afterwards waits do not consume the signal.
  CEvent ended(FALSE, TRUE);
  ended.SetEvent();
  EXPECT_TRUE(ended.Lock(0));
  EXPECT_TRUE(ended.Lock(0));
  ended.ResetEvent();
  EXPECT_FALSE(ended.Lock(0));
  CEvent initially(TRUE, TRUE);
  EXPECT_TRUE(initially.Lock(0));
}

TEST(CEvent, WakesAThreadThatWaitsWithoutTimeout) {
  CEvent wake;
  std::atomic<bool> woken{false};
  std::thread sleeper([&] {
    wake.Lock();
    woken = true;
  });
  // Gives the sleeper time to reach its wait. If it is slower than that, the test still passes,
  // because the event keeps its signal for a late waiter.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woken);
  wake.SetEvent();
  sleeper.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(wake.Lock(0)) << "the woken waiter took the signal";
}

// A worker's owner waits for the worker's "ended" event and deletes it at once, while the
// worker may still be inside SetEvent. The sanitizer presets see any touch of the freed event.
TEST(CEvent, MayBeDestroyedOnceTheWaitForItsSignalReturns) {
  for (int round = 0; round < 2000; ++round) {
    for (BOOL manualReset : {FALSE, TRUE}) {
      auto* ended = new CEvent(FALSE, manualReset);
      std::thread worker([ended] { ended->SetEvent(); });
      ASSERT_TRUE(ended->Lock());
      delete ended;
      // The join comes after the delete on purpose. Joining first would end SetEvent before the
      // event is freed, and the overlap under test could not occur.
      worker.join();
    }
  }
}

TEST(CCriticalSection, ReentrantForItsOwnerAndExclusiveForOthers) {
  CCriticalSection section;
  {
    CSingleLock outer(&section, TRUE);
    EXPECT_TRUE(outer.IsLocked());
    {
      CSingleLock inner(&section);
      EXPECT_FALSE(inner.IsLocked());
      EXPECT_TRUE(inner.Lock());
      // If the repeated call entered the section again, it would need a second leave, and the
      // probe after outer.Unlock would find the section still held.
      EXPECT_TRUE(inner.Lock()) << "a held lock is not taken twice";
      EXPECT_FALSE(OtherThreadGets(section));
    }
    EXPECT_FALSE(OtherThreadGets(section)) << "the outer hold is still there";
    outer.Unlock();
    EXPECT_FALSE(outer.IsLocked());
    EXPECT_TRUE(OtherThreadGets(section));
    // Takes the section again so that the destructor has a hold to release.
    outer.Lock();
  }
  EXPECT_TRUE(OtherThreadGets(section)) << "leaving the scope released it";
}

// Leaving a section one does not hold is the caller's error; debug builds stop it.
TEST(CriticalSectionDeathTest, OnlyTheOwnerLeavesASection) {
#ifdef NDEBUG
  GTEST_SKIP() << "contracts are asserted in debug builds";
#else
  // This style runs the death test in a freshly started process instead of a bare fork, which
  // suits the statement below that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CCriticalSection section;
  EXPECT_DEATH(section.Unlock(), "only the owner unlocks a critical section");
  section.Lock();
  // Here the section has an owner, but the wrong thread unlocks it; the check above covers a
  // section nobody holds.
  EXPECT_DEATH(std::thread([&] { section.Unlock(); }).join(), "only the owner unlocks a critical section");
  section.Unlock();
  CRITICAL_SECTION raw;
  InitializeCriticalSection(&raw);
  EXPECT_DEATH(LeaveCriticalSection(&raw), "only the owner leaves a critical section");
  DeleteCriticalSection(&raw);
#endif
}

TEST(CSingleLock, WaitsOnAnEventAndReportsTimeOut) {
  CEvent wake;
  CSingleLock lock(&wake);
  EXPECT_FALSE(lock.Lock(5));
  EXPECT_FALSE(lock.IsLocked());
  wake.SetEvent();
  EXPECT_TRUE(lock.Lock(5));
}

size_t ThreadsOfThisProcess() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

struct Workers {
  std::atomic<int> ran{0};
  // Manual reset lets one SetEvent release all sixteen workers; an auto-reset event would let a
  // single one through.
  CEvent release{FALSE, TRUE};
};

UINT CountAndWait(LPVOID param) {
  Workers* workers = static_cast<Workers*>(param);
  workers->release.Lock();
  ++workers->ran;
  return 0;
}

TEST(AfxBeginThread, ThreadsRunTheirFunctionAndVanishWhenTheyEnd) {
  // A sanitizer runtime starts a helper thread of its own with the first thread; start and
  // join one first so that the count below sees only ours.
  std::thread([] {}).join();
  const size_t before = ThreadsOfThisProcess();
  Workers workers;
  constexpr int kThreads = 16;
  for (int i = 0; i < kThreads; ++i) ASSERT_NE(AfxBeginThread(&CountAndWait, &workers), nullptr);
  EXPECT_EQ(ThreadsOfThisProcess(), before + kThreads) << "started at once, not suspended";
  workers.release.SetEvent();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The test joins none of these threads, so it polls until the count falls back, for ten seconds
  // at most. Each worker increments ran before it ends, so a count back at its start means all
  // increments are done.
  while (ThreadsOfThisProcess() > before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(workers.ran, kThreads);
  EXPECT_EQ(ThreadsOfThisProcess(), before) << "every thread ended and was reclaimed";
}

TEST(AfxBeginThread, RefusesWhatItCannotHonour) {
  Workers workers;
  EXPECT_EQ(AfxBeginThread(nullptr, &workers), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(AfxBeginThread(&CountAndWait, &workers, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED), nullptr);
  EXPECT_EQ(workers.ran, 0);
}

TEST(CString, BuildsJoinsAndComparesBytes) {
  CString folder("/srv/");
  folder += "CO1";
  folder += '/';
  EXPECT_EQ(folder.GetLength(), 9);
  EXPECT_STREQ(folder, "/srv/CO1/");
  EXPECT_TRUE(folder == "/srv/CO1/");
  EXPECT_TRUE(CString(nullptr).IsEmpty());
  EXPECT_STREQ(static_cast<const char*>(CString()), "");
  // 'A' is 65 and the other byte 233. Compared as signed char, 233 would be -23 and sort first.
  EXPECT_TRUE(CString("A") < CString("\xE9"));  // bytes compare as unsigned
  CString copy = folder;
  copy = "other";
  EXPECT_STREQ(folder, "/srv/CO1/");
  EXPECT_STREQ(folder + "x.dat", "/srv/CO1/x.dat");
}

}  // namespace
