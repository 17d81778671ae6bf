/*
 * Checks a registry of named objects that is shared inside one process and kept in a file under
 * /dev/shm named after the process id and start time. Tests either drive a registry accessor
 * directly (Attach, then Lock, then the name calls, then Unlock) or go through VSharedObject,
 * which creates the object on first use and drops its reference at scope end. The process-level
 * cases run in forked children, which report through their exit status. Reference counts and
 * Counted::alive carry over from one step to the next, so the order of calls inside a test
 * matters.
 */
#include "foundation/VPSRegistry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BlockStorage.h"
#include "foundation/Chaine.h"
#include "foundation/ThreadAnnotations.h"
#include "foundation/VSharedObject.h"
#include "platform/win32/Win32NamedObject.h"

namespace {

// Counts live instances through the default constructor and the destructor. The tests compare
// alive with absolute numbers, so a test must let go of its objects before it ends; a copy would
// go uncounted, which is why objects are reached by pointer.
struct Counted {
  static inline int alive = 0;
  Counted() noexcept { ++alive; }
  ~Counted() { --alive; }
  int value = 0;
};

// Holds the registry locked for the scope of one check.
class SCOPED_CAPABILITY Locked {
 public:
  // The registry must already be attached and must outlive this object. Declaring it after the
  // registry gives that order: the unlock runs before the registry is destroyed.
  explicit Locked(VPSRegistry& registry) ACQUIRE(registry) : registry_(registry) { registry_.Lock(); }
  ~Locked() RELEASE() { registry_.Unlock(); }

 private:
  VPSRegistry& registry_;
};

// The id appears twice, in decimal and then in upper-case hexadecimal: process 999999999 with
// start time 5 gives "...999999999.5.mapping.PStor3B9AC9FF".
std::string RegistryFilePath(pid_t process, unsigned long long start) {
  char path[128];
  std::snprintf(path, sizeof path, "/dev/shm/vormak.%d.%llu.mapping.PStor%X", process, start,
                static_cast<unsigned>(process));
  return path;
}

// F_OK asks for existence alone, not for read or write permission.
bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(Registry, NamesAreCutAt255CharactersAndCompareWithoutCase) {
  VPSRegistry registry;
  ASSERT_TRUE(registry.Attach());
  Locked locked(registry);
  // 300 characters, so 45 of them lie beyond the cut.
  const std::string longName = "N" + std::string(299, 'x');
  int object = 0;
  ASSERT_TRUE(registry.Register(longName.c_str(), &object));
  EXPECT_TRUE(registry.Exists(longName.substr(0, 255).c_str()));
  EXPECT_FALSE(registry.Exists(longName.substr(0, 254).c_str()));
  const std::string sameFirst255 = longName.substr(0, 255) + "DIFFERENT TAIL";
  // Succeeds although the tails differ, and adds a second reference; the two releases below depend
  // on it.
  EXPECT_EQ(registry.Reference(sameFirst255.c_str()), &object);
  EXPECT_EQ(registry.Release(longName.c_str()), nullptr);  // one reference left
  EXPECT_EQ(registry.Release(longName.c_str()), &object);  // the last one: removed
  EXPECT_FALSE(registry.Exists(longName.c_str()));

  // E9 and C9 are the small and capital e acute of Latin-1, so case folding has to reach past
  // ASCII.
  ASSERT_TRUE(registry.Register("Probe \xE9t\xE9", &object));
  EXPECT_TRUE(registry.Exists("PROBE \xC9T\xC9"));
  // A name that differs only in case is taken, and the refused call adds no reference: the two
  // releases below balance one Register and one Reference.
  EXPECT_FALSE(registry.Register("probe \xC9t\xE9", &object));
  EXPECT_EQ(registry.Reference("pRoBe \xE9T\xC9"), &object);
  EXPECT_FALSE(registry.Exists("Probe \xE9t\xE9 "));
  registry.Release("probe \xE9t\xE9");
  EXPECT_EQ(registry.Release("PROBE \xC9T\xC9"), &object);
  // An unknown name gives the same null as a name with references left, so null alone does not
  // tell the two apart.
  EXPECT_EQ(registry.Release("absent"), nullptr);
}

// The registry's map is reached only between Lock and Unlock; debug builds stop a caller that
// forgets the lock.
TEST(RegistryDeathTest, TheMapIsReachedOnlyBetweenLockAndUnlock) {
#ifdef NDEBUG
  GTEST_SKIP() << "contracts are asserted in debug builds";
#else
  // Runs the test binary again for each death check instead of continuing in a bare fork, which
  // matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VPSRegistry registry;
  ASSERT_TRUE(registry.Attach());
  int object = 0;
  // These calls break the lock rule on purpose: they stand in lambdas the thread-safety analysis
  // does not check, since it refuses them.
  EXPECT_DEATH([&]() NO_THREAD_SAFETY_ANALYSIS { registry.Exists("Contract"); }(), "Exists between Lock and Unlock");
  EXPECT_DEATH([&]() NO_THREAD_SAFETY_ANALYSIS { registry.Reference("Contract"); }(),
               "Reference between Lock and Unlock");
  EXPECT_DEATH([&]() NO_THREAD_SAFETY_ANALYSIS { registry.Register("Contract", &object); }(),
               "Register between Lock and Unlock");
  EXPECT_DEATH([&]() NO_THREAD_SAFETY_ANALYSIS { registry.Release("Contract"); }(),
               "Release between Lock and Unlock");
  // The deaths happened in child processes, so this registry is still attached and unlocked, and
  // the same call now succeeds.
  Locked locked(registry);
  EXPECT_FALSE(registry.Exists("Contract"));
#endif
}

TEST(Registry, AccessorsOfOneModuleCountTheirAttachments) {
  VPSRegistry first;
  ASSERT_TRUE(first.Attach());
  // Read rather than assumed to be 1, since other accessors of the process may be attached
  // already.
  unsigned int base = first.Attachments();
  {
    VPSRegistry second;
    ASSERT_TRUE(second.Attach());
    EXPECT_EQ(first.Attachments(), base + 1);
    // Detached by hand before its scope ends; the count checked below shows that the destructor
    // does not detach a second time.
    second.Detach();
    EXPECT_FALSE(second.IsAttached());
  }
  EXPECT_EQ(first.Attachments(), base);
}

TEST(Registry, SharedObjectsAreCreatedOnceAndDestroyedWithTheLastReference) {
  {
    VSharedObject<Counted> a("Counted probe");
    VSharedObject<Counted> b("COUNTED PROBE");
    Counted* object = a.Get();
    ASSERT_NE(object, nullptr);
    object->value = 42;
    EXPECT_EQ(b.Get(), object);
    EXPECT_EQ(Counted::alive, 1);
    {
      VSharedObject<Counted> c("counted probe");
      EXPECT_EQ(c.Get()->value, 42);
    }
    // The end of c gave back one reference of three; a and b still hold the object.
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
  // Looks the name up afresh, since the object's destruction alone would not show that its entry
  // is gone.
  VPSRegistry registry;
  ASSERT_TRUE(registry.Attach());
  Locked locked(registry);
  EXPECT_FALSE(registry.Exists("Counted probe"));
}

TEST(Registry, TheTextStorageIsTheRegisteredBlockStorage) {
  VSharedObject<BlockStorage> accessor("BlockStorage V2");
  EXPECT_EQ(accessor.Get(), TextBuffer::ProcessStorage());
}

TEST(Registry, LivesInThisProcessNameSpaceWithItsStartTime) {
  ASSERT_NE(TextBuffer::ProcessStorage(), nullptr);  // attached for the life of the test
  pid_t self = getpid();
  unsigned long long start = NamedObject::ProcessStartTime(self);
  ASSERT_NE(start, 0u);
  EXPECT_TRUE(FileExists(RegistryFilePath(self, start)));
}

// Runs body in a forked child and returns its exit status (0 when every check held).
template <class Body>
int InChild(Body body) {
  // The child leaves through _exit, so no static destructor or exit handler inherited from the
  // parent runs. Its checks return distinct codes because a failed gtest assertion in the child
  // would not reach the parent's results.
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  waitpid(child, &status, 0);
  // A child ended by a signal gives 100 plus the signal number: SIGALRM, 14 on Linux, gives 114,
  // apart from the small codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(Registry, AForkedChildGetsAFreshRegistryAndSharesNothingWithItsParent) {
  VSharedObject<Counted> parentObject("Parent only");
  ASSERT_NE(parentObject.Get(), nullptr);
  parentObject.Get()->value = 7;
  VPSRegistry parentRegistry;
  ASSERT_TRUE(parentRegistry.Attach());

  int status = InChild([&] {
    // What the child inherited is its own copy: changing it leaves the parent's alone.
    parentObject.Get()->value = 8;
    Chaine inherited("texts keep working in the child");
    if (inherited.Length() != 31) return 1;
    VPSRegistry fresh;
    if (!fresh.Attach()) return 2;
    fresh.Lock();
    bool sawParent = fresh.Exists("Parent only");
    int mine = 0;
    bool registered = fresh.Register("Child only", &mine);
    // Unlocks before the answers are examined, so no early return leaves the registry locked.
    fresh.Unlock();
    if (sawParent) return 3;
    if (!registered) return 4;
    if (!FileExists(RegistryFilePath(getpid(), NamedObject::ProcessStartTime(getpid())))) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(parentObject.Get()->value, 7);
  Locked locked(parentRegistry);
  EXPECT_FALSE(parentRegistry.Exists("Child only"));
  EXPECT_TRUE(parentRegistry.Exists("Parent only"));
}

TEST(Registry, AChildForkedWhileOtherThreadsAllocateTextsCanAllocate) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    // The constant churn makes it likely that a fork lands while a worker is inside the allocator.
    // The loop variable t is captured by value because it changes while the workers run.
    workers.emplace_back([&stop, t] {
      while (!stop.load(std::memory_order_relaxed)) Chaine churn = Chaine::Format("w%d", t);
    });
  }
  int failures = 0;
  for (int round = 0; round < 20; ++round) {
    failures += InChild([] {
                  alarm(10);  // a child stuck on a lock held by a thread it does not have dies
                  for (int i = 0; i < 1000; ++i) {
                    Chaine text = Chaine::Format("child %d", i);
                    if (text.IsEmpty()) return 1;
                  }
                  return 0;
                }) != 0;
  }
  // Must come before the joins, as the workers loop until they see it.
  stop = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures, 0);
}

TEST(Registry, AProcessReusingADeadProcessIdNeverMeetsItsObjectsAndRemovesThem) {
  int status = InChild([] {
    // Leftovers as a crashed process with this id (another start time) and a process that
    // no longer runs would leave them.
    pid_t self = getpid();
    // Start time 1 stands for an earlier process with the same id, so the name differs from the
    // one this child will use.
    const std::string reused = RegistryFilePath(self, 1);
    const std::string dead = "/dev/shm/vormak.999999999.5.mapping.PStor3B9AC9FF";
    for (const std::string& path : {reused, dead}) {
      // O_EXCL makes the check fail with code 1 rather than take over a file that is already
      // there.
      int descriptor = open(path.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
      if (descriptor < 0) return 1;
      if (ftruncate(descriptor, 4096) != 0) return 2;
      close(descriptor);
    }
    VPSRegistry registry;
    if (!registry.Attach()) return 3;
    registry.Lock();
    bool empty = !registry.Exists("BlockStorage V2") && !registry.Exists("Parent only");
    registry.Unlock();
    // One attachment, this accessor's own, shows that nothing was counted over from the leftovers.
    if (registry.Attachments() != 1 || !empty) return 4;
    if (FileExists(reused) || FileExists(dead)) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
