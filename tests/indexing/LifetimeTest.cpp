// Beginnings and ends of the background work: a file thread destroyed before its worker has
// started, a worker that cannot be started at all, the library unloading or the dictionary
// closing while a build runs (the build stops), indexers and dictionaries of static storage
// ending with the process, and processes that end from inside a callback or while they hold
// the dictionary's lock, in children started afresh.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "coordination/VIxLock.h"
#include "indexing/VIxFileThread.h"
#include "tests/indexing/IndexingTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SlowFiles.h"

namespace {

// The client and the indexer of the "late-indexer" role: made before main, so before anything
// uses the manager, and filled only once the role runs.
RecordingClient gLateClient;
std::unique_ptr<VIxIndexer> gLateIndexer;

VIxIndex Year() { return IndexOf({"YEAR"}, true, true); }
VIxIndex Month() { return IndexOf({"MONTH"}, true, true); }

TEST(FileThreadLifetime, DestroyingAFileThreadAtOnceWaitsForItsWorker) {
  IndexingDossier dossier({{"CLIENTS.DAT", 0}});
  VIxLock lock(dossier.DataFile().c_str());
  ASSERT_TRUE(lock.Lock());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(lock.Lock());
    // The worker may not have run a single instruction yet.
    delete new VIxFileThread(dossier.Table(), dossier.DataFile().c_str(), "", &lock);
  }
  EXPECT_TRUE(lock.IsLockedByMe()) << "each file thread gave back the one hold it was given";
  lock.Unlock();
  EXPECT_FALSE(FileExists(dossier.LockFile()));
}

// Makes every thread started from now on ask for a stack no system gives, so that starting one
// fails, until the object goes.
class ThreadsCannotStart {
 public:
  ThreadsCannotStart() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t(1) << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsCannotStart() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  ThreadsCannotStart(const ThreadsCannotStart&) = delete;
  ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

  static bool Holds() {
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
      return true;
    pthread_join(thread, nullptr);
    return false;
  }

 private:
  pthread_attr_t saved_;
};

TEST(FileThreadLifetime, AWorkerThatCannotStartGivesEveryRequestAResult) {
  IndexingDossier dossier({{"CLIENTS.DAT", 20}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  {
    ThreadsCannotStart noThreads;
    if (!ThreadsCannotStart::Holds()) GTEST_SKIP() << "this system starts threads of any stack size";
    indexer.Get(Year());
    indexer.Get(Month());
  }
  ASSERT_TRUE(DeliverAll(std::chrono::seconds(20))) << "nobody waits for a worker that never ran";
  ASSERT_EQ(client.outcomes.size(), 2u);
  for (const Outcome& outcome : client.outcomes) {
    EXPECT_EQ(outcome.code, VIxError::eBtrvWrite);
    EXPECT_EQ(outcome.status, 0);
  }
  EXPECT_FALSE(FileExists(dossier.LockFile()));
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM"}));
}

// Child role "static-indexer" <dossier folder>: the first user of the manager in the process
// is an indexer of static storage. It has YEAR built and delivered, asks for MONTH, tells the
// outcome of YEAR and returns, so the process ends through static destruction with MONTH not
// delivered: the indexer goes first, then the manager ends MONTH's build and gives back the lock.
int StaticIndexerRole(const std::vector<std::string>& args) {
  static DDicoHandler handler;
  if (!handler.Open(args[0].c_str())) return 2;
  static RecordingClient client;
  static VIxIndexer indexer(&client, TableAt(handler, 0), "", "");
  indexer.Get(Year());
  if (!DeliverUntil([] { return !client.outcomes.empty(); }, std::chrono::seconds(60))) return 3;
  const Outcome& year = client.outcomes[0];
  TellParent(year.done ? std::to_string(year.keyNumber) + ":" + year.index : "error " + std::to_string(year.code));
  indexer.Get(Month());
  return 0;
}
const bool kStaticIndexerRole = RegisterChildRole("static-indexer", &StaticIndexerRole);

// Long enough for any child of these tests to end, even on a loaded machine; a child that has
// not ended by then hangs.
constexpr int kChildEnds = 60000;

// Another process can take the file's lock and the folder: the child gave both back.
void ExpectLockAndFolderFree(IndexingDossier& dossier) {
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-lock", {dossier.DataFile(), "-"}));
  EXPECT_EQ(holder.ReadLine().rfind("held", 0), 0u) << "another process takes the file's lock";
  EXPECT_TRUE(dossier.Handler().SetExclusive(true)) << "no other process holds the folder";
  dossier.Handler().SetExclusive(false);
}

// Child role "late-indexer" <dossier folder>: fills gLateIndexer, asks for YEAR and returns, so
// the process ends with the build under way and the indexer is destroyed after everything
// made once the role ran, the manager included.
int LateIndexerRole(const std::vector<std::string>& args) {
  static DDicoHandler handler;
  if (!handler.Open(args[0].c_str())) return 2;
  gLateIndexer = std::make_unique<VIxIndexer>(&gLateClient, TableAt(handler, 0), "", "");
  gLateIndexer->Get(Year());
  return gLateClient.outcomes.empty() ? 0 : 3;
}
const bool kLateIndexerRole = RegisterChildRole("late-indexer", &LateIndexerRole);

TEST(ManagerLifetime, AnIndexerMadeBeforeTheFirstUseOfTheManagerEndsAfterIt) {
  IndexingDossier dossier({{"CLIENTS.DAT", 200}});
  ChildProcess child;
  ASSERT_TRUE(child.Start("late-indexer", {dossier.Folder()}));
  // A manager gone before the indexer would be used by the indexer's destructor: the
  // sanitizer builds end such a child with a report and a failing exit code.
  EXPECT_EQ(child.WaitFor(kChildEnds), 0);
  ExpectLockAndFolderFree(dossier);
}

// A table whose build of YEAR, with every read or every write of a file slowed by kSlowFile,
// would last seconds: long enough for a child to unload in the middle of it.
constexpr unsigned kSlowBuildRecords = 10000;
constexpr std::chrono::microseconds kSlowFile{10000};

// Slows every read (to catch the build scanning) or every write (to catch it finishing, when
// it writes its last pages) of a file for the rest of the process, asks for YEAR then MONTH,
// and waits until the engine shows YEAR's build in `phase` ("scanning" or "finishing"); false
// when it never does.
bool AskDuringASlowBuild(VIxIndexer& indexer, const std::string& phase) {
  const bool scanning = phase == "scanning";
  static SlowFiles* const slow = new SlowFiles(scanning ? kSlowFile : std::chrono::microseconds(0),
                                               scanning ? std::chrono::microseconds(0) : kSlowFile);
  static_cast<void>(slow);
  indexer.Get(Year());
  indexer.Get(Month());
  return WaitForPhase(Text(indexer.PathName()), scanning ? BTRV_BUILD_SCANNING : BTRV_BUILD_FINISHING);
}

// Child role "unload-during-build" <dossier folder> <how> <phase>: asks for YEAR and MONTH on
// the dossier's first table, waits until YEAR's build is in `phase` (AskDuringASlowBuild),
// tells "ending", and
//   "exit"     ends the process with std::exit(0): the library unloads with the build running
//              and MONTH queued;
//   "close"    closes the dictionary, the indexer kept, and tells "heard <n>": the outcomes
//              its client heard, every delivery made;
//   "destroy"  destroys the indexer, then the dictionary handler, and tells the same;
//   "static"   returns: its handler and indexer are of static storage, made after the
//              manager's first use, so the process's end destroys the handler first.
int UnloadDuringBuildRole(const std::vector<std::string>& args) {
  const std::string& how = args[1];
  const std::string& phase = args[2];
  if (how == "static") {
    VIxManager::Default().IsRunning();
    static DDicoHandler handler;
    if (!handler.Open(args[0].c_str())) return 2;
    static RecordingClient client;
    static VIxIndexer indexer(&client, TableAt(handler, 0), "", "");
    if (!AskDuringASlowBuild(indexer, phase)) return 3;
    TellParent("ending");
    return 0;
  }
  auto handler = std::make_unique<DDicoHandler>();
  if (!handler->Open(args[0].c_str())) return 2;
  RecordingClient client;
  auto indexer = std::make_unique<VIxIndexer>(&client, TableAt(*handler, 0), "", "");
  if (!AskDuringASlowBuild(*indexer, phase)) return 3;
  TellParent("ending");
  if (how == "exit") std::exit(0);
  if (how == "close") {
    handler->Close();
  } else {
    indexer.reset();
    handler.reset();
  }
  DeliverAll(std::chrono::seconds(20));
  TellParent("heard " + std::to_string(client.outcomes.size()));
  return 0;
}
const bool kUnloadDuringBuildRole = RegisterChildRole("unload-during-build", &UnloadDuringBuildRole);

TEST(ManagerLifetime, UnloadingOrClosingTheDictionaryDuringABuildStopsItAndLeavesTheFileAsBefore) {
  const std::vector<std::string> before = {"0:CODE", "1:NAME*,-CODE%%DM"};
  const std::vector<std::string> built = {"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR%%DM"};
  struct UnloadCase {
    const char* how;
    const char* phase;
    // Stopped, the build leaves the file's keys as they were; caught while it finishes, it ends.
    const std::vector<std::string>& keys;
  };
  const UnloadCase cases[] = {
      {"exit", "scanning", before},   {"close", "scanning", before}, {"destroy", "scanning", before},
      {"static", "scanning", before}, {"exit", "finishing", built},  {"close", "finishing", built},
  };
  for (const UnloadCase& test : cases) {
    SCOPED_TRACE(std::string(test.how) + " while " + test.phase);
    IndexingDossier dossier({{"CLIENTS.DAT", kSlowBuildRecords}});
    ChildProcess child;
    ASSERT_TRUE(child.Start("unload-during-build", {dossier.Folder(), test.how, test.phase}));
    ASSERT_EQ(child.ReadLine(kChildEnds), "ending");
    const auto ending = std::chrono::steady_clock::now();
    if (std::string(test.how) == "close" || std::string(test.how) == "destroy") {
      EXPECT_EQ(child.ReadLine(kChildEnds), "heard 0") << "the build's outcome is delivered to nobody";
    }
    // Waiting for the build instead of stopping it, the child would end too, seconds later,
    // with the key made: the keys tell which happened.
    ASSERT_EQ(child.WaitFor(kChildEnds), 0) << "-1: the child still runs";
    // Printed, not checked: every read or write of the child is slowed (kSlowFile), its end
    // included, and the benchmark gives the figure on an unslowed file.
    std::cout
        << test.how << " while " << test.phase << ": the child ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ending).count()
        << " ms after it began to end\n";
    EXPECT_FALSE(FileExists(dossier.LockFile()));
    ExpectLockAndFolderFree(dossier);
    EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), test.keys) << "MONTH, queued, never ran";
    EXPECT_EQ(ReadProgress(dossier.DataFile()).phase, BTRV_BUILD_NONE);
    {
      OpenedFile file;
      ASSERT_EQ(file.Open(dossier.DataFile()), 0);
      EXPECT_EQ(file.RecordCount(), kSlowBuildRecords);
      EXPECT_EQ(file.Walk(0).size(), kSlowBuildRecords);
      EXPECT_EQ(file.Walk(1).size(), kSlowBuildRecords);
    }

    // The key builds here afterwards (or is found, when the child's build ended).
    RecordingClient client;
    VIxIndexer indexer(&client, dossier.Table(), "", "");
    indexer.Get(Year());
    ASSERT_TRUE(DeliverAll(std::chrono::seconds(60)));
    ASSERT_EQ(client.outcomes.size(), 1u);
    EXPECT_TRUE(client.outcomes[0].done);
    EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), built);
  }
}

// Ends the process as an application that exits in the middle of a walk of the dictionary.
[[noreturn]] void ExitHoldingTheDictionaryLock(DDicoHandler& handler) NO_THREAD_SAFETY_ANALYSIS {
  handler.Lock(1);
  std::exit(0);
}

// Child role "end-from" <dossier folder> <where>: asks for YEAR then MONTH and ends the process
// with std::exit(0) from `where`:
//   "callback"         inside YEAR's OnDone, delivered by Notify, MONTH not delivered yet;
//   "dictionary-lock"  from the main flow, holding the dictionary's Lock(1), which the worker
//                      needs to go on;
//   "callback-locked"  inside YEAR's OnDone, having taken the dictionary's Lock(1) there.
int EndFromRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  if (!handler.Open(args[0].c_str())) return 2;
  const std::string where = args[1];
  RecordingClient client;
  VIxIndexer indexer(&client, TableAt(handler, 0), "", "");
  if (where == "dictionary-lock") {
    handler.Lock(1);
    indexer.Get(Year());
    indexer.Get(Month());
    // The worker picks YEAR and waits for the lock.
    VIxManagerTestHook::WaitUntilStarted();
    std::exit(0);
  }
  client.during = [&] {
    if (where == "callback-locked") ExitHoldingTheDictionaryLock(handler);
    std::exit(0);
  };
  indexer.Get(Year());
  indexer.Get(Month());
  DeliverAll(std::chrono::seconds(60));
  return 3;
}
const bool kEndFromRole = RegisterChildRole("end-from", &EndFromRole);

TEST(ProcessEnd, AProcessThatExitsFromAnywhereEndsAndGivesBackTheLockAndTheFolder) {
  for (const char* where : {"callback", "dictionary-lock", "callback-locked"}) {
    SCOPED_TRACE(where);
    IndexingDossier dossier({{"CLIENTS.DAT", 200}});
    ChildProcess child;
    ASSERT_TRUE(child.Start("end-from", {dossier.Folder(), where}));
    EXPECT_EQ(child.WaitFor(kChildEnds), 0) << "-1: the child still runs";
    ExpectLockAndFolderFree(dossier);
  }
}

TEST(ManagerLifetime, AnIndexerOfStaticStorageEndsBeforeTheManager) {
  IndexingDossier dossier({{"CLIENTS.DAT", 200}});
  ChildProcess child;
  ASSERT_TRUE(child.Start("static-indexer", {dossier.Folder()}));
  EXPECT_EQ(child.ReadLine(), "2:YEAR%%DM");
  // A manager destroyed before the indexer would be used by the indexer's destructor: the
  // sanitizers end such a child with a report and a failing exit code.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(FileExists(dossier.LockFile()));
}

}  // namespace
