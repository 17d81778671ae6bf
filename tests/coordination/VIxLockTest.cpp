// The index lock within one process: levels and the file they keep, the file's bytes, a
// leftover file, two objects on one file, the pauses a refused Lock asks for, the reading of a
// holder's names, the lock-file path, folder exclusivity levels, and levels shared between
// threads.

#include "coordination/VIxLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Handles.h"
#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RecordedPauses.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ChaineText.h"

namespace {

// Any failure of stat reads as false, not only a missing file; the tests use it to watch the lock
// file appear and vanish.
bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Holds a file as another lock holder does (writing, read-only sharing) with a given content.
class RawHolder {
 public:
  // CREATE_ALWAYS empties a file left by an earlier holder, so the file has exactly the given
  // content. The handle stays open afterwards: while the object lives, others may read the file
  // but not open it for writing.
  RawHolder(const std::string& path, const std::string& content)
      : handle_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    // WriteFile requires somewhere to put the count when no OVERLAPPED is passed, even though the
    // count is not used.
    DWORD written = 0;
    WriteFile(handle_, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  }
  // Closing ends the hold but leaves the file on disk; the next RawHolder on that path overwrites
  // it.
  ~RawHolder() { CloseHandle(handle_); }
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with null.
  bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(VIxLock, LevelsKeepTheFileUntilTheLastUnlock) {
  const ScratchFolder folder;
  const std::string lockFile = folder.File("CLIENT.ilk");
  struct Step {
    const char* event;
    bool heldAfter;
    bool fileAfter;
  };
  // The level runs 0, 1, 2, 1, 0, 0, 1, 0. The file goes only when the level falls from 1 to 0.
  // The extra Unlock at 0 must not count below zero, or the Lock and Unlock after it would no
  // longer form a complete take and release.
  const Step steps[] = {
      {"Unlock", false, false},  // on a free lock: nothing
      {"Lock", true, true},     {"Lock", true, true}, {"Unlock", true, true},   {"Unlock", false, false},
      {"Unlock", false, false}, {"Lock", true, true}, {"Unlock", false, false},
  };
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  int position = 0;
  for (const Step& step : steps) {
    if (std::string(step.event) == "Lock") {
      EXPECT_TRUE(lock.Lock()) << "step " << position;
    } else {
      lock.Unlock();
    }
    EXPECT_EQ(lock.IsLockedByMe(), step.heldAfter) << "step " << position << " " << step.event;
    EXPECT_EQ(Exists(lockFile), step.fileAfter) << "step " << position << " " << step.event;
    ++position;
  }
  {
    // By now the first object is back at level 0, so it does not stand in the way. This one is
    // never unlocked, so leaving the block has to undo all three levels.
    VIxLock deep(folder.File("CLIENT.BTR").c_str());
    for (int level = 0; level < 3; ++level) ASSERT_TRUE(deep.Lock());
    EXPECT_TRUE(Exists(lockFile));
  }
  EXPECT_FALSE(Exists(lockFile)) << "the destructor gives back every level";
}

TEST(VIxLock, TheFileNamesThisMachineAndUserByteForByte) {
  const ScratchFolder folder;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  ASSERT_TRUE(lock.Lock());
  // Read while the lock is still held, because the last Unlock deletes the file.
  EXPECT_EQ(ReadWholeFile(folder.File("CLIENT.ilk")), ExpectedLockFileText());
}

TEST(VIxLock, ALeftoverFileHeldByNobodyIsTakenOver) {
  const ScratchFolder folder;
  const std::string lockFile = folder.File("CLIENT.ilk");
  // At 77 bytes this is longer than an ordinary pair of names, so an overwrite without truncation
  // would leave a tail and fail the comparison below.
  const std::string leftover = "MACHINE=GONE\r\nUSER=somebody-with-a-long-name\r\nand more bytes than the names\r\n";
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  WriteWholeFile(lockFile, leftover);
  EXPECT_FALSE(lock.IsLockedByAnyone());
  EXPECT_FALSE(Exists(lockFile)) << "the probe deletes the file it took";
  // Written a second time because the probe removed the first copy; Lock must meet a leftover too.
  WriteWholeFile(lockFile, leftover);
  ASSERT_TRUE(lock.Lock());
  EXPECT_EQ(ReadWholeFile(lockFile), ExpectedLockFileText()) << "truncated and rewritten";
}

TEST(VIxLock, TwoObjectsOnOneFileExcludeEachOther) {
  const ScratchFolder folder;
  const std::string dataFile = folder.File("CLIENT.BTR");
  VIxLock first(dataFile.c_str());
  VIxLock second(dataFile.c_str());
  ASSERT_TRUE(first.Lock());
  EXPECT_FALSE(second.Lock());
  EXPECT_FALSE(second.IsLockedByMe());
  EXPECT_TRUE(second.IsLockedByAnyone());
  EXPECT_TRUE(first.IsLockedByAnyone());

  VIxLock::LockInfos infos{"caller's machine", "caller's user"};
  EXPECT_TRUE(second.GetLockerId(infos));
  EXPECT_EQ(Text(infos.machine) + "\t" + Text(infos.user), HolderNames());
  infos = {"caller's machine", "caller's user"};
  EXPECT_TRUE(first.GetLockerId(infos)) << "the holder itself";
  EXPECT_STREQ(infos.machine, "");
  EXPECT_STREQ(infos.user, "");

  first.Unlock();
  infos = {"caller's machine", "caller's user"};
  EXPECT_FALSE(second.GetLockerId(infos)) << "free";
  EXPECT_STREQ(infos.machine, "");
  EXPECT_STREQ(infos.user, "");
  EXPECT_FALSE(Exists(folder.File("CLIENT.ilk")));
  EXPECT_TRUE(second.Lock());
}

// A refused Lock asks for two pauses, of 10 to 100 ms each, drawn at random. They pass at once
// here: what is checked is what was asked for.
TEST(VIxLock, ARefusedLockPausesTwiceForTenToAHundredMillisecondsEach) {
  const ScratchFolder folder;
  VIxLock holder(folder.File("CLIENT.BTR").c_str());
  ASSERT_TRUE(holder.Lock());
  constexpr std::size_t kLocks = 12;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  const RecordedPauses pauses;
  for (std::size_t attempt = 0; attempt < kLocks; ++attempt) {
    ASSERT_FALSE(lock.Lock());
    EXPECT_EQ(pauses.Milliseconds().size(), 2 * (attempt + 1)) << "two pauses for three attempts";
  }
  const std::vector<long> asked = pauses.Milliseconds();
  for (long milliseconds : asked) {
    EXPECT_GE(milliseconds, 10);
    EXPECT_LE(milliseconds, 100);
  }
  EXPECT_NE(*std::min_element(asked.begin(), asked.end()), *std::max_element(asked.begin(), asked.end()))
      << "pauses are drawn at random";
}

TEST(VIxLock, GetLockerIdReadsTheHoldersLinesByTheirRules) {
  struct Case {
    std::string content;
    const char* machine;
    const char* user;
  };
  // In order: an empty file sets nothing; keys ignore case and the last line needs no ending; runs
  // of CR and LF are skipped, blanks in a value stay and the first '=' splits; a blank beside a
  // key spoils it; a key without '=' gives an empty value; the last of repeated keys wins; an
  // empty key is ignored. In the last case USER starts at byte 14 + 5000 + 2 = 5016, past the 4096
  // that are read.
  const Case cases[] = {
      {"", "keep", "keep"},
      {"MACHINE=PC07\r\nUSER=martin\r\n", "PC07", "martin"},
      {"machine=PC07\r\nUser=martin", "PC07", "martin"},
      {"\r\rMACHINE= PC 07 \r\r\nUSER=a=b\r\n", " PC 07 ", "a=b"},
      {" MACHINE=PC07\nUSER =martin\n", "keep", "keep"},
      {"MACHINE\r\nUSER=x\n", "", "x"},
      {"MACHINE=A\nOTHER=B\nMACHINE=C\n", "C", "keep"},
      {"\n\n=v\nUSER=\n", "keep", ""},
      {"MACHINE=PC07\r\n" + std::string(5000, 'x') + "\r\nUSER=beyond-4-KiB\r\n", "PC07", "keep"},
  };
  const ScratchFolder folder;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  for (const Case& c : cases) {
    // Lives for one round only. It must close before the next round, whose open for writing its
    // sharing mode would refuse.
    const RawHolder holder(folder.File("CLIENT.ilk"), c.content);
    ASSERT_TRUE(holder.Holds());
    // "keep" marks a field that no line of the file has set.
    VIxLock::LockInfos infos{"keep", "keep"};
    EXPECT_TRUE(lock.GetLockerId(infos)) << c.content;
    EXPECT_STREQ(infos.machine, c.machine) << c.content;
    EXPECT_STREQ(infos.user, c.user) << c.content;
  }
}

TEST(VIxLock, EveryRefusedOpenCountsAlike) {
  const ScratchFolder folder;
  // No lock file can be opened for an empty path or in a missing folder. Lock then fails without
  // gaining a level, and the failure is not distinguished from a lock held elsewhere.
  for (const std::string& dataFile : {std::string(), folder.File("missing/CLIENT.BTR")}) {
    VIxLock lock(dataFile.c_str());
    EXPECT_FALSE(lock.Lock()) << dataFile;
    EXPECT_FALSE(lock.IsLockedByMe()) << dataFile;
    EXPECT_TRUE(lock.IsLockedByAnyone()) << "a lock that cannot be probed counts as held: " << dataFile;
    // Callers may unlock after a refused Lock: at level 0 it does nothing.
    lock.Unlock();
    EXPECT_FALSE(lock.IsLockedByMe());
  }
}

// A lock file that another user of the folder turned into a link, to a file of someone else's
// or to nothing: the lock is never taken through it, the probe counts it as held, and neither
// what it names nor the link changes.
TEST(VIxLock, ALockFileThatIsALinkIsNeverFollowed) {
  const ScratchFolder folder;
  const std::string victim = folder.File("victim.txt");
  WriteWholeFile(victim, "another user's data");
  for (const std::string& target : {victim, folder.File("nowhere")}) {
    SCOPED_TRACE(target);
    unlink(folder.File("CLIENT.ilk").c_str());
    ASSERT_EQ(symlink(target.c_str(), folder.File("CLIENT.ilk").c_str()), 0);
    VIxLock lock(folder.File("CLIENT.BTR").c_str());
    EXPECT_FALSE(lock.Lock());
    EXPECT_TRUE(lock.IsLockedByAnyone());
    struct stat status {};
    ASSERT_EQ(lstat(folder.File("CLIENT.ilk").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
  EXPECT_EQ(ReadWholeFile(victim), "another user's data");
  EXPECT_FALSE(Exists(folder.File("nowhere")));
}

// Something at the lock path that no open gets: Lock is refused for as long as it stays, and
// the probes say the same: held, by nobody the file can name. It is left where it is.
TEST(VIxLock, WhatNoOpenGetsAtTheLockPathIsHeldByNobodyItCanName) {
  const ScratchFolder folder;
  const std::string path = folder.File("CLIENT.ilk");
  WriteWholeFile(folder.File("victim.txt"), "MACHINE=VICTIM\r\nUSER=victim\r\n");
  std::vector<std::pair<const char*, std::function<bool()>>> kinds = {
      {"a folder", [&] { return mkdir(path.c_str(), 0777) == 0; }},
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0666) == 0; }},
      {"a link to a device", [&] { return symlink("/dev/null", path.c_str()) == 0; }},
      {"a link to a lock file", [&] { return symlink(folder.File("victim.txt").c_str(), path.c_str()) == 0; }},
      {"a link to nothing", [&] { return symlink(folder.File("nowhere").c_str(), path.c_str()) == 0; }},
  };
  // Permissions bind every user but root.
  if (geteuid() != 0) {
    kinds.push_back({"a file nobody may open", [&] {
                       WriteWholeFile(path, "MACHINE=PC07\r\nUSER=martin\r\n");
                       return chmod(path.c_str(), 0) == 0;
                     }});
  }
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(make());
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    VIxLock lock(folder.File("CLIENT.BTR").c_str());
    EXPECT_FALSE(lock.Lock());
    EXPECT_TRUE(lock.IsLockedByAnyone());
    VIxLock::LockInfos infos{"caller's", "caller's"};
    EXPECT_TRUE(lock.GetLockerId(infos));
    EXPECT_STREQ(infos.machine, "");
    EXPECT_STREQ(infos.user, "");
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "left where it is";
    std::filesystem::remove(path);
  }
}

TEST(VIxLock, TheLockFileReplacesTheDataFilesLastExtensionAfterDotsAreResolved) {
  const ScratchFolder folder;
  // A folder with a dot in its name: cutting at the last dot of the whole path would turn
  // V1.0/CLIENT into V1.ilk.
  ASSERT_EQ(mkdir(folder.File("V1.0").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0777), 0);
  struct Case {
    std::string dataFile;
    std::string lockFile;
  };
  // Only the last extension is replaced, so A.B.BTR gives A.B.ilk, and a name without one gets
  // .ilk appended. In the last case the backslashes separate folders and "sub", "." and ".."
  // cancel out, which puts ORDERS.ilk directly in the scratch folder.
  const Case cases[] = {
      {folder.File("CLIENT.BTR"), folder.File("CLIENT.ilk")},
      {folder.File("CLIENT"), folder.File("CLIENT.ilk")},
      {folder.File("A.B.BTR"), folder.File("A.B.ilk")},
      {folder.File("V1.0/CLIENT"), folder.File("V1.0/CLIENT.ilk")},
      {folder.Path() + "\\sub\\.\\..\\ORDERS.DAT", folder.File("ORDERS.ilk")},
  };
  for (const Case& c : cases) {
    VIxLock lock(c.dataFile.c_str());
    // The path comes back as it was given, with its dots and backslashes, not in the resolved form
    // used for the lock file.
    EXPECT_STREQ(lock.BtrvPathName(), c.dataFile.c_str());
    ASSERT_TRUE(lock.Lock()) << c.dataFile;
    EXPECT_TRUE(Exists(c.lockFile)) << c.dataFile;
    lock.Unlock();
    EXPECT_FALSE(Exists(c.lockFile)) << c.dataFile;
  }
}

TEST(VIxLock, BtrvPathNameIsTheLastPathGiven) {
  VIxLock lock;
  EXPECT_STREQ(lock.BtrvPathName(), "");
  lock.SetPath("D:\\DATA\\CLIENT.BTR");
  EXPECT_STREQ(lock.BtrvPathName(), "D:\\DATA\\CLIENT.BTR");
  lock.SetPath("");
  EXPECT_STREQ(lock.BtrvPathName(), "D:\\DATA\\CLIENT.BTR") << "an empty path changes nothing";
  // The temporary lives until the end of the full expression, so its path can still be read during
  // the comparison.
  EXPECT_STREQ(VIxLock("/srv/CO1/ORDERS.DAT").BtrvPathName(), "/srv/CO1/ORDERS.DAT");
}

TEST(VIxLock, SetPathWhileHeldStillReleasesTheHeldFile) {
  const ScratchFolder folder;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  ASSERT_TRUE(lock.Lock());
  // A new path counts only from the next take at level 0. The Lock below merely raises the level
  // to 2 on CLIENT.ilk, so two Unlocks are needed to release that file.
  lock.SetPath(folder.File("ORDERS.BTR").c_str());
  ASSERT_TRUE(lock.Lock());
  EXPECT_FALSE(Exists(folder.File("ORDERS.ilk"))) << "a further level takes nothing new";
  lock.Unlock();
  lock.Unlock();
  EXPECT_FALSE(Exists(folder.File("CLIENT.ilk"))) << "the held file is closed and deleted";
  VIxLock other(folder.File("CLIENT.BTR").c_str());
  EXPECT_TRUE(other.Lock()) << "and no longer held";
  // Succeeds while the other object still holds CLIENT.ilk, since this take concerns ORDERS.ilk.
  ASSERT_TRUE(lock.Lock());
  EXPECT_TRUE(Exists(folder.File("ORDERS.ilk"))) << "the next take is on the new path";
}

// Faults of the file system, through the stand-ins' system-call table.
TEST(VIxLockFaults, NamesThatCannotBeWrittenLeaveAHeldLockThatReadsEmpty) {
  const ScratchFolder folder;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  {
    // The block confines the full disk to this one Lock. The unary plus turns the captureless
    // lambda into a plain function pointer.
    const ScopedSystemCall full(
        "write", +[](int, const void*, size_t) -> ssize_t {
          errno = ENOSPC;
          return -1;
        });
    ASSERT_TRUE(lock.Lock()) << "whether the names were written is not looked at";
  }
  EXPECT_TRUE(lock.IsLockedByMe());
  EXPECT_EQ(ReadWholeFile(folder.File("CLIENT.ilk")), "");
  VIxLock other(folder.File("CLIENT.BTR").c_str());
  VIxLock::LockInfos infos{"caller's machine", "caller's user"};
  // Held but nameless: the result is true and the caller's texts stay, whereas the holder asking
  // about itself gets them emptied.
  EXPECT_TRUE(other.GetLockerId(infos));
  EXPECT_STREQ(infos.machine, "caller's machine") << "an empty file names nobody";
  EXPECT_STREQ(infos.user, "caller's user");
}

TEST(VIxLockFaults, AFileThatCannotBeDeletedIsReleasedAllTheSame) {
  const ScratchFolder folder;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  ASSERT_TRUE(lock.Lock());
  {
    const ScopedSystemCall refused(
        "unlink", +[](const char*) -> int {
          errno = EACCES;
          return -1;
        });
    // The level and the handle must be given up even though the deletion fails; otherwise the next
    // object could not take the file.
    lock.Unlock();
  }
  EXPECT_FALSE(lock.IsLockedByMe());
  EXPECT_TRUE(Exists(folder.File("CLIENT.ilk"))) << "left behind";
  VIxLock next(folder.File("CLIENT.BTR").c_str());
  EXPECT_TRUE(next.Lock()) << "a file nobody holds is free";
}

TEST(VIxLockFaults, AShortReadOfTheHoldersFileNamesNobody) {
  const ScratchFolder folder;
  VIxLock holder(folder.File("CLIENT.BTR").c_str());
  ASSERT_TRUE(holder.Lock());
  VIxLock other(folder.File("CLIENT.BTR").c_str());
  VIxLock::LockInfos infos{"caller's machine", "caller's user"};
  {
    // As if the holder had let go and emptied the file between its size and its read.
    const ScopedSystemCall atTheEnd(
        "read", +[](int, void*, size_t) -> ssize_t { return 0; });
    // The lock is in fact still held, yet a read that yields nothing is answered like a free lock:
    // false, with both names emptied.
    EXPECT_FALSE(other.GetLockerId(infos));
  }
  EXPECT_STREQ(infos.machine, "");
  EXPECT_STREQ(infos.user, "");
}

class VIxLockFolder : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so each test can rely on two open
  // handlers and a folder that nobody holds exclusively.
  void SetUp() override {
    WriteDossier(folder_.Path(), {{"CLIENTS", "CLIENTS.DAT"}}, false);
    ASSERT_TRUE(first_.Open(folder_.Path().c_str()));
    ASSERT_TRUE(second_.Open(folder_.Path().c_str()));
    ASSERT_FALSE(FolderHeldExclusively(folder_.Path()));
  }
  bool Exclusive() const { return FolderHeldExclusively(folder_.Path()); }

  // Declared first and therefore destroyed last, after both handlers. A VIxLock local to a test
  // body goes earlier still, while the handler it may have to give its level back to exists.
  ScratchFolder folder_;
  DDicoHandler first_;
  DDicoHandler second_;
};

TEST_F(VIxLockFolder, OnlyTheFirstAndLastLevelsCallTheDictionary) {
  VIxLock lock;
  // A null handler is refused and adds no level, so the UnlockFolder that follows finds nothing to
  // undo.
  EXPECT_FALSE(lock.LockFolder(nullptr));
  lock.UnlockFolder();  // none held: nothing
  // Succeeds although second_ has the same folder open in this process; the next test shows that
  // an opening in another process does prevent it.
  ASSERT_TRUE(lock.LockFolder(&first_));
  EXPECT_TRUE(Exclusive());
  ASSERT_TRUE(lock.LockFolder(&second_)) << "a further level ignores its handler";
  lock.UnlockFolder();
  EXPECT_TRUE(Exclusive());
  lock.UnlockFolder();
  EXPECT_FALSE(Exclusive()) << "the second handler was never asked, the first gave it back";
  // SetExclusive(false) fails on a handler without a level to give back, which makes it a probe
  // for leftover levels.
  EXPECT_FALSE(second_.SetExclusive(false)) << "the second handler holds no level";
}

TEST_F(VIxLockFolder, ARefusedFolderChangesNothing) {
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-dictionary", {folder_.Path()}));
  ASSERT_EQ(holder.ReadLine(), "opened");
  VIxLock lock;
  EXPECT_FALSE(lock.LockFolder(&first_));
  // After the refusal the level must still be 0, so this call must not reach the handler.
  lock.UnlockFolder();
  EXPECT_FALSE(first_.SetExclusive(false)) << "no level was left behind";
  holder.CloseInput();
  // Waiting for the child to end comes before the retry: until then its open dictionary could
  // still refuse the folder.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(lock.LockFolder(&first_));
  EXPECT_TRUE(Exclusive());
}

TEST_F(VIxLockFolder, TheDestructorGivesBackEveryLevelOnce) {
  const std::string lockFile = folder_.File("CLIENTS.ilk");
  {
    VIxLock lock(folder_.File("CLIENTS.DAT").c_str());
    for (int level = 0; level < 3; ++level) ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.LockFolder(&first_));
    // File levels and folder levels are counted apart: three of one and two of the other are open
    // when the block ends.
    ASSERT_TRUE(lock.LockFolder(&first_));
    EXPECT_TRUE(Exclusive());
  }
  EXPECT_FALSE(Exists(lockFile));
  EXPECT_FALSE(Exclusive());
  EXPECT_FALSE(first_.SetExclusive(false)) << "given back once, not twice";
}

TEST(VIxLockThreads, LevelsBelongToTheObjectNotTheThread) {
  const ScratchFolder folder;
  VIxLock lock(folder.File("CLIENT.BTR").c_str());
  // Each thread is joined before the next step, so the take and the release happen in a fixed
  // order on two different threads.
  std::thread([&] { EXPECT_TRUE(lock.Lock()); }).join();
  EXPECT_TRUE(lock.IsLockedByMe());
  std::thread([&] { lock.Unlock(); }).join();
  EXPECT_FALSE(lock.IsLockedByMe());
  EXPECT_FALSE(Exists(folder.File("CLIENT.ilk")));

  std::vector<std::thread> threads;
  // Four threads make 800 pairs of Lock and Unlock on one object. The level moves between 0 and 4,
  // and whenever it reaches 0 the file is deleted and has to be made again by the next Lock.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        EXPECT_TRUE(lock.Lock());
        // Must hold whatever the other threads release, because this thread's own level is still
        // counted.
        EXPECT_TRUE(lock.IsLockedByMe());
        lock.Unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(lock.IsLockedByMe());
  EXPECT_FALSE(Exists(folder.File("CLIENT.ilk")));
}

}  // namespace
