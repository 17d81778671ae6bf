/*
 * Tests an INI file class that reads its file on Open, is changed in memory and writes the result
 * back on Close by putting a new file in the old one's place. Most tests write raw bytes into a
 * scratch folder, go through Open, Section and Close, then compare the bytes, the inode or the
 * names left in the folder. Child processes run registered roles to test exclusion, sudden death
 * and memory use, and replaced system calls bring on failures and delays. The last test covers a
 * folder path taken from an environment variable.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/utils/CommonTablesPath.h"
#include "platform/utils/VIniFile.h"
#include "platform/win32/Win32Errors.h"
#include "tests/support/PromptCall.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/WriteBackFailures.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ChaineText.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class VIniFileTest : public testing::Test {
 protected:
  // Declared first because folder_ and path_ are initialised from it, and members are initialised
  // in the order of their declaration.
  ScratchFolder scratch_{"inifile"};
  const std::string folder_ = scratch_.Path();
  const std::string path_ = scratch_.File("CLIENT.ist");
};

TEST_F(VIniFileTest, ReadsLfOrCrLfKeepsWhatItDoesNotUnderstandAndWritesCrLf) {
  // Mixes both line ends, blanks around names and values, a non-ASCII byte and lines without a
  // usable name; the last line has no line end at all.
  WriteWholeFile(path_,
                 "; written by hand\n"
                 "[Index:0]\r\n"
                 "segments = CODE;DATE\n"
                 "Mandatory= oui \n"
                 "this line is malformed\n"
                 "\n"
                 "  [ Stamp ]  \n"
                 "CODE=2026-12-22 10:00:00\xE9\n"
                 "=no name\n"
                 "DATE=old");
  {
    VIniFile ini(path_.c_str());
    ASSERT_TRUE(ini.Open(false, false));
    EXPECT_TRUE(ini.m_IsOpen);
    ASSERT_TRUE(ini.HasSection("INDEX:0"));
    // The constness picks the overload: a const Section gives an empty section for an unknown
    // name, while the non-const one below adds it to the file.
    const VIniFile& view = ini;
    const VIniFile::SectionDesc& index = view.Section("index:0");
    // The blank and the malformed line are kept in the file but not counted: of the four lines
    // under this header, two have names.
    EXPECT_EQ(index.m_LineCount, 2u);
    EXPECT_STREQ(index.GetLineName(0), "segments");
    EXPECT_STREQ(index.GetLineName(1), "Mandatory");
    // An index past the last named line gives an empty name instead of failing.
    EXPECT_STREQ(index.GetLineName(2), "");
    // The value starts right after the equals sign, so the blank in "segments = CODE;DATE" belongs
    // to it, while the blank before the sign is not part of the name.
    EXPECT_STREQ(index["SEGMENTS"], " CODE;DATE") << "values keep their bytes";
    EXPECT_STREQ(index["Mandatory"], " oui ");
    EXPECT_TRUE(index["missing"].IsEmpty());
    std::string walked;
    index.ForEachLine(
        [&](const Chaine& name, const Chaine& value) { walked += Text(name) + "=" + Text(value) + ";"; });
    EXPECT_EQ(walked, "segments= CODE;DATE;Mandatory= oui ;") << "the named lines, in order";
    EXPECT_FALSE(index.HasLine("this line is malformed"));
    EXPECT_STREQ(view.Section("STAMP")["code"], "2026-12-22 10:00:00\xE9");
    EXPECT_EQ(view.Section("Absent").m_LineCount, 0u);
    EXPECT_FALSE(ini.HasSection("Absent")) << "a const lookup creates nothing";

    VIniFile::SectionDesc& stamp = ini.Section("stamp");
    // Finds the existing DATE line whatever the case and replaces its value; the name keeps the
    // spelling it had in the file.
    stamp.NamedLine("date") = "2026-12-22 11:00:00";
    // An unknown name is added after the last line of its section, as the expected text below
    // shows.
    stamp.NamedLine("NAME") = "x";
    EXPECT_TRUE(stamp.RemoveLine("Code"));
    EXPECT_FALSE(stamp.RemoveLine("Code"));
    ini.Section("Index:1").NamedLine("Segments") = "NAME";
    EXPECT_TRUE(ini.Close());
    EXPECT_FALSE(ini.m_IsOpen);
  }
  // A changed file is written out whole: untouched lines keep their blanks and their order, but
  // each line now ends in CR LF, the unterminated last one included.
  EXPECT_EQ(ReadWholeFile(path_),
            "; written by hand\r\n"
            "[Index:0]\r\n"
            "segments = CODE;DATE\r\n"
            "Mandatory= oui \r\n"
            "this line is malformed\r\n"
            "\r\n"
            "  [ Stamp ]  \r\n"
            "=no name\r\n"
            "DATE=2026-12-22 11:00:00\r\n"
            "NAME=x\r\n"
            "[Index:1]\r\n"
            "Segments=NAME\r\n");
}

TEST_F(VIniFileTest, CloseWritesOnlyChangesAndKeepsTheMode) {
  WriteWholeFile(path_, "[Stamp]\nCODE=1\n");
  chmod(path_.c_str(), 0640);
  struct stat before;
  stat(path_.c_str(), &before);
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(false, false));
  // A change is judged by value, so assigning what is already there does not make Close write.
  ini.Section("Stamp").NamedLine("CODE") = "1";  // the same value again
  EXPECT_TRUE(ini.Close());
  EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\nCODE=1\n") << "unchanged: not rewritten, not even its line ends";

  ASSERT_TRUE(ini.Open(false, false));
  // Cleaning a section removes its lines and keeps its header.
  ini.Section("Stamp").Clean();
  EXPECT_TRUE(ini.Close());
  struct stat after;
  stat(path_.c_str(), &after);
  EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\r\n");
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten in place";
  // The mask drops the file type bits; the new file must take over the mode of the one it
  // replaces.
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  // Changes the file behind the closed object. A second Close that still wrote its old text would
  // overwrite this newer content.
  WriteWholeFile(path_, "[Stamp]\r\nCODE=newer\r\n");
  EXPECT_TRUE(ini.Close()) << "closing a closed file does nothing";
  EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\r\nCODE=newer\r\n");
}

TEST_F(VIniFileTest, CleanLeavesOnlyWhatIsSetAfterIt) {
  WriteWholeFile(path_, "; written by hand\n[Index:0]\nSegments=CODE\nKeyNumber=1\n[Other]\nX=1\n");
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(false, false));
  // Cleaning the whole file also drops the section headers and the comment above them, unlike
  // cleaning one section.
  ini.Clean();
  EXPECT_FALSE(ini.HasSection("Index:0"));
  EXPECT_FALSE(ini.HasSection("Other"));
  ini.Section("Index:0").NamedLine("Segments") = "NAME";
  EXPECT_TRUE(ini.Close());
  EXPECT_EQ(ReadWholeFile(path_), "[Index:0]\r\nSegments=NAME\r\n") << "no old line, section or comment is left";

  ASSERT_TRUE(ini.Open(false, false));
  ini.Clean();
  EXPECT_TRUE(ini.Close());
  EXPECT_TRUE(Exists(path_)) << "a file that was there stays, empty";
  EXPECT_EQ(ReadWholeFile(path_), "");
}

TEST_F(VIniFileTest, MissingFiles) {
  VIniFile ini(path_.c_str());
  // The first argument asks for reading only, the second demands that the file exists.
  EXPECT_FALSE(ini.Open(true, true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Without that demand, a missing file opened for reading behaves as an empty one.
  ASSERT_TRUE(ini.Open(true, false));
  EXPECT_FALSE(ini.HasSection("Stamp"));
  EXPECT_TRUE(ini.Close());
  ASSERT_TRUE(ini.Open(false, false));
  EXPECT_FALSE(ini.Open(false, false)) << "already open";
  EXPECT_TRUE(ini.Close());
  EXPECT_FALSE(Exists(path_)) << "an open that put nothing in the file it created leaves no file";
  // Here the file was there before the open, so it must survive a Close without content, unlike
  // the file that the open above created itself.
  for (bool mustExist : {true, false}) {
    WriteWholeFile(path_, "");
    ASSERT_TRUE(ini.Open(false, mustExist));
    EXPECT_TRUE(ini.Close());
    EXPECT_TRUE(Exists(path_)) << "an empty file that was there stays, mustExist " << mustExist;
  }
  // The object can be pointed at another file between opens. A missing folder gives a different
  // error from a missing file.
  ini.m_FileName = (folder_ + "/no-folder/x.ist").c_str();
  EXPECT_FALSE(ini.Open(false, false));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Child role: open for reading and writing, report, hold until told, then close.
int IniHoldRole(const std::vector<std::string>& args) {
  VIniFile ini(args[0].c_str());
  TellParent(ini.Open(false, false) ? "ok" : "fail " + std::to_string(GetLastError()));
  // Blocks here with the file still open, which gives the parent time to try its own open.
  ReadFromParent();
  ini.Section("Stamp").NamedLine("CHILD") = "1";
  return ini.Close() ? 0 : 1;
}
// The name must match the one passed to Start.
const bool kIniHoldRole = RegisterChildRole("ini-hold", &IniHoldRole);

TEST_F(VIniFileTest, ReadAndWriteOpenIsExclusiveAcrossObjectsAndProcessesEvenBeforeTheFileExists) {
  for (bool fileExists : {false, true}) {
    SCOPED_TRACE(fileExists ? "existing file" : "missing file");
    // Removes what the previous round left, so that the first round really starts without a file.
    unlink(path_.c_str());
    if (fileExists) WriteWholeFile(path_, "[Stamp]\r\nCODE=1\r\n");
    {
      VIniFile first(path_.c_str());
      VIniFile second(path_.c_str());
      ASSERT_TRUE(first.Open(false, false));
      EXPECT_FALSE(second.Open(false, false));
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // This reader stays open until the end of the block, so the write-back of the first writer
      // and the open of the second both succeed in its presence.
      VIniFile reader(path_.c_str());
      EXPECT_TRUE(reader.Open(true, false)) << "readers get in whoever holds the file";
      first.Section("Stamp").NamedLine("FIRST") = "1";
      EXPECT_TRUE(first.Close());
      ASSERT_TRUE(second.Open(false, false));
      // The second object reads the file when its Open succeeds, so it sees the line the first one
      // wrote, although it was created earlier.
      EXPECT_STREQ(second.Section("Stamp")["FIRST"], "1");
      EXPECT_TRUE(second.Close());
    }
    ChildProcess child;
    ASSERT_TRUE(child.Start("ini-hold", {path_}));
    // The answer comes after the child's Open, so the child is known to hold the file before the
    // attempt below.
    ASSERT_EQ(child.ReadLine(), "ok");
    VIniFile here(path_.c_str());
    EXPECT_FALSE(here.Open(false, false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    child.Send("close");
    // Waiting for the exit makes sure the child's write-back is finished before the file is opened
    // here.
    EXPECT_EQ(child.Wait(), 0);
    ASSERT_TRUE(here.Open(false, false));
    EXPECT_STREQ(here.Section("Stamp")["CHILD"], "1");
    EXPECT_TRUE(here.Close());
  }
}

// Child role: rewrite the file over and over, each time wholly in one version.
int IniRewriteRole(const std::vector<std::string>& args) {
  TellParent("ready");
  // The loop has no end of its own: the parent kills the process.
  for (unsigned int round = 0;; ++round) {
    VIniFile ini(args[0].c_str());
    if (!ini.Open(false, false)) continue;
    // The round number goes into all 300 lines, so lines from two different rounds in one file can
    // be told apart.
    Chaine version = Chaine::Format("%u", round);
    for (int line = 0; line < 300; ++line)
      ini.Section("Stamp").NamedLine(Chaine::Format("INDEX%03d", line)) = version;
    // Close stands first in the condition so that it runs in each round, while the parent is told
    // about the first one alone.
    if (ini.Close() && round == 0) TellParent("written");
  }
}
const bool kIniRewriteRole = RegisterChildRole("ini-rewrite", &IniRewriteRole);

TEST_F(VIniFileTest, AWriterKilledDuringCloseLeavesTheOldOrTheNewContent) {
  // The fixed seed repeats the same delays in each run, though the point at which a kill lands
  // still varies.
  std::mt19937 random(7);
  for (int kill = 0; kill < 12; ++kill) {
    ChildProcess child;
    ASSERT_TRUE(child.Start("ini-rewrite", {path_}));
    ASSERT_EQ(child.ReadLine(), "ready");
    // Once this arrives, a complete file exists. A child killed earlier could leave none, and the
    // count of 300 below would fail without any torn write.
    ASSERT_EQ(child.ReadLine(), "written");
    // Waits between 0 and 19999 microseconds, to hit the endless rewriting at different points.
    usleep(random() % 20000);
    child.Kill();
    child.Wait();
    VIniFile ini(path_.c_str());
    ASSERT_TRUE(ini.Open(false, false)) << "the killed writer's hold is gone";
    const VIniFile::SectionDesc& stamp = static_cast<const VIniFile&>(ini).Section("Stamp");
    ASSERT_EQ(stamp.m_LineCount, 300u) << "a torn file";
    Chaine version = stamp[stamp.GetLineName(0)];
    for (unsigned int line = 0; line < stamp.m_LineCount; ++line)
      ASSERT_STREQ(stamp[stamp.GetLineName(line)], version) << "line " << line << " of a mixed file";
  }
  // The next write-back takes away the temporary files that killed writers left.
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(false, false));
  ini.Section("Stamp").NamedLine("LAST") = "1";
  ASSERT_TRUE(ini.Close());
  EXPECT_EQ(scratch_.Names(), std::vector<std::string>{"CLIENT.ist"});
}

TEST_F(VIniFileTest, BothOpensRefuseAFifoAtOnce) {
  ASSERT_TRUE(MakeFifo(path_));
  for (bool readOnly : {true, false}) {
    VIniFile ini(path_.c_str());
    // Starts as true so that a call which never finishes cannot pass for a refusal.
    bool opened = true;
    DWORD error = ERROR_SUCCESS;
    // Opening a FIFO normally blocks until the other end is opened, so the call runs under a guard
    // that notices when it does not return.
    EXPECT_TRUE(ReturnsPromptly(path_, [&] {
      opened = ini.Open(readOnly, true);
      // Taken straight after Open, before another call can change the last error.
      error = GetLastError();
    })) << (readOnly ? "reader" : "writer");
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  }
}

// The flushes a write-back makes: the file and its folder for a durable one, none for a hint,
// which is replaced in one step all the same (a new inode, no temporary file left).
TEST_F(VIniFileTest, AHintIsWrittenBackWithoutFlushesAndStillReplacedInOneStep) {
  const struct {
    bool durable;
    int flushes;
  } cases[] = {{true, 2}, {false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.durable ? "durable" : "hint");
    WriteWholeFile(path_, "[Stamp]\r\nCODE=1\r\n");
    struct stat before {};
    stat(path_.c_str(), &before);
    // Created after the file is prepared, so that the count covers the open and the write-back
    // alone.
    const CountedFlushes flushes;
    VIniFile ini(path_.c_str());
    ini.m_DurableWriteBack = c.durable;
    ASSERT_TRUE(ini.Open(false, true));
    ini.Section("Stamp").NamedLine("CODE") = "2";
    EXPECT_TRUE(ini.Close());
    EXPECT_EQ(flushes.Made(), c.flushes);
    struct stat after {};
    stat(path_.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\r\nCODE=2\r\n");
    EXPECT_EQ(scratch_.Names(), std::vector<std::string>{"CLIENT.ist"});
  }
}

// The replaced file's close, which frees its inode and may wait on the disk, runs on another
// thread: Close has returned, and the next writer has the new file, while that close is still
// held up here; it ends once let go.
TEST_F(VIniFileTest, CloseDoesNotWaitForTheReplacedFileToClose) {
  // The replacement for close must convert to a plain function pointer, so its lambda cannot
  // capture; what it shares with the test is static instead.
  static std::atomic<std::thread::id> caller;
  static std::atomic<int> heldUp{0};
  static std::atomic<int> closed{0};
  static std::atomic<bool> letGo{false};
  caller = std::this_thread::get_id();
  const ScopedSystemCall slowClose(
      "close", +[](int descriptor) -> int {
        // Closes made by the test's own thread pass straight through. Holding those up too would
        // block the test, which is the one that sets letGo.
        if (std::this_thread::get_id() != caller.load()) {
          ++heldUp;
          while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++closed;
        }
        // Goes to the standard call, since a lookup in the table would lead back to this
        // replacement.
        return ScopedSystemCall::Standard<int(int)>("close")(descriptor);
      });
  WriteWholeFile(path_, "[Stamp]\r\nCODE=1\r\n");
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(false, true));
  ini.Section("Stamp").NamedLine("CODE") = "2";
  ASSERT_TRUE(ini.Close());
  // Polls for at least five seconds if need be (5000 waits of 1 ms), because the other thread may
  // reach its close after Close has returned.
  for (int wait = 0; wait < 5000 && heldUp == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(heldUp, 1) << "the old file's close runs on another thread";
  EXPECT_EQ(closed, 0);
  {
    VIniFile next(path_.c_str());
    ASSERT_TRUE(next.Open(false, true)) << "the new file is free at once";
    EXPECT_STREQ(next.Section("Stamp")["CODE"], "2");
  }
  // Without this the other thread would stay in its waiting loop for ever.
  letGo = true;
  for (int wait = 0; wait < 5000 && closed == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(closed, 1);
}

// Failures of the write-back, each in its turn: the old file stays whole and readable, Close
// reports the failure with its error, and no temporary file is left.
TEST_F(VIniFileTest, AFailedWriteBackKeepsTheOldFileAndSaysSo) {
  const std::string old = "[Stamp]\r\nCODE=1\r\n";
  for (const WriteBackFailure& c : kWriteBackFailures) {
    SCOPED_TRACE(c.call);
    // Restores the old content for each failure, so that no case depends on the one before.
    WriteWholeFile(path_, old);
    VIniFile ini(path_.c_str());
    ASSERT_TRUE(ini.Open(false, true));
    ini.Section("Stamp").NamedLine("CODE") = "2";
    {
      // The failing call is in place around Close alone: the open before it and the checks after
      // it run on the standard calls.
      ScopedSystemCall failing(c.call, c.failing);
      EXPECT_FALSE(ini.Close());
      EXPECT_EQ(GetLastError(), Win32ErrorFromErrno(c.error));
    }
    // A failed Close still closes the object; the change is lost, not kept for another attempt.
    EXPECT_FALSE(ini.m_IsOpen);
    EXPECT_EQ(ReadWholeFile(path_), old);
    EXPECT_EQ(scratch_.Names(), std::vector<std::string>{"CLIENT.ist"});
    VIniFile again(path_.c_str());
    ASSERT_TRUE(again.Open(false, true)) << "the failed writer holds nothing";
    EXPECT_STREQ(again.Section("Stamp")["CODE"], "1");
  }
}

// Names that the line form would cut, trim or take for a comment or a section: each reads back
// as written, is found again by its name and keeps one line; the file shows it escaped.
TEST_F(VIniFileTest, EveryNameRoundTripsAndKeepsOneLine) {
  // Each pair is a name and its form in the file, where byte 0x10 and two hexadecimal digits stand
  // for one byte. At either end just the outermost blank is escaped: "  BOTH  " keeps its inner
  // blanks as they are. A 0x10 in the name is escaped itself, or the name ESC, 0x10, 3D would read
  // back as "ESC=". The literals are split because a hexadecimal escape in C++ would otherwise
  // swallow the digits that follow it.
  const std::pair<std::string, std::string> cases[] = {
      {"A=B",
       "A\x10"
       "3DB"},
      {"=A",
       "\x10"
       "3DA"},
      {";COMMENT",
       "\x10"
       "3BCOMMENT"},
      {"[SECTION]",
       "\x10"
       "5BSECTION]"},
      {" LEAD",
       "\x10"
       "20LEAD"},
      {"TRAIL\t",
       "TRAIL\x10"
       "09"},
      {"  BOTH  ",
       "\x10"
       "20 BOTH \x10"
       "20"},
      {"CR\rLF\n",
       "CR\x10"
       "0DLF\x10"
       "0A"},
      {"ESC\x10"
       "3D",
       "ESC\x10"
       "103D"},
      {"IN ; [MIDDLE]", "IN ; [MIDDLE]"},
  };
  for (const auto& [name, written] : cases) {
    SCOPED_TRACE(name);
    unlink(path_.c_str());
    // The second pass has to find the line of the first through its escaped form; if it did not,
    // the file would end up with two lines.
    for (const char* value : {"1", "2"}) {
      VIniFile ini(path_.c_str());
      ASSERT_TRUE(ini.Open(false, false));
      ini.Section("Stamp").NamedLine(name.c_str()) = value;
      ASSERT_TRUE(ini.Close());
    }
    EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\r\n" + written + "=2\r\n");
    VIniFile ini(path_.c_str());
    ASSERT_TRUE(ini.Open(false, true));
    const VIniFile::SectionDesc& read = static_cast<const VIniFile&>(ini).Section("Stamp");
    ASSERT_EQ(read.m_LineCount, 1u);
    EXPECT_EQ(Text(read.GetLineName(0)), name);
    EXPECT_STREQ(read[name.c_str()], "2");
    // Removal takes the plain name as well, and leaves the bare header behind.
    EXPECT_TRUE(ini.Section("Stamp").RemoveLine(name.c_str()));
    ASSERT_TRUE(ini.Close());
    EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\r\n");
  }
  // An escape byte without two hexadecimal digits after it is a byte of the name.
  WriteWholeFile(path_,
                 "[Stamp]\r\nA\x10"
                 "G1=1\r\nB\x10=2\r\n");
  // Neither G1 nor an equals sign can complete an escape, so 0x10 stays in both names, and the
  // equals sign after B still separates name from value.
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(true, true));
  EXPECT_STREQ(static_cast<const VIniFile&>(ini).Section("Stamp")["A\x10"
                                                                  "G1"],
               "1");
  EXPECT_STREQ(static_cast<const VIniFile&>(ini).Section("Stamp")["B\x10"], "2");
}

TEST_F(VIniFileTest, TheFirstOfTwoSectionsOfOneNameIsTheOneFoundAndChanged) {
  WriteWholeFile(path_, "[Stamp]\nCODE=1\n[STAMP]\nCODE=2\nNAME=3\n");
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(false, false));
  EXPECT_STREQ(static_cast<const VIniFile&>(ini).Section("stamp")["CODE"], "1");
  // Sections of the same name are not merged: NAME stands in the second one, so it is not found.
  EXPECT_FALSE(static_cast<const VIniFile&>(ini).Section("stamp").HasLine("NAME"));
  ini.Section("stamp").NamedLine("CODE") = "4";
  EXPECT_TRUE(ini.Close());
  EXPECT_EQ(ReadWholeFile(path_), "[Stamp]\r\nCODE=4\r\n[STAMP]\r\nCODE=2\r\nNAME=3\r\n");
}

// The walk of the distinct lines meets exactly what a reader by name finds: the first line of
// each name, without regard to case (accented letters fold too), blanks around names ignored.
TEST_F(VIniFileTest, TheFirstOfTwoLinesOfOneNameIsTheOneFoundAndTheOneWalked) {
  // Six lines with three distinct names: "code" repeats CODE, the second accented line repeats the
  // first in lower case, and " NAME " repeats NAME once its blanks are cut.
  WriteWholeFile(path_, "[Stamp]\nCODE=1\nNAME=2\ncode=3\n\xC9T\xC9=4\n\xE9t\xE9=5\n NAME =6\n");
  VIniFile ini(path_.c_str());
  ASSERT_TRUE(ini.Open(true, true));
  const VIniFile::SectionDesc& stamp = static_cast<const VIniFile&>(ini).Section("Stamp");
  std::vector<std::string> walked;
  stamp.ForEachDistinctLine([&](const Chaine& name, const Chaine& value) {
    walked.push_back(Text(name) + "=" + Text(value));
    EXPECT_STREQ(stamp[name], value) << "what a reader by name finds";
  });
  EXPECT_EQ(walked, (std::vector<std::string>{"CODE=1", "NAME=2", "\xC9T\xC9=4"}));
  unsigned int all = 0;
  stamp.ForEachLine([&](const Chaine&, const Chaine&) { ++all; });
  EXPECT_EQ(all, 6u) << "every line stays in the file";
}

// A stamp file of `bytes` bytes or a little more: one section, short named lines.
std::string StampFileOf(std::size_t bytes) {
  std::string text = "[Stamp]\r\n";
  // The loop stops at the first line that reaches the size, so the text overshoots by less than
  // one line. A line takes 36 bytes plus its number's digits, which 64 covers, so the text is
  // allocated once.
  text.reserve(bytes + 64);
  for (unsigned int line = 0; text.size() < bytes; ++line)
    text += "NAME" + std::to_string(line) + ",CODE%%DM=2006-06-29T14:03:12Z\r\n";
  return text;
}

// Counts from the start of the process, so a caller takes the difference of two readings.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Child role: opens the file of args[0] for reading and writing, changes one line, closes it
// (a write-back of the whole file), and tells the parent "<minor page faults> <outcome>".
int IniRewriteCountedRole(const std::vector<std::string>& args) {
  const long before = MinorFaults();
  VIniFile ini(args[0].c_str());
  const bool opened = ini.Open(false, true);
  // The new value is as long as the old one, 20 characters, so the size of the file must not
  // change.
  if (opened) ini.Section("Stamp").NamedLine("NAME0,CODE%%DM") = "2006-06-30T00:00:00Z";
  const bool closed = ini.Close();
  const long faults = MinorFaults() - before;
  // Close also returns true on an object that was never opened, so the outcome needs both results.
  TellParent(std::to_string(faults) + (opened && closed ? " rewritten" : " failed"));
  return 0;
}
const bool kIniRewriteCountedRole = RegisterChildRole("ini-rewrite-counted", &IniRewriteCountedRole);

// The work of a read and a write-back grows in proportion to the file. It is counted as the
// minor page faults of a fresh process (the fresh memory a run touches), which a text grown by
// fixed steps multiplies with each step: four times the file then costs some twelve times the
// faults at these sizes, where a linear run costs four.
TEST_F(VIniFileTest, ReadingAndWritingBackGrowInProportionToTheFile) {
  constexpr std::size_t kSmall = 3u << 20;
  constexpr std::size_t kLarge = 4 * kSmall;
  // The larger text may overshoot its size by part of a line; the margin keeps it within the
  // limit, beyond which Open would refuse it.
  static_assert(kLarge + 4096 <= VIniFile::kMaxFileSize);
  long faults[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::string text = StampFileOf(i == 0 ? kSmall : kLarge);
    WriteWholeFile(path_, text);
    ChildProcess child;
    ASSERT_TRUE(child.Start("ini-rewrite-counted", {path_}));
    const std::string line = child.ReadLine(120000);
    EXPECT_EQ(child.Wait(), 0);
    // The answer is split at its first blank: "900 rewritten" gives 900 faults and the outcome
    // "rewritten".
    const std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << "no answer for " << text.size() << " bytes";
    EXPECT_EQ(line.substr(space + 1), "rewritten");
    faults[i] = std::stol(line.substr(0, space));
    const std::string rewritten = ReadWholeFile(path_);
    EXPECT_EQ(rewritten.size(), text.size()) << "the same length: one value changed";
    EXPECT_NE(rewritten.find("NAME0,CODE%%DM=2006-06-30T00:00:00Z\r\n"), std::string::npos);
  }
  // Six lies between the two kinds of growth: with 1000 faults for the small file, a linear run
  // needs about 4000 for the large one and passes, while growth by fixed steps needs about 12000
  // and fails.
  EXPECT_LE(faults[1], 6 * faults[0]) << faults[0] << " faults for " << kSmall << " bytes, " << faults[1] << " for "
                                      << kLarge;
}

TEST_F(VIniFileTest, AFileLargerThanTheLimitIsRefusedUnread) {
  // The limit itself must still be accepted and one byte more refused.
  for (const std::size_t size : {std::size_t{VIniFile::kMaxFileSize}, std::size_t{VIniFile::kMaxFileSize} + 1}) {
    SCOPED_TRACE(size);
    std::string text = "[Stamp]\r\nCODE=";
    // Pads the value until the whole file has exactly the wanted size.
    text.resize(size, 'x');
    WriteWholeFile(path_, text);
    const bool fits = size <= VIniFile::kMaxFileSize;
    for (bool readOnly : {true, false}) {
      VIniFile ini(path_.c_str());
      EXPECT_EQ(ini.Open(readOnly, true), fits) << (readOnly ? "reader" : "writer");
      EXPECT_EQ(ini.m_IsOpen, fits);
      if (fits) {
        // The 14 bytes are the header with its line end (9) and "CODE=" (5); the rest is the
        // value.
        EXPECT_EQ(static_cast<const VIniFile&>(ini).Section("Stamp")["CODE"].Length(), size - 14);
      } else {
        EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
      }
      EXPECT_TRUE(ini.Close());
    }
    EXPECT_EQ(ReadWholeFile(path_).size(), size) << "neither open changes the file";
  }
  // A file that grows past the limit while it is read is refused too.
  WriteWholeFile(path_, "[Stamp]\r\n");
  // Makes the file grow between the check of its size and the end of the read: the first read
  // appends a full limit's worth of bytes to the 9 already there.
  ScopedSystemCall growing(
      "read", +[](int descriptor, void* buffer, std::size_t size) -> ssize_t {
        struct stat status {};
        // Leaves alone descriptors that are not regular files, and a file already past the limit,
        // so the growth happens once and not at each read.
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<std::size_t>(status.st_size) <= VIniFile::kMaxFileSize) {
          const std::string more(VIniFile::kMaxFileSize, 'x');
          // Writes at the old end without moving the descriptor's offset, so the read below still
          // starts where it would have.
          if (pwrite(descriptor, more.data(), more.size(), status.st_size) < 0) return -1;
        }
        return ScopedSystemCall::Standard<ssize_t(int, void*, std::size_t)>("read")(descriptor, buffer, size);
      });
  VIniFile ini(path_.c_str());
  // Opened for writing too, because the replacement writes through the same descriptor.
  EXPECT_FALSE(ini.Open(false, true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
}

TEST(CommonTablesPath, EnvironmentOrDefaultAlwaysWithAFinalSeparator) {
  const char* saved = std::getenv("VORMAK_COMMON_TABLES");
  // Copied because a later setenv may invalidate the pointer from getenv; after this, saved serves
  // just to tell an unset variable from a set one.
  std::string previous = saved != nullptr ? saved : "";
  struct Case {
    const char* value;
    const char* expected;
  };
  // An empty variable counts as unset, a missing final separator is added, and a backslash at the
  // end is accepted as one.
  for (const Case& c : {Case{nullptr, "/var/lib/vormak/common/"}, Case{"", "/var/lib/vormak/common/"},
                        Case{"/srv/tables", "/srv/tables/"}, Case{"/srv/tables/", "/srv/tables/"},
                        Case{"D:\\TABLES\\", "D:\\TABLES\\"}}) {
    c.value != nullptr ? setenv("VORMAK_COMMON_TABLES", c.value, 1) : unsetenv("VORMAK_COMMON_TABLES");
    CString path;
    EXPECT_TRUE(GetCommonTablesPath(path, false));
    EXPECT_STREQ(path, c.expected);
  }
  setenv("VORMAK_COMMON_TABLES", testing::TempDir().c_str(), 1);
  CString path;
  // The second argument asks whether the folder exists; the temporary folder does.
  EXPECT_TRUE(GetCommonTablesPath(path, true));
  setenv("VORMAK_COMMON_TABLES", "/nonexistent/vormak/tables", 1);
  EXPECT_FALSE(GetCommonTablesPath(path, true));
  // The path is filled in even when the call returns false, so a caller can still name the folder
  // it missed.
  EXPECT_STREQ(path, "/nonexistent/vormak/tables/");
  // Puts back the earlier state, unset included, for tests that run later in this process.
  saved != nullptr ? setenv("VORMAK_COMMON_TABLES", previous.c_str(), 1) : unsetenv("VORMAK_COMMON_TABLES");
}

}  // namespace
