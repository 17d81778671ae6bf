// The folder overview on a real dictionary: free locks probed by creating and deleting each
// table's lock file once (seen through inotify), locks held by this process and by another,
// a leftover file, rubrics that are not tables, the data file's folder by the table's flags,
// and the data directory.

#include "coordination/VIxDicoLock.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ChaineText.h"

namespace {

// The lock-file events of some folders: "create NAME", "delete NAME", "open NAME" and how
// often each happened since the last Take.
class LockFileWatch {
 public:
  // The descriptor is non-blocking so that Take stops at an empty queue instead of waiting for an
  // event that may never come. A watch does not reach into subfolders, so the tests list the
  // dossier, the folder above it and the common folder separately.
  explicit LockFileWatch(const std::vector<std::string>& folders)
      : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& folder : folders)
      inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_DELETE | IN_OPEN);
  }
  ~LockFileWatch() { close(inotify_); }

  // Reading removes the events from the queue, so two calls in a row report separate periods.
  std::map<std::string, int> Take() {
    std::map<std::string, int> events;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = read(inotify_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // An event about the watched folder itself carries no name and has a length of 0.
        const std::string name = event->len > 0 ? event->name : "";
        // Data files and the dictionary live in the same folders, so everything but lock files is
        // dropped here.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ilk") {
          const char* kind = (event->mask & IN_CREATE) ? "create " : (event->mask & IN_DELETE) ? "delete " : "open ";
          ++events[kind + name];
        }
        // Events have varying sizes: the length counts the name with its padding, so header plus
        // length leads exactly to the next event.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return events;
  }

 private:
  int inotify_;
};

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A dossier folder inside a scratch folder (so that the folder above it is the test's own),
// with a common tables folder beside it: CLIENTS and STOCK in the dossier, ORDERS in the
// folder above (0x10000), RATES among the common tables (0x20000), each followed by a rubric
// that is not a table.
class VIxDicoLockFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dossier_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(common_.c_str(), 0777), 0);
    // The variable belongs to the whole process, which is why TearDown removes it again.
    setenv("VORMAK_COMMON_TABLES", common_.c_str(), 1);
    WriteDossier(dossier_,
                 {{"CLIENTS", "CLIENTS.DAT"},
                  {"ORDERS", "ORDERS.DAT", DRubricTable::kFileInParentFolder},
                  {"RATES", "RATES.DAT", DRubricTable::kFileInCommonFolder},
                  {"STOCK", "STOCK.DAT"}},
                 true);
    ASSERT_TRUE(handler_.Open(dossier_.c_str()));
  }
  void TearDown() override { unsetenv("VORMAK_COMMON_TABLES"); }

  // Null both for an unknown name and for a rubric that is not a table, such as NOTES1.
  DRubricTable* Table(const char* name) { return dynamic_cast<DRubricTable*>(handler_.m_Dico.FindRubric(name)); }
  static std::map<std::string, int> CreatedAndDeletedOnce(const std::vector<std::string>& names) {
    std::map<std::string, int> events;
    for (const std::string& name : names) {
      events["create " + name] = 1;
      events["delete " + name] = 1;
    }
    return events;
  }
  // The creations and deletions among the events.
  static std::map<std::string, int> CreationsAndDeletions(const std::map<std::string, int>& events) {
    // Creating a file also raises an open event, so the opens are left out before events are
    // compared with exact counts.
    std::map<std::string, int> kept;
    for (const auto& [event, count] : events)
      if (event.rfind("open ", 0) != 0) kept[event] = count;
    return kept;
  }

  // The order of these members matters: the two paths are built from scratch_, and handler_,
  // declared last, is destroyed first, before the scratch folder it has opened.
  ScratchFolder scratch_;
  const std::string dossier_ = scratch_.File("CO1");
  const std::string common_ = scratch_.File("common");
  DDicoHandler handler_;
};

TEST_F(VIxDicoLockFolder, WithNoLockHeldEachTablesFileIsCreatedAndDeletedOnce) {
  const VIxDicoLock overview(&handler_);
  // The watch starts after the overview is built, so only what the calls below do is counted.
  LockFileWatch watch({dossier_, scratch_.Path(), common_});
  EXPECT_FALSE(overview.ExistsOneLock());
  const auto expected = CreatedAndDeletedOnce({"CLIENTS.ilk", "ORDERS.ilk", "RATES.ilk", "STOCK.ilk"});
  EXPECT_EQ(CreationsAndDeletions(watch.Take()), expected);
  EXPECT_EQ(overview.GetLockInfos().Count(), 0u);
  // The first Take emptied the queue, so equal counts here mean that GetLockInfos probed each of
  // the four files once more by itself.
  EXPECT_EQ(CreationsAndDeletions(watch.Take()), expected);
  // The names are filled in beforehand to show that a free table clears them rather than leaving
  // the caller's text.
  VIxLock::LockInfos infos{"caller's", "caller's"};
  EXPECT_FALSE(overview.GetLockInfos(Table("RATES"), infos));
  EXPECT_STREQ(infos.machine, "");
  EXPECT_STREQ(infos.user, "");
}

TEST_F(VIxDicoLockFolder, HeldLocksAreNamedAndALeftoverFileIsProbedAway) {
  const std::string leftover = dossier_ + "/CLIENTS.ilk";
  WriteWholeFile(leftover, "MACHINE=GONE\r\nUSER=nobody\r\n");
  VIxLock ours((scratch_.File("ORDERS.DAT")).c_str());
  ASSERT_TRUE(ours.Lock());
  ChildProcess other;
  ASSERT_TRUE(other.Start("hold-lock", {dossier_ + "/STOCK.DAT", "pc-other"}));
  const std::string held = other.ReadLine();
  ASSERT_EQ(held.rfind("held\t", 0), 0u) << held;
  const std::string otherNames = held.substr(5);

  const VIxDicoLock overview(&handler_);
  const VIxDicoLock::LockMap locks = overview.GetLockInfos();
  EXPECT_FALSE(Exists(leftover)) << "the probe took the leftover file and deleted it";
  std::map<std::string, std::string> named;
  for (unsigned int i = 0; i < locks.Count(); ++i) {
    named[Text(locks.KeyAt(i)->GetDDFName())] = Text(locks.ValueAt(i).machine) + "\t" + Text(locks.ValueAt(i).user);
    if (i > 0) {
      EXPECT_LT(locks.KeyAt(i - 1), locks.KeyAt(i)) << "ordered by table pointer";
    }
  }
  const std::map<std::string, std::string> expected = {{"ORDERS", HolderNames()}, {"STOCK", otherNames}};
  EXPECT_EQ(named, expected);

  EXPECT_TRUE(overview.ExistsOneLock(Table("STOCK")));
  EXPECT_FALSE(overview.ExistsOneLock(Table("CLIENTS")));
  VIxLock::LockInfos infos;
  EXPECT_TRUE(overview.GetLockInfos(Table("ORDERS"), infos));
  EXPECT_EQ(Text(infos.machine) + "\t" + Text(infos.user), HolderNames());

  LockFileWatch watch({dossier_, scratch_.Path(), common_});
  EXPECT_TRUE(overview.ExistsOneLock());
  const std::map<std::string, int> events = watch.Take();
  EXPECT_EQ(events.count("open ORDERS.ilk"), 1u) << "the held lock was probed";
  EXPECT_EQ(events.count("open STOCK.ilk"), 0u) << "the walk stops at the first held lock";
}

// A folder where a table's lock file belongs: the indexer's Lock is refused there for ever, and
// the overview says so too, held by nobody it can name.
TEST_F(VIxDicoLockFolder, ALockPathNoOpenGetsIsHeldInTheOverviewAsForLock) {
  ASSERT_EQ(mkdir((dossier_ + "/STOCK.ilk").c_str(), 0777), 0);
  const VIxDicoLock overview(&handler_);
  EXPECT_TRUE(overview.ExistsOneLock());
  EXPECT_TRUE(overview.ExistsOneLock(Table("STOCK")));
  VIxLock::LockInfos infos{"caller's", "caller's"};
  EXPECT_TRUE(overview.GetLockInfos(Table("STOCK"), infos));
  EXPECT_STREQ(infos.machine, "");
  EXPECT_STREQ(infos.user, "");
  const VIxDicoLock::LockMap locks = overview.GetLockInfos();
  ASSERT_EQ(locks.Count(), 1u);
  EXPECT_EQ(locks.KeyAt(0), Table("STOCK"));
  EXPECT_STREQ(locks.ValueAt(0).machine, "");
  EXPECT_STREQ(locks.ValueAt(0).user, "");
  EXPECT_FALSE(VIxLock((dossier_ + "/STOCK.DAT").c_str()).Lock());
}

TEST_F(VIxDicoLockFolder, TheDataDirectoryIsGivenOrTakenFromTheHandler) {
  // The three sources in turn: a directory given by the caller is kept as it is, otherwise the
  // handler's path is used, and with neither there is none.
  EXPECT_STREQ(VIxDicoLock(&handler_, "C:\\X\\Y\\").GetDataDirectory(), "C:\\X\\Y\\");
  EXPECT_STREQ(VIxDicoLock(&handler_).GetDataDirectory(), handler_.GetPath());
  EXPECT_STREQ(VIxDicoLock().GetDataDirectory(), "");

  VIxDicoLock overview;
  overview.SetDicoHandler(&handler_);
  EXPECT_STREQ(overview.GetDataDirectory(), "") << "a new handler does not recompute it";
  overview.SetDataDirectory("");
  EXPECT_STREQ(overview.GetDataDirectory(), handler_.GetPath());
  const VIxDicoLock copy(overview);
  EXPECT_STREQ(copy.GetDataDirectory(), handler_.GetPath());
  // It starts with another directory and no handler, so the check below can pass only if the
  // assignment replaced the old directory.
  VIxDicoLock assigned(nullptr, "D:\\OTHER\\");
  assigned = overview;
  EXPECT_STREQ(assigned.GetDataDirectory(), handler_.GetPath());
}

// Tables whose data files are named as lock or stamp files have no lock file: the overview
// probes nothing of theirs (the probe would have truncated and deleted the data file itself).
TEST(VIxDicoLock, ATableWhoseDataFileIsNamedAsALockOrStampFileHasNoLock) {
  ScratchFolder scratch;
  WriteDossier(scratch.Path(), {{"CLIENTS", "CLIENTS.ilk"}, {"ORDERS", "ORDERS.IST"}}, false);
  for (const char* name : {"CLIENTS.ilk", "ORDERS.IST"}) WriteWholeFile(scratch.File(name), "data");
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(scratch.Path().c_str()));
  const VIxDicoLock overview(&handler);
  EXPECT_FALSE(overview.ExistsOneLock());
  EXPECT_EQ(overview.GetLockInfos().Count(), 0u);
  for (const char* table : {"CLIENTS", "ORDERS"}) {
    auto* rubric = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric(table));
    EXPECT_FALSE(overview.ExistsOneLock(rubric)) << table;
    VIxLock::LockInfos infos{"caller's", "caller's"};
    EXPECT_FALSE(overview.GetLockInfos(rubric, infos)) << table;
    EXPECT_STREQ(infos.machine, "");
  }
  for (const char* name : {"CLIENTS.ilk", "ORDERS.IST"})
    EXPECT_EQ(ReadWholeFile(scratch.File(name)), "data") << name;
}

// A dossier at the root of a drive ("P:\", on POSIX a folder "P:" of the working folder): the
// overview probes each table's lock file in that root and finds them free.
TEST(VIxDicoLock, ADossierAtARootProbesItsLockFilesThere) {
  ScratchFolder scratch;
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
  ASSERT_EQ(mkdir("P:", 0777), 0);
  WriteDossier("P:\\", {{"CLIENTS", "CLIENTS.DAT"}, {"ORDERS", "ORDERS.DAT", DRubricTable::kFileInParentFolder}},
               false);
  {
    DDicoHandler handler;
    ASSERT_TRUE(handler.Open("P:\\"));
    const VIxDicoLock overview(&handler);
    EXPECT_STREQ(overview.GetDataDirectory(), "P:\\");
    LockFileWatch watch({scratch.File("P:")});
    EXPECT_FALSE(overview.ExistsOneLock());
    std::map<std::string, int> changes = watch.Take();
    std::erase_if(changes, [](const auto& event) { return event.first.rfind("open ", 0) == 0; });
    const std::map<std::string, int> expected = {{"create CLIENTS.ilk", 1},
                                                 {"delete CLIENTS.ilk", 1},
                                                 {"create ORDERS.ilk", 1},
                                                 {"delete ORDERS.ilk", 1}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(overview.GetLockInfos().Count(), 0u);
  }
  ASSERT_EQ(chdir(previous), 0);
  std::free(previous);
}

TEST(VIxDicoLock, WithoutAHandlerTheFolderHasNoLocks) {
  // With no handler there are no tables to walk, so both calls must answer at once with nothing
  // found.
  const VIxDicoLock overview;
  EXPECT_FALSE(overview.ExistsOneLock());
  EXPECT_EQ(overview.GetLockInfos().Count(), 0u);
}

}  // namespace
