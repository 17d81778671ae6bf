// The path rules as text operations, Windows forms and POSIX forms side by side, and the data
// file of a real dictionary table for each placement flag.

#include "sources/VIxPath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "tests/support/ScratchFolder.h"

namespace {

struct PathCase {
  const char* path;
  const char* expected;
};

TEST(VIxPath, DirectoryKeepsTheLastSeparatorAndIsEmptyForARoot) {
  const PathCase cases[] = {
      {"C:\\DATA\\CO1\\CLIENTS.DAT", "C:\\DATA\\CO1\\"},
      {"C:\\DATA\\CO1\\", "C:\\DATA\\CO1\\"},
      {"C:\\", ""},
      {"C:", ""},
      {"\\\\SRV\\DATA\\", ""},
      {"\\\\SRV\\DATA\\CO1\\X.DAT", "\\\\SRV\\DATA\\CO1\\"},
      {"CLIENTS.DAT", ""},
      {"", ""},
      {"/", ""},
      {"/srv", "/"},
      {"/srv/dossiers/CO1/dictionary.json", "/srv/dossiers/CO1/"},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(VIxPath::Directory(c.path), c.expected) << c.path;
}

TEST(VIxPath, FolderIsTheDirectoryOrTheRootItself) {
  // The difference from Directory lies in the roots: "P:\" gives itself here and nothing there.
  // Network roots count in both separator styles. A bare file name still has no folder.
  const PathCase cases[] = {
      {"C:\\DATA\\CO1\\CLIENTS.DAT", "C:\\DATA\\CO1\\"},
      {"C:\\DATA\\CO1\\", "C:\\DATA\\CO1\\"},
      {"P:\\", "P:\\"},
      {"P:", "P:"},
      {"P:\\DICO.DAT", "P:\\"},
      {"\\\\SRV\\CO1\\", "\\\\SRV\\CO1\\"},
      {"//srv/co1/", "//srv/co1/"},
      {"\\\\SRV\\CO1\\X.DAT", "\\\\SRV\\CO1\\"},
      {"/", "/"},
      {"/srv", "/"},
      {"CLIENTS.DAT", ""},
      {"", ""},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(VIxPath::Folder(c.path), c.expected) << c.path;
}

TEST(VIxPath, ParentStopsAtTheRootAndTwoStepsReachTheFolderAbove) {
  const PathCase cases[] = {
      {"C:\\DATA\\CO1\\", "C:\\DATA\\CO1"},
      {"C:\\DATA\\CO1", "C:\\DATA"},
      {"C:\\DATA", "C:\\"},
      {"C:\\", ""},
      {"DATA", ""},
      {"\\\\SRV\\DATA\\CO1", "\\\\SRV\\DATA\\"},
      {"\\\\SRV\\DATA\\", ""},
      {"/srv", "/"},
      {"/CO1/", "/CO1"},
      {"/", ""},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(VIxPath::Parent(c.path), c.expected) << c.path;
  // A file in a folder and the folder with its trailing separator both become C:\X\Y after one
  // step, so two steps lead to C:\X from either form.
  for (const char* dictionary : {"C:\\X\\Y\\DICO.DAT", "C:\\X\\Y\\"}) {
    EXPECT_STREQ(VIxPath::Parent(VIxPath::Parent(dictionary)), "C:\\X") << dictionary;
  }
  EXPECT_STREQ(VIxPath::Parent(VIxPath::Parent("/CO1/")), "/");
}

TEST(VIxPath, JoinFollowsTheNameRulesAndResolvesDots) {
  struct JoinCase {
    const char* base;
    const char* name;
    const char* expected;
  };
  const JoinCase cases[] = {
      {"C:\\DATA\\CO1\\", "CLIENTS.DAT", "C:\\DATA\\CO1\\CLIENTS.DAT"},
      {"C:\\DATA", "CLIENTS.DAT", "C:\\DATA\\CLIENTS.DAT"},
      {"C:\\DATA\\", "", "C:\\DATA\\"},
      {"C:\\DATA\\", "\\\\SRV\\S\\X.DAT", "\\\\SRV\\S\\X.DAT"},
      {"C:\\DATA\\", "D:\\X.DAT", "D:\\X.DAT"},
      {"C:\\DATA\\CO1\\", "\\X.DAT", "C:\\X.DAT"},
      {"\\\\SRV\\S\\CO1", "\\X.DAT", "\\\\SRV\\S\\X.DAT"},
      {"", "X.DAT", "X.DAT"},
      {"C:", "X.DAT", "C:X.DAT"},
      {"C:\\DATA\\CO1\\", "..\\COMMON\\T.DAT", "C:\\DATA\\COMMON\\T.DAT"},
      {"C:\\DATA\\.\\CO1\\", "T.DAT", "C:\\DATA\\CO1\\T.DAT"},
      {"C:\\", "..\\T.DAT", "C:\\T.DAT"},
      {"..\\A\\", "..\\..\\T.DAT", "..\\..\\T.DAT"},
      {"/srv/dossiers", "CLIENTS.DAT", "/srv/dossiers/CLIENTS.DAT"},
      {"/srv/dossiers/CO1/", "../CLIENTS.DAT", "/srv/dossiers/CLIENTS.DAT"},
      {"/srv/dossiers/", "/etc/T.DAT", "/etc/T.DAT"},
      {"/", "T.DAT", "/T.DAT"},
      {"/", "../T.DAT", "/T.DAT"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_STREQ(VIxPath::Join(c.base, c.name), c.expected) << c.base << " + " << c.name;
  }
}

TEST(VIxPath, WithExtensionReplacesTheLastExtensionOfTheName) {
  // Only a dot after the last separator starts an extension, so the one in V1.0 is left alone, and
  // A.B.BTR loses just .BTR. Dot folders are resolved on the way, and an empty path stays empty
  // instead of becoming a bare ".ilk".
  const PathCase cases[] = {
      {"D:\\DATA\\CLIENT.BTR", "D:\\DATA\\CLIENT.ilk"},
      {"D:\\DATA\\CLIENT", "D:\\DATA\\CLIENT.ilk"},
      {"D:\\DATA\\A.B.BTR", "D:\\DATA\\A.B.ilk"},
      {"D:\\V1.0\\CLIENT", "D:\\V1.0\\CLIENT.ilk"},
      {"D:\\DATA\\..\\CO1\\.\\CLIENT.BTR", "D:\\CO1\\CLIENT.ilk"},
      {"CLIENT.BTR", "CLIENT.ilk"},
      {"/srv/co1/clients.dat", "/srv/co1/clients.ilk"},
      {"", ""},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(VIxPath::WithExtension(c.path, ".ilk"), c.expected) << c.path;
}

TEST(VIxPath, ADataFileNamedAsALockOrStampFileHasNeither) {
  struct Case {
    const char* dataFile;
    const char* lockFile;
    const char* stampFile;
  };
  // For a data file ending in .ilk the derived lock file would be the data file itself, and
  // likewise .ist for the stamp file; either ending, in any case, therefore gives two empty names.
  // Only the last extension of the file name counts: A.ilk.DAT, a folder co1.ilk and a file named
  // just ilk are ordinary.
  const Case cases[] = {
      {"D:\\DATA\\CLIENTS.DAT", "D:\\DATA\\CLIENTS.ilk", "D:\\DATA\\CLIENTS.ist"},
      {"/srv/co1/CLIENTS.BAK", "/srv/co1/CLIENTS.ilk", "/srv/co1/CLIENTS.ist"},
      {"/srv/co1/CLIENTS.ilk", "", ""},
      {"/srv/co1/ORDERS.ist", "", ""},
      {"D:\\DATA\\ORDERS.IST", "", ""},
      {"/srv/co1/A.Ilk", "", ""},
      {"/srv/co1/A.ilk.DAT", "/srv/co1/A.ilk.ilk", "/srv/co1/A.ilk.ist"},
      {"/srv/co1.ilk/A", "/srv/co1.ilk/A.ilk", "/srv/co1.ilk/A.ist"},
      {"/srv/co1/ilk", "/srv/co1/ilk.ilk", "/srv/co1/ilk.ist"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(VIxPath::LockFileOf(c.dataFile), c.lockFile) << c.dataFile;
    EXPECT_STREQ(VIxPath::StampFileOf(c.dataFile), c.stampFile) << c.dataFile;
    // The expected answer is derived from the table: no lock file for a path that is not empty
    // means a reserved name. The empty path has no lock file either, yet is not such a name.
    EXPECT_EQ(VIxPath::IsLockOrStampFileName(c.dataFile), *c.lockFile == '\0' && *c.dataFile != '\0') << c.dataFile;
  }
}

class DataFilePathTest : public ::testing::Test {
 protected:
  // A dossier at <scratch>/CO1 with one table per placement flag.
  void SetUp() override {
    dossier_ = scratch_.File("CO1");
    ASSERT_EQ(::mkdir(dossier_.c_str(), 0777), 0);
    DDicoBuilder builder;
    for (const auto& [name, flags] : kTables) {
      const unsigned long table = builder.AddTable(name, (std::string(name) + ".DAT").c_str(), 10, flags);
      builder.AddVariable(table, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
    }
    Chaine error;
    ASSERT_TRUE(builder.Save(dossier_.c_str(), &error)) << error;
    ASSERT_TRUE(handler_.Open(dossier_.c_str(), &error)) << error;
  }

  // Gives the table at a position counted from 0 in the order of kTables. EnumRubrics(1) starts
  // the walk at the first rubric and EnumRubrics(0) moves to the next, so the dictionary keeps the
  // place between calls and the lock spans the whole walk. The cast gives null for a rubric that
  // is not a table.
  DRubricTable* Table(int position) {
    handler_.Lock(1);
    DRubric* rubric = handler_.m_Dico.EnumRubrics(1);
    for (int i = 0; i < position; ++i) rubric = handler_.m_Dico.EnumRubrics(0);
    handler_.UnLock(1);
    return dynamic_cast<DRubricTable*>(rubric);
  }

  // The order matters, as the tests ask for tables by position: 0 is HERE, 1 is ABOVE, 2 is
  // COMMON. Each data file is the name plus .DAT, and flag 0 places it in the dossier's own
  // folder.
  static constexpr std::pair<const char*, DWORD> kTables[] = {{"HERE", 0},
                                                              {"ABOVE", DRubricTable::kFileInParentFolder},
                                                              {"COMMON", DRubricTable::kFileInCommonFolder}};
  ScratchFolder scratch_;
  std::string dossier_;
  DDicoHandler handler_;
};

// A dossier at the root of a drive: its tables' data files lie in that root, those of the
// folder above it too (there is none above a root). On POSIX "P:\" is a folder named "P:" of
// the working folder, which the test makes.
TEST_F(DataFilePathTest, ADossierAtARootHasItsDataFilesThere) {
  // Given a null buffer, getcwd allocates the string, hence the free at the end. The working
  // folder is shared by the whole process, so it is restored for later tests.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(scratch_.Path().c_str()), 0);
  ASSERT_EQ(::mkdir("P:", 0777), 0);
  DDicoBuilder builder;
  for (const auto& [name, flags] : kTables) {
    const unsigned long table = builder.AddTable(name, (std::string(name) + ".DAT").c_str(), 10, flags);
    builder.AddVariable(table, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
  }
  Chaine error;
  ASSERT_TRUE(builder.Save("P:\\", &error)) << error;
  // SetUp left the handler open on the CO1 dossier, which is closed before the same handler opens
  // the one at the root.
  handler_.Close();
  ASSERT_TRUE(handler_.Open("P:\\", &error)) << error;
  ASSERT_STREQ(handler_.GetPath(), "P:\\");
  EXPECT_STREQ(VIxPath::DataFilePath(Table(0)), "P:\\HERE.DAT");
  // A root has no parent, so the flag for the folder above falls back to the root itself instead
  // of giving a bare ABOVE.DAT.
  EXPECT_STREQ(VIxPath::DataFilePath(Table(1)), "P:\\ABOVE.DAT");
  // Closed before the working folder changes back, because "P:\" is found relative to it here.
  handler_.Close();
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);
}

TEST_F(DataFilePathTest, EachFlagChoosesItsFolder) {
  ::setenv("VORMAK_COMMON_TABLES", scratch_.File("common").c_str(), 1);
  EXPECT_EQ(std::string(VIxPath::DataFilePath(Table(0))), dossier_ + "/HERE.DAT");
  // The dossier is the folder CO1 in the scratch folder, so the folder above it is the scratch
  // folder itself.
  EXPECT_EQ(std::string(VIxPath::DataFilePath(Table(1))), scratch_.Path() + "/ABOVE.DAT");
  EXPECT_EQ(std::string(VIxPath::DataFilePath(Table(2))), scratch_.File("common") + "/COMMON.DAT");
  ::unsetenv("VORMAK_COMMON_TABLES");
  // Without a table there is no path: the result is empty.
  EXPECT_TRUE(VIxPath::DataFilePath(nullptr).IsEmpty());
}

}  // namespace
