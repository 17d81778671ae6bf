/*
 * Exercises named mutexes, named shared memory, page allocation and critical sections through
 * their Win32 calls. Mutex ownership belongs to a thread, so contention is tested from a second
 * thread with its own handle, and the timing case runs in a child process whose wall clock is
 * shifted. Another case forks to show that a child cannot disturb its parent's objects. Names are
 * shared across the process, so each test uses its own and closes its handles. The last error is
 * read straight after the call it describes, because later calls may change it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/ThreadAnnotations.h"
#include "platform/win32/Win32CriticalSection.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32FileMapping.h"
#include "platform/win32/Win32Memory.h"
#include "platform/win32/Win32Mutex.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeTimeChild.h"

namespace {

// The result of a wait made on another thread, through a handle of its own.
DWORD WaitOnOtherThread(const char* name, DWORD milliseconds) {
  DWORD result = 0;
  // A new thread is needed because the owning thread would simply re-enter the mutex. Joining it
  // at once makes the captured result ready to read.
  std::thread([&] {
    HANDLE other = CreateMutexA(nullptr, FALSE, name);
    result = WaitForSingleObject(other, milliseconds);
    // An abandoned wait grants ownership too, so it also needs a release. Otherwise this thread
    // would end as the owner and leave the mutex abandoned for the next waiter.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(other);
    CloseHandle(other);
  }).join();
  return result;
}

TEST(NamedMutex, IsOneReentrantMutexPerNameOwnedByAThread) {
  // TRUE makes this thread the owner from the start, with a count of 1. The wait through the
  // second handle raises it to 2, and a release through either handle lowers the same count, so
  // the third release finds no ownership left.
  HANDLE first = CreateMutexA(nullptr, TRUE, "Test mutex/one");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, FALSE, "Test mutex/one");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  EXPECT_EQ(WaitForSingleObject(second, INFINITE), WAIT_OBJECT_0);  // re-entrant for its owner
  EXPECT_EQ(WaitOnOtherThread("Test mutex/one", 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitOnOtherThread("test mutex/one", 0), WAIT_OBJECT_0);  // names keep their case
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_EQ(WaitOnOtherThread("Test mutex/one", 0), WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_FALSE(ReleaseMutex(first));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(WaitOnOtherThread("Test mutex/one", 0), WAIT_OBJECT_0);
  CloseHandle(first);
  CloseHandle(second);
}

// Child role: holds a mutex and reports how long, on the monotonic clock, another thread's
// 300 ms wait for it lasted, and its result.
int TimedMutexWaitRole(const std::vector<std::string>&) {
  // Takes ownership at creation, so the other thread's wait can end only by timing out.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "Timed wait");
  const auto start = std::chrono::steady_clock::now();
  const DWORD result = WaitOnOtherThread("Timed wait", 300);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            start);
  // The report is the wait result, a space, and the milliseconds waited; the parent splits it at
  // the first space.
  TellParent(std::to_string(result) + " " + std::to_string(waited.count()));
  CloseHandle(mutex);
  return 0;
}
// Initialising this constant registers the role during program start-up. The name must match the
// one passed to StartWithFakeTime.
const bool kTimedMutexWaitRole = RegisterChildRole("timed-mutex-wait", &TimedMutexWaitRole);

// The child's wall clock is a day behind (libfaketime), its monotonic clock true: a wait whose
// deadline came from the wall clock would end at once.
TEST(NamedMutex, ATimedWaitLastsItsTimeWhateverTheWallClockSays) {
  if (!kFakeTimeUsable) GTEST_SKIP() << "ThreadSanitizer refuses a preloaded library ahead of its runtime";
  ASSERT_TRUE(FakeTimeInstalled()) << "scripts/ensure-deps.sh installs libfaketime";
  ChildProcess child;
  const bool started = StartWithFakeTime(child, "-1d", "timed-mutex-wait");
  ASSERT_TRUE(started);
  const std::string report = child.ReadLine();
  ASSERT_FALSE(report.empty());
  const std::size_t space = report.find(' ');
  ASSERT_NE(space, std::string::npos) << report;
  EXPECT_EQ(std::stoul(report.substr(0, space)), WAIT_TIMEOUT) << report;
  // Accepts 50 ms less than the requested 300, while a wait that ended at once would report a
  // value near 0.
  EXPECT_GE(std::stol(report.substr(space + 1)), 250) << "milliseconds waited: " << report;
  EXPECT_EQ(child.Wait(), 0);
}

TEST(NamedMutex, AWaitAfterTheOwnerEndedReportsItAbandoned) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not model the hand-over of an abandoned robust mutex";
#endif
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "Abandoned");
  ASSERT_NE(mutex, nullptr);
  HANDLE ownersHandle = nullptr;
  // The thread ends while still owning the mutex. Its handle is kept open outside the lambda until
  // the main thread has waited, so it is the end of the thread, not a closed handle, that abandons
  // the mutex.
  std::thread([&] {
    ownersHandle = CreateMutexA(nullptr, FALSE, "Abandoned");
    WaitForSingleObject(ownersHandle, INFINITE);
  }).join();
  // WAIT_ABANDONED also hands over ownership, so the release below succeeds. The state is reported
  // once: the next wait returns a plain WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
  CloseHandle(ownersHandle);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(NamedObjects, RefuseBadInputWithPreciseErrors) {
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, std::string(300, 'n').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), 206u);
  // The address of a local is a non-null pointer that was never registered, so the calls have to
  // reject it by lookup and not by a null check.
  int notAHandle = 0;
  EXPECT_EQ(WaitForSingleObject(&notAHandle, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseMutex(&notAHandle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Without a file behind it a mapping needs a size, so zero is refused.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "Empty"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateFileMappingA(&notAHandle, nullptr, PAGE_READWRITE, 0, 16, "File"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(MapViewOfFile(&notAHandle, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // This call takes a view address and not a handle, hence a different error from the calls above.
  EXPECT_FALSE(UnmapViewOfFile(&notAHandle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "Small");
  ASSERT_NE(mapping, nullptr);
  // One byte more than the 16-byte mapping holds.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 17), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A valid handle is not enough for a wait: a mapping is not a waitable object.
  EXPECT_EQ(WaitForSingleObject(mapping, 0), WAIT_FAILED);
  CloseHandle(mapping);
}

TEST(NamedMapping, IsOneMemoryPerNameWhileAHandleIsOpen) {
  HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Shared block");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Shared block");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A length of 0 maps the whole block.
  auto* written = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  auto* read = static_cast<char*>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 4096));
  ASSERT_NE(written, nullptr);
  ASSERT_NE(read, nullptr);
  // The views have different addresses, so text written through one and read through the other
  // proves shared memory and not a shared pointer.
  EXPECT_NE(written, read);
  EXPECT_EQ(read[4095], 0);
  std::strcpy(written, "seen through every view");
  EXPECT_STREQ(read, "seen through every view");
  CloseHandle(first);
  CloseHandle(second);
  EXPECT_STREQ(read, "seen through every view");  // views outlive the handles
  EXPECT_TRUE(UnmapViewOfFile(written));
  EXPECT_TRUE(UnmapViewOfFile(read));
  // The address stopped being a view with the first unmap, so a second one fails.
  EXPECT_FALSE(UnmapViewOfFile(read));

  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Shared block");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the last handle removed the old one
  auto* fresh = static_cast<char*>(MapViewOfFile(again, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  EXPECT_EQ(fresh[0], 0);
  UnmapViewOfFile(fresh);
  CloseHandle(again);
}

TEST(NamedObjects, AForkedChildNeverChangesItsParentsObjects) {
  // The mapping and the mutex hold the same name at the same time without clashing.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Inherited");
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "Inherited");
  ASSERT_NE(mapping, nullptr);
  ASSERT_NE(mutex, nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Evaluated before the closes, while the last error still belongs to the wait. Handles
    // inherited through fork are refused in the child.
    bool waitRefused = WaitForSingleObject(mutex, 0) == WAIT_FAILED && GetLastError() == ERROR_INVALID_HANDLE;
    CloseHandle(mutex);
    CloseHandle(mapping);
    // The parent still holds this name, yet the child gets a new object: names do not carry over
    // to a forked process.
    HANDLE own = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Inherited");
    bool fresh = own != nullptr && GetLastError() == ERROR_SUCCESS;
    CloseHandle(own);
    // _exit skips the exit handlers and buffered output copied from the parent, and the exit code
    // carries both checks back.
    _exit(waitRefused && fresh ? 0 : 1);
  }
  // If waitpid fails, status stays at -1, which does not count as a normal exit, so the check
  // below fails.
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Runs after the child has ended, so its closes have already happened.
  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Inherited");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // the child's close left it in place
  CloseHandle(again);
  CloseHandle(mapping);
  CloseHandle(mutex);
}

TEST(PageAllocation, CommitsZeroedPagesAndReleasesThemWhole) {
  auto* memory = static_cast<unsigned char*>(VirtualAlloc(nullptr, 10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
  // The OR is zero only if both the first and the last requested byte are zero.
  EXPECT_EQ(memory[0] | memory[9999], 0);
  memory[9999] = 1;
  // A release must pass size 0 and frees the whole allocation. The refused calls leave the memory
  // in place, as the successful release after them shows.
  EXPECT_FALSE(VirtualFree(memory, 10000, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(memory, 0, MEM_DECOMMIT));
  EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(memory, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  int local = 0;
  // An address that did not come from VirtualAlloc is refused, like one already released.
  EXPECT_FALSE(VirtualFree(&local, 0, MEM_RELEASE));
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x40), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;
  // The thread-safety analysis knows nothing of re-entrance, which this loop uses on purpose.
  auto work = [&]() NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(&section);
      EnterCriticalSection(&section);
      // A plain long, so updates could be lost if two threads were inside together. Three threads
      // of 20000 rounds must give exactly 60000.
      ++counter;
      LeaveCriticalSection(&section);
      LeaveCriticalSection(&section);
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  // Deleted only after all three threads have been joined, when none can still be using it.
  DeleteCriticalSection(&section);
}

}  // namespace
