/*
 * Checks, on real files in a scratch folder, that a write-back replaces regular files only and
 * clears away what dead writers left. Writers run as child processes that stop inside a replaced
 * fsync; their line "writing" tells the parent that the temporary file exists, after which one
 * child is killed and another left alive. The last test exercises the claim on a file directly,
 * through the descriptor that CreateClaimedFile returns.
 */
#include "platform/win32/AtomicFileWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/ClaimedFiles.h"
#include "platform/win32/SystemCalls.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The temporary files of write-backs of `name` in folder.
std::vector<std::string> TemporariesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename();
    // rfind from position 0 can match only at the start, so this is a prefix test; with the
    // target's name in the prefix, temporaries of "B.ist" are not counted for "A.ist".
    if (file.rfind("." + name + ".partial-", 0) == 0) found.push_back(file);
  }
  return found;
}

// Child role: a write-back of args[0] that stops for ever at its flush, after telling the
// parent; the parent kills it there or lets it live.
int StuckWriteBackRole(const std::vector<std::string>& args) {
  // The unary plus turns the captureless lambda into a plain function pointer.
  ScopedSystemCall stuck(
      "fsync", +[](int) -> int {
        TellParent("writing");
        // pause returns after a handled signal, so the loop is what keeps the child stuck.
        for (;;) pause();
      });
  std::string error;
  WriteFileAtomically(args[0], "never finished", error);
  return 1;
}
const bool kStuckWriteBackRole = RegisterChildRole("stuck-write-back", &StuckWriteBackRole);

TEST(AtomicFileWrite, RemovesTheTemporaryFilesOfDeadWritersAndKeepsTheLiveOnes) {
  ScratchFolder scratch("atomic");
  ChildProcess live;
  ASSERT_TRUE(live.Start("stuck-write-back", {scratch.File("B.ist")}));
  ASSERT_EQ(live.ReadLine(), "writing");
  ChildProcess killed;
  ASSERT_TRUE(killed.Start("stuck-write-back", {scratch.File("A.ist")}));
  ASSERT_EQ(killed.ReadLine(), "writing");
  killed.Kill();
  // Waiting makes sure the process has really ended before the next write-back judges its
  // temporary file.
  killed.Wait();
  ASSERT_EQ(TemporariesOf(scratch.Path(), "A.ist").size(), 1u) << "the killed writer left its temporary file";
  const std::vector<std::string> liveTemporary = TemporariesOf(scratch.Path(), "B.ist");
  ASSERT_EQ(liveTemporary.size(), 1u);

  std::string error;
  // The target is a third name, which shows that the clean-up covers the temporaries of other
  // targets in the folder too.
  ASSERT_TRUE(WriteFileAtomically(scratch.File("C.ist"), "written", error)) << error;
  EXPECT_TRUE(TemporariesOf(scratch.Path(), "A.ist").empty()) << "a dead writer's temporary file is removed";
  EXPECT_EQ(TemporariesOf(scratch.Path(), "B.ist"), liveTemporary) << "a live writer's temporary file stays";
  EXPECT_TRUE(TemporariesOf(scratch.Path(), "C.ist").empty());
  EXPECT_EQ(ReadWholeFile(scratch.File("C.ist")), "written");
}

// The write-back's target must be a regular file or nothing: a link keeps its place and what
// it names keeps its content; a folder and a FIFO stay as they are; nothing is left behind.
TEST(AtomicFileWrite, ReplacesOnlyARegularFile) {
  ScratchFolder scratch("atomic");
  const std::string victim = scratch.File("victim.txt");
  WriteWholeFile(victim, "another user's data");
  ASSERT_EQ(::symlink(victim.c_str(), scratch.File("LINK.ist").c_str()), 0);
  ASSERT_EQ(::symlink(scratch.File("nowhere").c_str(), scratch.File("DANGLING.ist").c_str()), 0);
  ASSERT_EQ(::mkdir(scratch.File("FOLDER.ist").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(scratch.File("FIFO.ist").c_str(), 0666), 0);
  const std::vector<std::string> before = scratch.Names();
  // Each cause is the errno expected for that kind of target. The FIFO has no reader, so a
  // blocking open for writing would hang here; ENXIO is what a non-blocking one reports.
  for (const auto& [name, cause] : {std::pair<const char*, int>{"LINK.ist", ELOOP},
                                    {"DANGLING.ist", ELOOP},
                                    {"FOLDER.ist", EISDIR},
                                    {"FIFO.ist", ENXIO}}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(scratch.File(name), "written", error));
    // errno is read before the calls below can change it.
    EXPECT_EQ(errno, cause);
    EXPECT_NE(error.find(scratch.File(name)), std::string::npos) << error;
  }
  EXPECT_EQ(scratch.Names(), before) << "no temporary file, nothing replaced or created";
  EXPECT_EQ(ReadWholeFile(victim), "another user's data");
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it to the victim and hide a replaced
  // link.
  ASSERT_EQ(::lstat(scratch.File("LINK.ist").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("nowhere")));
}

TEST(ClaimedFiles, AClaimedFileStaysUntilItsWriterLetsGo) {
  ScratchFolder scratch("claimed");
  const std::string path = scratch.File(".creating-1");
  const int writer = CreateClaimedFile(path.c_str(), 0600);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(CreateClaimedFile(path.c_str(), 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(RemoveUnclaimedFile(path.c_str())) << "claimed, also against another descriptor of this process";
  EXPECT_EQ(RemoveUnclaimedFiles(scratch.Path(), [](const char* name) { return name[0] == '.'; }), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  // Closing the descriptor gives up the claim, so the same sweep that removed 0 files above now
  // removes 1.
  SystemCalls::Close(writer);
  EXPECT_EQ(RemoveUnclaimedFiles(scratch.Path(), [](const char* name) { return name[0] == '.'; }), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
