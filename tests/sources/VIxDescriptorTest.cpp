// Descriptor files on disk: the sections written and read, the flag words of every language,
// key numbers, a held file, and replacement that never loses the list (a writer killed
// mid-store, a write-back that fails, a writer shut out by a holder).

#include "sources/VIxDescriptor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>
#include <string>

#include "foundation/VLocale.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "model/VIxModule.h"
#include "platform/utils/VIniFile.h"
#include "platform/win32/Win32Errors.h"
#include "resources/VIxResources.h"
#include "resources/VIxStringCatalogue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace {

// 1033 is 0x0409, the Windows identifier of US English. The tests use it as the language that has
// no word list of its own.
constexpr LANGID kEnglish = 1033;

// An index from its text form, unique and not modifiable unless the text says otherwise.
VIxIndex IndexOf(const char* text, short keyNumber = -1, bool mandatory = false) {
  // The text form can raise two flags through the letters after %%: D allows duplicates and M
  // allows modification, so NAME{20}*%%M is unique but modifiable. Key number and mandatory have
  // no place in the text, hence the parameters; a key number of -1 stands for none.
  VIxIndex index(-1, mandatory, false, false);
  index.Decode(text);
  index.SetKeyNumber(keyNumber);
  return index;
}

VIxIndexSet SetOf(std::initializer_list<VIxIndex> indexes) {
  VIxIndexSet set;
  for (const VIxIndex& index : indexes) set.Add(index);
  return set;
}

// `count` indexes numbered from 0, whose first segment is `variable` followed by the number.
VIxIndexSet NumberedSet(const char* variable, const char* rest, unsigned int count, bool mandatory) {
  VIxIndexSet set;
  // The key number equals the position, so SECOND with {10}* gives SECOND007{10}* with key 7 at
  // position 7. The cast to short holds for counts up to 32768; the largest used here is 120.
  for (unsigned int i = 0; i < count; ++i)
    set.Add(IndexOf(Chaine::Format("%s%03u%s", variable, i, rest), static_cast<short>(i), mandatory));
  return set;
}

// Everything a descriptor keeps of a set, one line per index: text form, key number, mandatory.
std::string Describe(const VIxIndexSet& set) {
  // Encode already carries the segments with their D and M letters, so two equal descriptions mean
  // the same indexes in the same order. An empty set gives an empty text.
  std::string text;
  for (unsigned int i = 0; i < set.Count(); ++i) {
    const VIxIndex& index = set.FromPos(i);
    text += std::string(index.Encode()) + " #" + std::to_string(index.KeyNumber()) +
            (index.IsMandatory() ? " mandatory" : "") + "\n";
  }
  return text;
}

// The language belongs to the whole process, so TearDown puts back the one SetUp found; otherwise
// a test that switches it would change the words written in later tests. Under French the flags
// are written Oui and Non, which the expected texts below rely on.
class VIxDescriptorTest : public testing::Test {
 protected:
  void SetUp() override {
    savedLanguage_ = VLocale::Process().Language();
    VLocale::Process().SetLanguage(kLanguageFrench);
  }
  void TearDown() override { VLocale::Process().SetLanguage(savedLanguage_); }

  // What Read gives, described; "failed" when Read fails.
  std::string ReadBack() const {
    // "failed" cannot be mistaken for a list: a description is either empty or ends with a line
    // break.
    VIxIndexSet set;
    return descriptor_.Read(set) ? Describe(set) : "failed";
  }

  // Members are built in the order of declaration: the path needs the scratch folder and the
  // descriptor needs the path, so these three must stay in this order.
  ScratchFolder scratch_{"descriptor"};
  const std::string path_ = scratch_.File("CLIENTS.idx");
  VIxDescriptor descriptor_{path_.c_str()};
  LANGID savedLanguage_ = 0;
};

TEST_F(VIxDescriptorTest, StoreWritesOneSectionPerIndexAndReadGivesTheListBack) {
  const VIxIndexSet set = SetOf({IndexOf("CODE,-DATE%%DM", 3, true), IndexOf("NAME{20}*%%M"), IndexOf("CODE")});
  ASSERT_TRUE(descriptor_.Store(set));
  // Only the first index has a KeyNumber line, as -1 is not written. Duplicates and modification
  // appear twice, as letters in Segments and as flag lines: %%M alone gives CanHaveDuplicates=Non
  // and CanModify=Oui.
  EXPECT_EQ(ReadWholeFile(path_),
            "[Index:0]\r\nSegments=CODE,-DATE%%DM\r\nKeyNumber=3\r\n"
            "Mandatory=Oui\r\nCanHaveDuplicates=Oui\r\nCanModify=Oui\r\n"
            "[Index:1]\r\nSegments=NAME{20}*%%M\r\n"
            "Mandatory=Non\r\nCanHaveDuplicates=Non\r\nCanModify=Oui\r\n"
            "[Index:2]\r\nSegments=CODE\r\n"
            "Mandatory=Non\r\nCanHaveDuplicates=Non\r\nCanModify=Non\r\n");
  EXPECT_EQ(ReadBack(), Describe(set));
}

TEST_F(VIxDescriptorTest, ReadStopsAtTheFirstGapAndFindsNamesWithoutRegardToCase) {
  // Bare line feeds are accepted as line ends. Section 2 is missing, so section 3 is not reached.
  // In section 1 the absent KeyNumber reads as -1 and the absent Mandatory as no, while the D in
  // its segments survives without a CanHaveDuplicates line.
  WriteWholeFile(path_,
                 "[INDEX:0]\nsegments=CODE\nKEYNUMBER=2\nmandatory=oui\n"
                 "[index:1]\nSegments=NAME%%D\n"
                 "[Index:3]\nSegments=AFTER_THE_GAP\n");
  EXPECT_EQ(ReadBack(),
            "CODE #2 mandatory\n"
            "NAME%%D #-1\n");
}

TEST_F(VIxDescriptorTest, AMissingFileReadsAsEmptyAndAnUnreachableOneFailsEverything) {
  VIxIndexSet set = SetOf({IndexOf("CODE")});
  // The set holds an index beforehand, so a count of 0 shows that a successful Read replaces the
  // old content instead of adding to it.
  ASSERT_TRUE(descriptor_.Read(set));
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_NE(access(path_.c_str(), F_OK), 0) << "reading creates nothing";

  // Here the folder itself is missing, which is an error, unlike a missing file in an existing
  // folder. The set is filled again below so that the effect of the failed Read on it can be seen.
  VIxDescriptor unreachable(scratch_.File("no-folder/CLIENTS.idx").c_str());
  set = SetOf({IndexOf("CODE")});
  EXPECT_FALSE(unreachable.Read(set));
  EXPECT_EQ(Describe(set), "CODE #-1\n") << "a failed Read leaves the set";
  EXPECT_FALSE(unreachable.Store(set));
  EXPECT_FALSE(unreachable.Lock());
  EXPECT_TRUE(unreachable.Unlock()) << "nothing held";
}

TEST_F(VIxDescriptorTest, StoreLeavesExactlyTheSectionsOfTheStoredSet) {
  ASSERT_TRUE(descriptor_.Store(NumberedSet("OLD", "", 5, false)));
  WriteWholeFile(path_, "; by hand\r\n" + ReadWholeFile(path_) + "[Other]\r\nX=1\r\n");
  // The second list is shorter than the first, and its index 1 has no key number where the old
  // section had KeyNumber=1, so any leftover would show. Key number 0 is a real one and is
  // written; only the absent number is left out.
  ASSERT_TRUE(descriptor_.Store(SetOf({IndexOf("CODE%%D", 0), IndexOf("NAME")})));
  EXPECT_EQ(ReadWholeFile(path_),
            "[Index:0]\r\nSegments=CODE%%D\r\nKeyNumber=0\r\n"
            "Mandatory=Non\r\nCanHaveDuplicates=Oui\r\nCanModify=Non\r\n"
            "[Index:1]\r\nSegments=NAME\r\n"
            "Mandatory=Non\r\nCanHaveDuplicates=Non\r\nCanModify=Non\r\n")
      << "no later section, no old KeyNumber line, no foreign section or comment";

  // An empty list is stored as an empty file, and that file reads as an empty list, not as a
  // failure.
  ASSERT_TRUE(descriptor_.Store(VIxIndexSet()));
  EXPECT_EQ(ReadWholeFile(path_), "");
  EXPECT_EQ(ReadBack(), "");
}

// Every language reads every language's words: the result must not depend on the locale.
TEST_F(VIxDescriptorTest, FlagWordsOfEveryLanguageReadTheSameUnderEveryLocale) {
  struct FlagCase {
    const char* value;
    bool expected;
  };
  // A yes is a whole word or its single letter from any of the lists, or 1, in either case and
  // with blanks around it ignored. Anything else is no, including a near miss such as "ouii", two
  // words, or 10. The bytes 0xED and 0xCD are the small and capital accented i of the Spanish
  // word.
  const FlagCase cases[] = {
      {" oui ", true},     {"O", true},     {"o", true},    {"VRAI", true},  {"v", true},     {"Ja", true},
      {"j", true},         {"wahr", true},  {"W", true},    {"S\xED", true}, {"s\xCD", true}, {"S", true},
      {"Verdadero", true}, {"Yes", true},   {"y", true},    {"TRUE", true},  {"t", true},     {"1", true},
      {"\t1 ", true},      {"faux", false}, {"Non", false}, {"N", false},    {"Nein", false}, {"Falsch", false},
      {"No", false},       {"0", false},    {"", false},    {"   ", false},  {"ouii", false}, {"oui non", false},
      {"10", false},       {"x", false},
  };
  for (const LANGID language : {kLanguageFrench, kLanguageSpanish, kLanguageSwissGerman, kEnglish}) {
    VLocale::Process().SetLanguage(language);
    for (const FlagCase& c : cases) {
      WriteWholeFile(path_, std::string("[Index:0]\r\nSegments=CODE\r\nMandatory=") + c.value + "\r\n");
      VIxIndexSet set;
      ASSERT_TRUE(descriptor_.Read(set));
      ASSERT_EQ(set.Count(), 1u);
      EXPECT_EQ(set.FromPos(0).IsMandatory(), c.expected) << "'" << c.value << "' under language " << language;
    }
  }
}

TEST_F(VIxDescriptorTest, WritesTheLocaleWordsAndEveryLocaleReadsThemBack) {
  struct WriterCase {
    LANGID language;
    const char* yes;
    const char* no;
  };
  const WriterCase writers[] = {
      {kLanguageFrench, "Oui", "Non"},
      {kLanguageSpanish, "S\xED", "No"},
      {kLanguageSwissGerman, "Ja", "Nein"},
      {kEnglish, "Oui", "Non"},  // no English word list: the French one serves
  };
  // Mandatory and with duplicates but not modifiable: a single index makes the file show both the
  // yes and the no word.
  const VIxIndexSet set = SetOf({IndexOf("CODE%%D", 1, true)});
  for (const WriterCase& writer : writers) {
    VLocale::Process().SetLanguage(writer.language);
    ASSERT_TRUE(descriptor_.Store(set));
    const std::string yes = writer.yes;
    const std::string no = writer.no;
    EXPECT_EQ(ReadWholeFile(path_), "[Index:0]\r\nSegments=CODE%%D\r\nKeyNumber=1\r\nMandatory=" + yes +
                                        "\r\nCanHaveDuplicates=" + yes + "\r\nCanModify=" + no + "\r\n")
        << "language " << writer.language;
    // Each of the four files is read under all four languages, so the Spanish yes must also be
    // understood while the process is set to Swiss German.
    for (const LANGID reader : {kLanguageFrench, kLanguageSpanish, kLanguageSwissGerman, kEnglish}) {
      VLocale::Process().SetLanguage(reader);
      EXPECT_EQ(ReadBack(), Describe(set)) << "written under " << writer.language << ", read under " << reader;
    }
  }
}

TEST_F(VIxDescriptorTest, TheBuiltInEnglishWordsServeWhenTheTableCannotBeLoaded) {
  const HMODULE module = VIxModuleHandle();
  VIxUnregisterResources(module);
  // Results are kept in locals and checked only after the resources are registered again. A
  // failing ASSERT leaves the test at once, and before that point it would leave later tests
  // without their string table.
  const bool stored = descriptor_.Store(SetOf({IndexOf("CODE", -1, true)}));
  const std::string content = ReadWholeFile(path_);
  const std::string readBack = ReadBack();
  ASSERT_TRUE(VIxRegisterResources(module));
  ASSERT_TRUE(stored);
  EXPECT_EQ(content, "[Index:0]\r\nSegments=CODE\r\nMandatory=Yes\r\nCanHaveDuplicates=No\r\nCanModify=No\r\n");
  EXPECT_EQ(readBack, "CODE #-1 mandatory\n");
}

TEST_F(VIxDescriptorTest, KeyNumbersReadWithoutBlanksAndAreKeptThroughTheSegments) {
  struct KeyCase {
    const char* line;
    short expected;
  };
  // Blanks are dropped even between digits, so "1 2" is 12. Reading then stops at the first
  // character that is not a digit, and no digits at all give 0. A negative number or one above
  // 32767, the largest short, gives -1, as does a missing line; an empty value gives 0 instead.
  const KeyCase cases[] = {
      {"KeyNumber=7", 7},
      {"keynumber= 1 2\t", 12},
      {"KeyNumber=+4", 4},
      {"KeyNumber=7abc", 7},
      {"KeyNumber=abc", 0},
      {"KeyNumber=", 0},
      {"KeyNumber=-3", -1},
      {"KeyNumber=32767", 32767},
      {"KeyNumber=32768", -1},
      {"KeyNumber=99999999999", -1},
      {"", -1},
  };
  for (const KeyCase& c : cases) {
    WriteWholeFile(path_, std::string("[Index:0]\r\nSegments=CODE%%DM\r\n") + c.line + "\r\n");
    VIxIndexSet set;
    ASSERT_TRUE(descriptor_.Read(set));
    ASSERT_EQ(set.Count(), 1u);
    EXPECT_EQ(set.FromPos(0).KeyNumber(), c.expected) << "'" << c.line << "'";
  }
}

TEST_F(VIxDescriptorTest, ALockedFileIsWorkedOnInMemoryAndWrittenBackExactlyAtUnlock) {
  const VIxIndexSet before = NumberedSet("OLD", "", 4, false);
  const VIxIndexSet after = SetOf({IndexOf("NEW")});
  ASSERT_TRUE(descriptor_.Store(before));
  const std::string onDisk = ReadWholeFile(path_);

  ASSERT_TRUE(descriptor_.Lock());
  EXPECT_TRUE(descriptor_.Lock()) << "a second Lock keeps the held file";
  VIxDescriptor other(path_.c_str());
  EXPECT_FALSE(other.Store(after)) << "the holder shuts other writers out";
  // The error code is read straight after the refused Store, before another call on a descriptor
  // can replace it.
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(other.Lock());
  EXPECT_EQ(ReadWholeFile(path_), onDisk) << "a refused Store leaves the old list";

  // While the lock is held, Store changes only the copy in memory. The holder therefore reads NEW
  // while the other descriptor and the disk still show the four OLD indexes, until Unlock writes.
  ASSERT_TRUE(descriptor_.Store(after));
  EXPECT_EQ(ReadBack(), Describe(after)) << "Read works on the held file";
  VIxIndexSet seenByOther;
  ASSERT_TRUE(other.Read(seenByOther));
  EXPECT_EQ(Describe(seenByOther), Describe(before)) << "others read the disk";
  EXPECT_EQ(ReadWholeFile(path_), onDisk);

  EXPECT_TRUE(descriptor_.Unlock());
  EXPECT_TRUE(descriptor_.Unlock()) << "nothing held any more";
  // A second file, stored without a lock, serves as the model for a byte by byte comparison. As
  // the list shrank from four sections to one, a tail left over from the old content would show.
  VIxDescriptor unlocked(scratch_.File("UNLOCKED.idx").c_str());
  ASSERT_TRUE(unlocked.Store(after));
  EXPECT_EQ(ReadWholeFile(path_), ReadWholeFile(scratch_.File("UNLOCKED.idx")))
      << "the held file is written back as an unlocked Store writes it";
  EXPECT_TRUE(other.Store(before)) << "released";
}

// The two lists differ in length, names and flags, so a file mixing parts of both matches neither
// description. Parent and child build them from the same arguments, so only the path has to be
// passed.
const VIxIndexSet& FirstList() {
  static const VIxIndexSet set = NumberedSet("FIRST", ",-DATE%%DM", 120, true);
  return set;
}
const VIxIndexSet& SecondList() {
  static const VIxIndexSet set = NumberedSet("SECOND", "{10}*", 80, false);
  return set;
}

// Child role: store the two lists in turn, for ever.
int StoreForeverRole(const std::vector<std::string>& args) {
  VIxDescriptor descriptor(args[0].c_str());
  for (unsigned int round = 0;; ++round) {
    // Store stands first in the condition so that it runs in every round. Even rounds store the
    // first list and odd ones the second; the message goes out after round 1, when the file has
    // been through both.
    if (descriptor.Store(round % 2 == 0 ? FirstList() : SecondList()) && round == 1) TellParent("stored");
  }
}
// The variable exists for its initialiser, which registers the role. The name must match the one
// given to Start in the test below.
const bool kStoreForeverRole = RegisterChildRole("descriptor-store-forever", &StoreForeverRole);

TEST_F(VIxDescriptorTest, AWriterKilledDuringStoreLeavesTheOldListOrTheNewOne) {
  const std::string first = Describe(FirstList());
  const std::string second = Describe(SecondList());
  // A fixed seed gives the same series of delays in each run. Each delay is below 20 ms and starts
  // when the child is already storing in its loop, so the kills land at varied points of a Store.
  std::mt19937 random(11);
  for (int kill = 0; kill < 12; ++kill) {
    ChildProcess child;
    ASSERT_TRUE(child.Start("descriptor-store-forever", {path_}));
    ASSERT_EQ(child.ReadLine(), "stored");
    usleep(random() % 20000);
    child.Kill();
    // The child must have ended before the file is read, or the list could still change under the
    // reader.
    child.Wait();
    const std::string read = ReadBack();
    ASSERT_TRUE(read == first || read == second) << "after kill " << kill << ":\n" << read;
  }
}

// Child role: with files limited to a few bytes, store a list, then store one while locked;
// reports whether Store and Unlock said they wrote.
int StoreWithoutRoomRole(const std::vector<std::string>& args) {
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The header line [Index:0] with its line end takes 11 bytes, so a limit of 16 cuts the writing
  // off within the first section.
  limit.rlim_cur = 16;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  VIxDescriptor descriptor(args[0].c_str());
  TellParent(descriptor.Store(SecondList()) ? "stored" : "store failed");
  if (!descriptor.Lock()) return 3;
  // This Store works on the held file in memory; the disk is written, and the limit met, in
  // Unlock, whose result is the one reported.
  descriptor.Store(SecondList());
  TellParent(descriptor.Unlock() ? "written back" : "write-back failed");
  return 0;
}
const bool kStoreWithoutRoomRole = RegisterChildRole("descriptor-store-without-room", &StoreWithoutRoomRole);

TEST_F(VIxDescriptorTest, AFailedWriteBackIsReportedAndLeavesTheOldList) {
  ASSERT_TRUE(descriptor_.Store(FirstList()));
  const std::string onDisk = ReadWholeFile(path_);
  ChildProcess child;
  ASSERT_TRUE(child.Start("descriptor-store-without-room", {path_}));
  EXPECT_EQ(child.ReadLine(), "store failed");
  EXPECT_EQ(child.ReadLine(), "write-back failed");
  EXPECT_EQ(child.Wait(), 0);
  // One comparison covers both ways of writing, since the direct Store and the write-back aimed at
  // this same file.
  EXPECT_EQ(ReadWholeFile(path_), onDisk);
}

// Child role: reads the descriptor file of args[0] and tells the parent how many indexes it
// holds and the last one's text form.
int ReadCountedRole(const std::vector<std::string>& args) {
  VIxIndexSet set;
  if (!VIxDescriptor(args[0].c_str()).Read(set)) {
    TellParent("failed");
    return 0;
  }
  TellParent(std::to_string(set.Count()) + " " + static_cast<const char*>(set.FromPos(set.Count() - 1).Encode()));
  return 0;
}
const bool kReadCountedRole = RegisterChildRole("descriptor-read-counted", &ReadCountedRole);

// A list of 300000 indexes: a search of each section from the first makes some 4.5e10 name
// comparisons, many minutes; found by name, the list reads in a second or so.
TEST_F(VIxDescriptorTest, AFileOfManySectionsReadsInTimeInProportionToItsSize) {
  constexpr unsigned int kSections = 300000;
  std::string text;
  for (unsigned int i = 0; i < kSections; ++i)
    text += "[Index:" + std::to_string(i) + "]\r\nSegments=V" + std::to_string(i) + "\r\n";
  // The longest section, number 299999, takes 34 bytes, so the text stays below 10.2 million
  // bytes. It must fit the size limit of the ini file class for the test to measure speed.
  ASSERT_LE(text.size(), VIniFile::kMaxFileSize);
  WriteWholeFile(path_, text);
  // The reading is done in a child process because a slow Read cannot be interrupted from within
  // the test, while a child can be killed.
  ChildProcess child;
  ASSERT_TRUE(child.Start("descriptor-read-counted", {path_}));
  const std::string line = child.ReadLine(120000);
  // An empty line means that no answer came in time; without the kill, Wait could block until the
  // slow read ended.
  if (line.empty()) child.Kill();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(line, std::to_string(kSections) + " V" + std::to_string(kSections - 1)) << "no answer within 120 s";
}

}  // namespace
