// The stamp file: a first stamp, the clock check around its tolerance, erasing the stamps of
// a wrong clock with and without the folder, the choice of the least recently used index,
// mandatory indexes, two objects on one file, read-only use that writes nothing, and a
// process whose clock runs an hour ahead.

#include "coordination/VIxIndexStamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "coordination/VIxLock.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "platform/dictionary/DDicoHandler.h"
#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeTimeChild.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WriteBackFailures.h"

namespace {

// Now moved by `seconds`, written as the stamp file writes it.
std::string StampIn(long long seconds) {
  // The time comes from the process's clock, so under a FrozenClock at 12:00:00 StampIn(20 *
  // kMinute) ends in 12:20:00Z, and a negative count lies in the past.
  VTimeStamp at;
  at.Set(VTimeStamp::eNow);
  at.AddCount(seconds, VTimeStamp::eSecond);
  return static_cast<const char*>(at.FormatIso8601(VTimeZone(VTimeZone::kUtcId)));
}

constexpr long long kMinute = 60;
constexpr long long kHour = 3600;
constexpr long long kDay = 86400;

VIxIndex IndexOf(const char* text, bool mandatory = false, short keyNumber = -1) {
  VIxIndex index(keyNumber, mandatory, false, false);
  index.Decode(text);
  // Set after Decode so that the index ends up with the number the caller asked for.
  index.SetKeyNumber(keyNumber);
  return index;
}

struct StampLine {
  std::string name;
  std::string value;
};

std::string StampFileText(const std::vector<StampLine>& lines) {
  // With no lines the result is the bare section header, which is also what a file holds once its
  // stamps are erased.
  std::string text = "[Stamp]\r\n";
  for (const StampLine& line : lines) text += line.name + "=" + line.value + "\r\n";
  return text;
}

// The process's wall clock, as the stand-ins read it, stopped at a whole second that the test
// moves: stamps are then exact to the second, and so are the tolerances around them.
class FrozenClock {
 public:
  // All instances share one time, because Read is a plain function and cannot know which object
  // installed it. Two frozen clocks alive at once would therefore move each other.
  explicit FrozenClock(std::time_t seconds) : call_("clock_gettime", &Read) { Now() = seconds; }
  void Move(std::time_t seconds) { Now() += seconds; }

 private:
  static std::atomic<std::time_t>& Now() {
    static std::atomic<std::time_t> now{0};
    return now;
  }
  static int Read(clockid_t clock, struct timespec* time) {
    // Only the wall clock is frozen. Other clocks, such as the monotonic one, still go to the
    // system, so waits that measure elapsed time can end.
    if (clock != CLOCK_REALTIME)
      return ScopedSystemCall::Standard<int(clockid_t, struct timespec*)>("clock_gettime")(clock, time);
    time->tv_sec = Now();
    time->tv_nsec = 0;
    return 0;
  }

  ScopedSystemCall call_;
};

constexpr std::time_t k20260601At12 = 1780315200;  // 2026-06-01T12:00:00Z

class VIxIndexStampFile : public testing::Test {
 protected:
  std::string DataFile() const { return folder_.File("CLIENT.BTR"); }
  // The stamp file takes the data file's name with the extension ist, so every object built from
  // DataFile() works on this one file.
  std::string StampFile() const { return folder_.File("CLIENT.ist"); }
  void Write(const std::vector<StampLine>& lines) const { WriteWholeFile(StampFile(), StampFileText(lines)); }
  std::string Content() const { return ReadWholeFile(StampFile()); }

  ScratchFolder folder_;
};

// The same, on a clock stopped at 2026-06-01T12:00:00Z.
class VIxIndexStampAt : public VIxIndexStampFile {
 protected:
  FrozenClock clock_{k20260601At12};
};

TEST_F(VIxIndexStampAt, WithoutAFileYetTheFirstStampMakesOneLine) {
  {
    // The inner scope matters: the destructor has to run before the folder is inspected for a
    // leftover.
    VIxIndexStamp stamp(DataFile().c_str());
    EXPECT_TRUE(stamp.IsOpen());
    EXPECT_TRUE(stamp.IsValid());
    VIxIndex oldest;
    EXPECT_FALSE(stamp.GetOldestIndex(oldest, VIxIndexSet()));
  }
  struct stat status;
  EXPECT_NE(stat(StampFile().c_str(), &status), 0) << "nothing stamped, nothing left behind";

  VIxIndexStamp stamp(DataFile().c_str());
  stamp.SetStamp(IndexOf("CODE,-DATE%%DM"));
  // The text on disk is compared only after Close, here and in the other tests, since a stamp that
  // is still open may not have been written.
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), "[Stamp]\r\nCODE,-DATE%%DM=2026-06-01T12:00:00Z\r\n");
}

TEST_F(VIxIndexStampAt, SetStampOverwritesTheIndexsLineWithTheLaterTime) {
  Write({{"CODE", "2006-06-29T14:03:12Z"}, {"NAME%%M", "2006-06-29T14:03:12Z"}});
  VIxIndexStamp stamp(DataFile().c_str());
  stamp.SetStamp(IndexOf("CODE"));
  // The two stamps fall at 12:00:00 and 12:01:30. One CODE line with the second time must remain,
  // in its old place, and the line of NAME%%M must not be touched.
  clock_.Move(90);
  stamp.SetStamp(IndexOf("CODE"));
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), "[Stamp]\r\nCODE=2026-06-01T12:01:30Z\r\nNAME%%M=2006-06-29T14:03:12Z\r\n");
}

TEST_F(VIxIndexStampAt, AStampTooFarAheadMakesTheFileInvalid) {
  struct Case {
    long long ahead;  // seconds
    bool valid;
  };
  // 0.495 hour is 29 min 42 s.
  const Case cases[] = {
      {20 * kMinute, true},  {29 * kMinute + 41, true}, {29 * kMinute + 42, false},
      {30 * kMinute, false}, {-5 * kDay, true},         {2 * kDay, false},
  };
  VIxIndexSet indexes;
  indexes.Add(IndexOf("OLD%%DM"));
  for (const Case& c : cases) {
    // The line GONE stands for an index that is in no set: every line counts for the check.
    const std::vector<StampLine> lines = {{"OLD%%DM", StampIn(-3 * kDay)}, {"GONE", StampIn(c.ahead)}};
    Write(lines);
    VIxIndexStamp stamp(DataFile().c_str());
    EXPECT_EQ(stamp.IsValid(), c.valid) << c.ahead << " s ahead";
    VIxIndex oldest;
    // OLD%%DM is in the set and three days old, so it is found whenever the file is valid. A false
    // answer can only come from the clock check.
    EXPECT_EQ(stamp.GetOldestIndex(oldest, indexes), c.valid) << c.ahead << " s ahead";
    // Both changes are tried in every case. A valid file gains NEW%%DM and loses OLD%%DM, an
    // invalid one keeps its exact text.
    stamp.SetStamp(IndexOf("NEW%%DM"));
    stamp.RemoveStamp(IndexOf("OLD%%DM"));
    ASSERT_TRUE(stamp.Close());
    if (c.valid) {
      EXPECT_NE(Content().find("NEW%%DM="), std::string::npos);
      EXPECT_EQ(Content().find("OLD%%DM="), std::string::npos);
    } else {
      EXPECT_EQ(Content(), StampFileText(lines)) << "an invalid file is neither stamped nor changed";
    }
  }
}

TEST_F(VIxIndexStampAt, ValuesAreReadInUniversalTimeWhateverTheLocalZone) {
  const ScopedTimeZone farWest("EST5");
  // The first 19 characters are the date and time without the "Z", here 2026-06-01T12:20:00.
  // Twenty minutes ahead is within the tolerance, so both lines pass when read as universal time.
  const std::string ahead = StampIn(20 * kMinute);
  // Without its "Z" the value is still universal time: read as local time it would lie five
  // hours and twenty minutes ahead.
  Write({{"CODE", ahead}, {"NAME", ahead.substr(0, 19)}});
  VIxIndexStamp stamp(DataFile().c_str());
  EXPECT_TRUE(stamp.IsValid());
}

// Runs on the real clock, so its tests use stamps far from the limits: three days old, or an hour
// ahead against a tolerance of just under half an hour.
class VIxIndexStampFolder : public VIxIndexStampFile {
 protected:
  void SetUp() override {
    WriteDossier(folder_.Path(), {{"CLIENTS", "CLIENT.BTR"}}, false);
    ASSERT_TRUE(handler_.Open(folder_.Path().c_str()));
  }
  DDicoHandler handler_;
};

TEST_F(VIxIndexStampFolder, MakeValidErasesEveryStampWhenTheFolderIsObtainable) {
  // One acceptable stamp and one an hour ahead: the second alone makes the file invalid, but
  // erasing does not spare the first.
  Write({{"CODE", StampIn(-3 * kDay)}, {"NAME", StampIn(kHour)}});
  VIxLock lock(DataFile().c_str());
  VIxIndexStamp stamp(DataFile().c_str());
  ASSERT_FALSE(stamp.IsValid());
  // The lock holds nothing yet, so MakeValid has to take the folder through the handler and
  // release it afterwards.
  EXPECT_TRUE(stamp.MakeValid(&lock, &handler_));
  EXPECT_TRUE(stamp.IsValid());
  EXPECT_FALSE(FolderHeldExclusively(folder_.Path())) << "the folder level taken is given back";
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), "[Stamp]\r\n") << "the good stamp goes too";

  // Written while the stamp object is closed, so the Open below reads the new text.
  Write({{"NAME", StampIn(kHour)}});
  // With the folder already held by the lock, MakeValid needs no handler and is given null. The
  // level it adds must be removed alone: had it released the caller's too, the other process could
  // open the dictionary.
  ASSERT_TRUE(lock.LockFolder(&handler_));
  ASSERT_TRUE(stamp.Open());
  EXPECT_TRUE(stamp.MakeValid(&lock, nullptr)) << "a folder already held only gains a level";
  EXPECT_TRUE(FolderHeldExclusively(folder_.Path())) << "the caller's level stays";
  lock.UnlockFolder();
}

TEST_F(VIxIndexStampFolder, MakeValidChangesNothingWhenTheFolderIsRefused) {
  const std::vector<StampLine> lines = {{"NAME", StampIn(kHour)}};
  Write(lines);
  ChildProcess other;
  ASSERT_TRUE(other.Start("hold-dictionary", {folder_.Path()}));
  // The child must have the dictionary open before the attempt, otherwise the folder could still
  // be obtained.
  ASSERT_EQ(other.ReadLine(), "opened");
  VIxLock lock(DataFile().c_str());
  VIxIndexStamp stamp(DataFile().c_str());
  EXPECT_FALSE(stamp.MakeValid(&lock, &handler_));
  // Without a lock object there is nothing to take the folder with, so an invalid file stays as it
  // is.
  EXPECT_FALSE(stamp.MakeValid(nullptr, &handler_));
  EXPECT_FALSE(stamp.IsValid());
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), StampFileText(lines));
}

TEST_F(VIxIndexStampAt, TheOldestIndexOfTheSetIsAtLeastADayOld) {
  struct Case {
    const char* what;
    std::vector<StampLine> lines;
    const char* chosen;  // null: none
  };
  // Ages are rounded to whole days with the step at 0.495 day, which is 42768 s or 11 h 52 min 48
  // s. The products are formed before the division to stay in whole seconds: -kDay * 4 / 10 is
  // -34560 s, which counts as no day, while 3.2 and 3.4 days both count as 3. In the last case the
  // first A line is only six hours old, and the nine-day line "a" is ignored because names match
  // without regard to case.
  const Case cases[] = {
      {"0.4 day is not a day, 0.5 day is", {{"A", StampIn(-kDay * 4 / 10)}, {"B", StampIn(-kDay / 2)}}, "B"},
      {"0.4 day alone", {{"A", StampIn(-kDay * 4 / 10)}}, nullptr},
      {"0.495 day (11 h 52 min 48 s) counts as one", {{"A", StampIn(-(11 * kHour + 52 * kMinute + 48))}}, "A"},
      {"a second less does not", {{"A", StampIn(-(11 * kHour + 52 * kMinute + 47))}}, nullptr},
      {"the larger whole count wins", {{"A", StampIn(-3 * kDay)}, {"B", StampIn(-5 * kDay)}}, "B"},
      {"3.2 and 3.4 days both count 3: the first line wins",
       {{"A", StampIn(-kDay * 32 / 10)}, {"B", StampIn(-kDay * 34 / 10)}},
       "A"},
      {"a value that is not a date is the oldest", {{"B", StampIn(-400 * kDay)}, {"A", "last tuesday"}}, "A"},
      {"a mandatory index is never chosen", {{"SYS", StampIn(-40 * kDay)}, {"A", StampIn(-2 * kDay)}}, "A"},
      {"a line whose index left the set is skipped",
       {{"GONE", StampIn(-40 * kDay)}, {"B", StampIn(-2 * kDay)}},
       "B"},
      {"a unique, not modifiable index decodes back to itself", {{"U", StampIn(-2 * kDay)}}, "U"},
      {"a repeated name reads as its first line",
       {{"A", StampIn(-kDay / 4)}, {"B", StampIn(-2 * kDay)}, {"a", StampIn(-9 * kDay)}},
       "B"},
  };
  // Every index has its own key number, which the stamp file does not store. A result with the
  // right number must therefore come from this set and not from decoding the line.
  VIxIndexSet indexes;
  indexes.Add(IndexOf("A%%DM", false, 4));
  indexes.Add(IndexOf("B%%D", false, 5));
  indexes.Add(IndexOf("SYS%%DM", true, 0));
  indexes.Add(IndexOf("U", false, 6));
  // The cases use short names; this adds the suffix each index has in the file, keeping the lower
  // case of "a" for the repeated name.
  const auto nameInFile = [](const std::string& name) {
    if (name == "A" || name == "a") return name + "%%DM";
    if (name == "B") return name + "%%D";
    if (name == "SYS") return name + "%%DM";
    return name;
  };
  for (const Case& c : cases) {
    std::vector<StampLine> lines;
    for (const StampLine& line : c.lines) lines.push_back({nameInFile(line.name), line.value});
    Write(lines);
    VIxIndexStamp stamp(DataFile().c_str());
    VIxIndex oldest;
    const bool found = stamp.GetOldestIndex(oldest, indexes);
    ASSERT_EQ(found, c.chosen != nullptr) << c.what;
    // With nothing chosen there is no index to compare.
    if (!found) continue;
    // The wanted index is looked up by its text alone, with key number -1, and the set's own entry
    // then supplies the number to expect.
    const VIxIndex* expected = indexes.ExistsSameAs(IndexOf(nameInFile(c.chosen).c_str()));
    ASSERT_NE(expected, nullptr);
    EXPECT_STREQ(oldest.Encode(), expected->Encode()) << c.what;
    EXPECT_EQ(oldest.KeyNumber(), expected->KeyNumber()) << "a copy of the set's index: " << c.what;
  }
}

// Index texts that the line form would cut at an "=", take for a comment or a section header,
// or trim: each keeps one line however often it is stamped, is chosen for eviction and its
// line goes with RemoveStamp. A file written before keeps reading as it did.
TEST_F(VIxIndexStampAt, EveryIndexTextKeepsOneLineThatIsFoundAgain) {
  for (const char* text : {"A=B%%DM", ";COMMENT%%D", "[A,B]%%DM", " LEAD", "TRAIL ,CODE"}) {
    SCOPED_TRACE(text);
    unlink(StampFile().c_str());
    VIxIndexSet indexes;
    indexes.Add(IndexOf("CODE", false, 2));
    indexes.Add(IndexOf(text, false, 3));
    for (int use = 0; use < 3; ++use) {
      VIxIndexStamp stamp(DataFile().c_str());
      stamp.SetStamp(indexes.FromPos(1));
      ASSERT_TRUE(stamp.Close());
    }
    const std::string content = Content();
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2) << content;
    clock_.Move(2 * kDay);
    VIxIndexStamp stamp(DataFile().c_str());
    VIxIndex oldest;
    ASSERT_TRUE(stamp.GetOldestIndex(oldest, indexes));
    EXPECT_EQ(oldest.KeyNumber(), 3);
    stamp.RemoveStamp(indexes.FromPos(1));
    ASSERT_TRUE(stamp.Close());
    EXPECT_EQ(Content(), "[Stamp]\r\n");
  }
  const std::string before = "[Stamp]\r\n  CODE  =2026-05-01T12:00:00Z\r\nA%%DM=2026-05-02T12:00:00Z\r\n";
  WriteWholeFile(StampFile(), before);
  VIxIndexSet indexes;
  indexes.Add(IndexOf("CODE", false, 2));
  VIxIndexStamp stamp(DataFile().c_str());
  VIxIndex oldest;
  ASSERT_TRUE(stamp.GetOldestIndex(oldest, indexes)) << "a trimmed name still names its index";
  EXPECT_EQ(oldest.KeyNumber(), 2);
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), before) << "read, never rewritten";
}

TEST_F(VIxIndexStampAt, AMandatoryIndexIsNeverStampedButItsLineCanBeRemoved) {
  Write({{"SYS", StampIn(-2 * kDay)}});
  VIxIndexStamp stamp(DataFile().c_str());
  // The stamp for KEY must leave no trace while the line of SYS goes, so the section ends up
  // empty.
  stamp.SetStamp(IndexOf("KEY", true, 1));
  stamp.RemoveStamp(IndexOf("SYS", true, 0));
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), "[Stamp]\r\n");
}

TEST_F(VIxIndexStampAt, RemoveAllStampsEmptiesTheSectionAndKeepsTheOthers) {
  // The stamp of A is a day ahead, so the file starts out invalid. RemoveAllStamps clears it all
  // the same, with neither a lock nor a folder, and the file is valid straight afterwards.
  WriteWholeFile(StampFile(), "[Other]\r\nx=1\r\n[Stamp]\r\nA=" + StampIn(kDay) + "\r\nB=x\r\n");
  VIxIndexStamp stamp(DataFile().c_str());
  stamp.RemoveAllStamps();
  EXPECT_TRUE(stamp.IsValid());
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(Content(), "[Other]\r\nx=1\r\n[Stamp]\r\n");
}

// A stamp file that is a link, to another file or to nothing, is never opened through it:
// nothing is read from what it names, nothing written to it, and the link stays.
TEST_F(VIxIndexStampFile, AStampFileThatIsALinkIsNeverFollowed) {
  const std::string victim = folder_.File("victim.txt");
  const std::string text = StampFileText({{"CODE", "2006-06-29T14:03:12Z"}});
  WriteWholeFile(victim, text);
  for (const std::string& target : {victim, folder_.File("nowhere")}) {
    SCOPED_TRACE(target);
    unlink(StampFile().c_str());
    ASSERT_EQ(symlink(target.c_str(), StampFile().c_str()), 0);
    VIxIndexStamp stamp(DataFile().c_str());
    EXPECT_FALSE(stamp.IsOpen());
    EXPECT_FALSE(stamp.Open());
    stamp.SetStamp(IndexOf("NAME"));
    stamp.RemoveAllStamps();
    stamp.Close();
    struct stat status {};
    ASSERT_EQ(lstat(StampFile().c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
  EXPECT_EQ(ReadWholeFile(victim), text);
  struct stat status {};
  EXPECT_NE(stat(folder_.File("nowhere").c_str(), &status), 0);
}

// A stamp is a hint: its write-back does not wait for the disk, and the file is replaced whole.
TEST_F(VIxIndexStampFile, AStampIsWrittenBackWithoutWaitingForTheDisk) {
  const CountedFlushes flushes;
  VIxIndexStamp stamp(DataFile().c_str());
  stamp.SetStamp(IndexOf("CODE"));
  ASSERT_TRUE(stamp.Close());
  EXPECT_EQ(flushes.Made(), 0);
  EXPECT_EQ(Content().rfind("[Stamp]\r\nCODE=", 0), 0u) << Content();
}

TEST_F(VIxIndexStampFile, ASecondObjectOnTheFileCannotOpenItUntilTheFirstCloses) {
  VIxIndexStamp first(DataFile().c_str());
  ASSERT_TRUE(first.IsOpen());
  VIxIndexStamp second(DataFile().c_str());
  EXPECT_FALSE(second.IsOpen());
  EXPECT_FALSE(second.Open());
  // An object that has no file open is never valid, whatever the file contains.
  EXPECT_FALSE(second.IsValid());
  first.SetStamp(IndexOf("CODE"));
  // Closing the first object both writes its stamp and frees the file. The second then reads that
  // stamp on opening, with an age of seconds.
  ASSERT_TRUE(first.Close());
  ASSERT_TRUE(second.Open());
  VIxIndex oldest;
  VIxIndexSet indexes;
  indexes.Add(IndexOf("CODE"));
  EXPECT_FALSE(second.GetOldestIndex(oldest, indexes)) << "a fresh stamp is not a day old";
  EXPECT_TRUE(second.IsValid());
}

TEST_F(VIxIndexStampFile, AFileThatCannotBeOpenedDoesNothing) {
  VIxIndexStamp stamp("");
  EXPECT_FALSE(stamp.IsOpen());
  EXPECT_FALSE(stamp.Open());
  EXPECT_FALSE(stamp.IsValid());
  VIxLock lock(DataFile().c_str());
  EXPECT_FALSE(stamp.MakeValid(&lock, nullptr));
  VIxIndex oldest;
  EXPECT_FALSE(stamp.GetOldestIndex(oldest, VIxIndexSet()));
  stamp.SetStamp(IndexOf("CODE"));
  stamp.RemoveAllStamps();
  // Close succeeds when nothing is open, so a caller need not check IsOpen first.
  EXPECT_TRUE(stamp.Close());
}

// The reads go through a const view: no section appears, nothing is written back, the file
// keeps its inode and every byte (LF line ends, which a write-back would make CR LF).
TEST_F(VIxIndexStampAt, ReadOnlyUseLeavesTheFileByteForByte) {
  // The first text has no stamp section at all; the second has one with a value that is no date, a
  // blank line and a comment. Any rewriting would show in these details.
  const std::string contents[] = {
      "; no stamps here\n[Other]\nx = 1\n",
      "[Stamp]\nA%%DM=" + StampIn(-3 * kDay) + "\nB%%D=not a date\n\n; end\n",
  };
  VIxIndexSet indexes;
  indexes.Add(IndexOf("A%%DM"));
  for (const std::string& content : contents) {
    WriteWholeFile(StampFile(), content);
    struct stat before;
    ASSERT_EQ(stat(StampFile().c_str(), &before), 0);
    {
      VIxIndexStamp stamp(DataFile().c_str());
      EXPECT_TRUE(stamp.IsValid());
      VIxIndex oldest;
      // The answer differs between the two texts and is not checked, since only the effect on the
      // file matters here.
      stamp.GetOldestIndex(oldest, indexes);
      stamp.RemoveStamp(IndexOf("ABSENT"));
      // A valid file needs no erasing, so the call succeeds without a lock or a handler.
      EXPECT_TRUE(stamp.MakeValid(nullptr, nullptr));
    }
    struct stat after;
    ASSERT_EQ(stat(StampFile().c_str(), &after), 0);
    EXPECT_EQ(Content(), content);
    // Equal bytes alone would not show a file that was replaced by an identical one; the inode
    // would change.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten";
  }
}

// The stamp is written at the clock's time; one open object reads the clock again at each
// check (the tolerance's edges are AStampTooFarAheadMakesTheFileInvalid's table).
TEST_F(VIxIndexStampAt, AStampWrittenWhileTheClockRanAnHourAheadMakesTheFileInvalid) {
  clock_.Move(kHour);
  {
    VIxIndexStamp ahead(DataFile().c_str());
    ahead.SetStamp(IndexOf("CODE%%DM"));
  }
  clock_.Move(-kHour);
  VIxIndexStamp stamp(DataFile().c_str());
  EXPECT_FALSE(stamp.IsValid()) << Content();
  clock_.Move(40 * kMinute);  // the stamp is now 20 minutes ahead
  EXPECT_TRUE(stamp.IsValid());
}

// Child role: stamps index CODE%%DM in the stamp file of the data file args[0].
int StampRole(const std::vector<std::string>& args) {
  VIxIndexStamp stamp(args[0].c_str());
  // The exit codes tell the parent which step failed: 2 for a file that is not open or not valid,
  // 3 for a failed Close.
  if (!stamp.IsValid()) return 2;
  stamp.SetStamp(IndexOf("CODE%%DM"));
  return stamp.Close() ? 0 : 3;
}
const bool kStampRole = RegisterChildRole("stamp", &StampRole);

TEST_F(VIxIndexStampFile, AMachineWhoseClockRunsAnHourAheadMakesTheFileInvalid) {
  if (!kFakeTimeUsable) GTEST_SKIP() << "ThreadSanitizer refuses a preloaded library ahead of its runtime";
  ASSERT_TRUE(FakeTimeInstalled()) << "scripts/ensure-deps.sh installs libfaketime";
  struct Case {
    const char* clockOffset;  // null: the true clock
    bool validAfter;
  };
  // The first case is the control: a child on the true clock must leave a valid file, so the
  // second case can fail only through the shifted clock.
  for (const Case& c : {Case{nullptr, true}, Case{"+1h", false}}) {
    // Each case starts without a file, so the stamp of the case before cannot decide the result.
    std::remove(StampFile().c_str());
    ChildProcess other;
    ASSERT_TRUE(c.clockOffset == nullptr ? other.Start("stamp", {DataFile()})
                                         : StartWithFakeTime(other, c.clockOffset, "stamp", {DataFile()}));
    // The child must have ended, and so released the stamp file, before this process opens it. An
    // hour ahead is 3600 s against a limit of 1782 s, which leaves about half an hour for a slow
    // run.
    ASSERT_EQ(other.Wait(), 0);
    VIxIndexStamp stamp(DataFile().c_str());
    EXPECT_EQ(stamp.IsValid(), c.validAfter) << (c.clockOffset ? c.clockOffset : "true clock") << ": " << Content();
  }
}

}  // namespace
