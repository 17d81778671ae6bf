// The index lock between processes, our stand-ins for machines: a holder elsewhere excludes
// this process and is named, a killed holder frees the lock at once, the file's bytes for a
// known computer and user, and a leftover file taken over by another user of a shared group.

#include "coordination/VIxLock.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coordination/VIxIndexStamp.h"
#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RecordedPauses.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ChaineText.h"

namespace {

// Becomes another user of a group: no supplementary groups, then the group, then the user.
bool BecomeUser(uid_t uid, gid_t gid) { return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0; }

// Ids that name nobody on this machine, so that a user name comes from $USER.
constexpr uid_t kHolderUid = 54321;
constexpr uid_t kTakerUid = 54322;
constexpr gid_t kSharedGid = 54320;

bool IdsAreFree() { return getpwuid(kHolderUid) == nullptr && getpwuid(kTakerUid) == nullptr; }

TEST(VIxLockProcesses, AHolderInAnotherProcessExcludesThisOneAndIsNamed) {
  const ScratchFolder folder;
  const std::string dataFile = folder.File("CLIENT.BTR");
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-lock", {dataFile, "pc-other"}));
  const std::string held = holder.ReadLine();
  ASSERT_EQ(held.rfind("held\t", 0), 0u) << held;
  const std::string names = held.substr(5);
  // Where the machine allows it the child has a host name of its own, so that its names
  // cannot be mistaken for this process's.
  if (names.substr(0, names.find('\t')) != "PC-OTHER") std::printf("[ note ] the holder shares this host name\n");

  VIxLock lock(dataFile.c_str());
  EXPECT_FALSE(lock.Lock());
  EXPECT_TRUE(lock.IsLockedByAnyone());
  VIxLock::LockInfos infos;
  EXPECT_TRUE(lock.GetLockerId(infos));
  EXPECT_EQ(Text(infos.machine) + "\t" + Text(infos.user), names);

  holder.Send("unlock");
  ASSERT_EQ(holder.ReadLine(), "unlocked");
  EXPECT_TRUE(lock.Lock());
}

TEST(VIxLockProcesses, AKilledHolderFreesTheLockAtOnce) {
  const ScratchFolder folder;
  const std::string dataFile = folder.File("CLIENT.BTR");
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("hold-lock", {dataFile, "-"}));
  ASSERT_EQ(holder.ReadLine().rfind("held\t", 0), 0u);
  holder.Kill();
  holder.Wait();
  VIxLock lock(dataFile.c_str());
  const RecordedPauses pauses;
  ASSERT_TRUE(lock.Lock());
  EXPECT_TRUE(pauses.Milliseconds().empty()) << "taken at the first attempt, before any pause";
}

// Child role: with the host name "pc07", as user "martin" (a uid without a password entry and
// $USER), takes the lock and keeps it until its input closes.
int KnownNamesRole(const std::vector<std::string>& args) {
  setenv("USER", "martin", 1);
  if (!TakeOwnHostName("pc07") || !BecomeUser(kHolderUid, kSharedGid)) return 2;
  VIxLock lock(args[0].c_str());
  TellParent(lock.Lock() ? "held" : "refused");
  ReadFromParent();
  return 0;
}
const bool kKnownNamesRole = RegisterChildRole("known-names", &KnownNamesRole);

TEST(VIxLockProcesses, TheFileIsByteExactForAKnownComputerAndUser) {
  if (geteuid() != 0 || !IdsAreFree()) GTEST_SKIP() << "needs root and free user ids to choose the names";
  const ScratchFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  ChildProcess holder;
  ASSERT_TRUE(holder.Start("known-names", {folder.File("CLIENT.BTR")}));
  const std::string answer = holder.ReadLine();
  if (answer.empty() && holder.Wait() == 2) GTEST_SKIP() << "this machine refuses a UTS namespace";
  ASSERT_EQ(answer, "held");
  const std::string content = ReadWholeFile(folder.File("CLIENT.ilk"));
  EXPECT_EQ(content, "MACHINE=PC07\r\nUSER=martin\r\n");
  EXPECT_EQ(content.size(), 27u);
}

// Child role: as user kHolderUid of the shared group, under umask args[1], stamps one index in
// the stamp file and takes the lock; it is killed holding it.
int SharedGroupHolderRole(const std::vector<std::string>& args) {
  if (!BecomeUser(kHolderUid, kSharedGid)) return 2;
  umask(static_cast<mode_t>(std::strtol(args[1].c_str(), nullptr, 8)));
  VIxIndexStamp stamp(args[0].c_str());
  stamp.SetStamp(VIxIndex());
  stamp.Close();
  VIxLock lock(args[0].c_str());
  TellParent(lock.Lock() ? "held" : "refused");
  ReadFromParent();
  return 0;
}
const bool kSharedGroupHolderRole = RegisterChildRole("shared-group-holder", &SharedGroupHolderRole);

// Child role: as user kTakerUid of the shared group, opens the stamp file and takes over the
// lock file; tells what it could do.
int SharedGroupTakerRole(const std::vector<std::string>& args) {
  if (!BecomeUser(kTakerUid, kSharedGid)) return 2;
  VIxIndexStamp stamp(args[0].c_str());
  std::string outcome = stamp.IsOpen() ? "stamp open" : "stamp refused";
  VIxLock lock(args[0].c_str());
  if (lock.Lock()) {
    lock.Unlock();
    outcome += ", lock taken";
  } else {
    outcome += ", lock refused";
  }
  TellParent(outcome);
  return 0;
}
const bool kSharedGroupTakerRole = RegisterChildRole("shared-group-taker", &SharedGroupTakerRole);

// A shared dossier folder: owned by the common group, setgid, group-writable. Files made under
// umask 002 stay writable by the group; under 022 another user of the group can neither take
// over a leftover lock file nor open the stamp file.
TEST(VIxLockProcesses, AFileMadeUnderUmask002IsTakenOverByAnotherUserOfTheGroup) {
  if (geteuid() != 0 || !IdsAreFree()) GTEST_SKIP() << "needs root to play two users of one group";
  struct Case {
    const char* umask;
    const char* outcome;
  };
  const Case cases[] = {{"002", "stamp open, lock taken"}, {"022", "stamp refused, lock refused"}};
  for (const Case& c : cases) {
    const ScratchFolder folder;
    ASSERT_EQ(chown(folder.Path().c_str(), 0, kSharedGid), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 02775), 0);
    const std::string dataFile = folder.File("CLIENT.BTR");
    ChildProcess holder;
    ASSERT_TRUE(holder.Start("shared-group-holder", {dataFile, c.umask}));
    ASSERT_EQ(holder.ReadLine(), "held") << c.umask;
    holder.Kill();
    holder.Wait();
    struct stat status;
    ASSERT_EQ(stat(folder.File("CLIENT.ilk").c_str(), &status), 0) << "the killed holder leaves its file";
    EXPECT_EQ(status.st_gid, kSharedGid);
    ChildProcess taker;
    ASSERT_TRUE(taker.Start("shared-group-taker", {dataFile}));
    EXPECT_EQ(taker.ReadLine(), c.outcome) << "umask " << c.umask;
    EXPECT_EQ(taker.Wait(), 0);
  }
}

}  // namespace
