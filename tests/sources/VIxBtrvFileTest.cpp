// The data file against real files of the storage engine: the key blocks that reach the
// engine, keys read back into indexes, the segment room and the record count, drops, the
// engine's own refusals, the library's refusals (which leave the file as it was), owners and
// paths.

#include "sources/VIxBtrvFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/Win32Paths.h"
#include "sources/VIxReadDico.h"
#include "tests/sources/SourcesTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

class VIxBtrvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.IsOpen());
    MakeDataFile(dossier_.DataFile(), kSampleRecordLength, 4096, SampleKeys());
  }

  VIxBtrvFile File(const char* owner = "") { return VIxBtrvFile(dossier_.Table(), "", owner); }

  Lines ReadKeys() { return FileKeys(dossier_.Table()); }

  TestDossier dossier_{kSampleRecordLength, FillSample};
};

TEST(VIxBtrvFileTypes, TextTypesAndExtendedTypes) {
  // The dictionary's type codes by the key type an index on them gets, as the dictionary
  // file's format tells them: every code not listed, from -1 to 31 and beyond, is unsigned
  // binary. Of the text key types, 19 (fixed bytes) is not a text for case-insensitive
  // segments.
  const std::map<char, std::set<int>> codesByKeyType = {
      {BTRV_TYPE_ZSTRING, {0, 9}},
      {BTRV_TYPE_STRING, {7, 13, 14, 19, 21}},
      {BTRV_TYPE_INTEGER, {1, 12, 15, 20, 26}},
      {BTRV_TYPE_FLOAT, {2, 23}},
      {BTRV_TYPE_DATE, {4}},
      {BTRV_TYPE_TIME, {5}},
      {BTRV_TYPE_TIMESTAMP, {28}},
      {BTRV_TYPE_CURRENCY, {29}},
  };
  const std::set<int> texts = {0, 7, 9, 13, 14, 21};
  for (int code : {-256, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  15,
                   16,   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 1000}) {
    char keyType = BTRV_TYPE_UNSIGNED_BINARY;
    for (const auto& [type, codes] : codesByKeyType) {
      if (codes.count(code) != 0) keyType = type;
    }
    EXPECT_EQ(VIxBtrvFile::GetBtrvType(code), keyType) << code;
    EXPECT_EQ(VIxBtrvFile::IsStringType(code), texts.count(code) != 0) << code;
  }
}

TEST_F(VIxBtrvFileTest, StoredIndexesReachTheEngineAsTheirBlocksAndReadBack) {
  struct Case {
    const char* stored;
    short keyNumber;
    Lines blocks;  // position length flags unique type null reserved key collation
    const char* readBack;
  };
  const Case cases[] = {
      // A unique, fixed, ascending segment carries 0x0100 alone.
      {"CODE%%", 2, {"0100 0a00 0001 00000000 0b 00 0000 02 00"}, "CODE"},
      {"YEAR%%", 3, {"4700 0400 0001 00000000 01 00 0000 03 00"}, "YEAR"},
      // Element 2 of 10-byte elements from byte 40 starts at position 61; every flag at once.
      {"-PHONES[2]{6}*%%DM", 4, {"3d00 0600 c305 00000000 0b 00 0000 04 00"}, "-PHONES[2]{6}*%%DM"},
      // Type 19 is a fixed text but not a text type: no case-insensitive bit, so it reads back
      // case-sensitive.
      {"LABEL*%%D", 5, {"7f00 0600 8101 00000000 00 00 0000 05 00"}, "LABEL%%D"},
      // The segmented bit on all blocks but the last.
      {"CODE,NAME{6},PRICE%%M",
       6,
       {"0100 0a00 1201 00000000 0b 00 0000 06 00", "0b00 0600 1201 00000000 0b 00 0000 06 00",
        "8900 0800 0201 00000000 13 00 0000 06 00"},
       "CODE,NAME{6},PRICE%%M"},
      // A whole segment takes the element size.
      {"NAME%%", 7, {"0b00 1e00 0001 00000000 0b 00 0000 07 00"}, "NAME"},
      {"AMOUNTS[11]%%", 8, {"7b00 0400 0001 00000000 01 00 0000 08 00"}, "AMOUNTS[11]"},
  };
  VIxIndexSet set;
  for (const Case& c : cases) set.Add(IndexFromText(c.stored, c.keyNumber));
  VIxBtrvFile file = File();
  ASSERT_TRUE(file.Store(set)) << file.GetLastError();
  EXPECT_EQ(file.GetLastError(), 0);

  Lines expected = {"0:CODE", "1:NAME*,-CODE%%DM"};
  for (const Case& c : cases) {
    EXPECT_EQ(StatBlocksOf(dossier_.DataFile(), c.keyNumber), c.blocks) << c.stored;
    expected.push_back(std::to_string(c.keyNumber) + ":" + c.readBack);
  }
  EXPECT_EQ(ReadKeys(), expected);
}

TEST_F(VIxBtrvFileTest, ReadMapsEachBlockToTheVariableUnderItsPosition) {
  OpenedFile raw;
  ASSERT_EQ(raw.Open(dossier_.DataFile()), 0);
  const unsigned binary = BTRV_TYPE_UNSIGNED_BINARY;
  // Inside element 0 of PHONES: the element.
  ASSERT_EQ(raw.CreateIndex({{44, 4, 0, binary, 2}}, 128 + 2), 0);
  // A second block on the element the first one covers is left out.
  ASSERT_EQ(raw.CreateIndex({{1, 10, 0, BTRV_TYPE_ZSTRING, 3}, {1, 5, 0, BTRV_TYPE_ZSTRING, 3}}, 128 + 3), 0);
  // Over the skipped BIRTH: the first variable that is not skipped, YEAR.
  ASSERT_EQ(raw.CreateIndex({{71, 8, 0, binary, 4}}, 128 + 4), 0);
  // Inside PRICE, with a length of its own.
  ASSERT_EQ(raw.CreateIndex({{141, 3, 0, binary, 5}}, 128 + 5), 0);
  raw.Close();
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "2:PHONES{4}", "3:CODE", "4:YEAR{8}", "5:PRICE{3}"}));
}

TEST_F(VIxBtrvFileTest, AKeyNoVariableNamesStaysAsASystemIndexThatIsNeverDroppedNorCreated) {
  // The key lies past every variable, in a file whose records are 4 bytes longer than the
  // dictionary's.
  const std::string wide = dossier_.Folder().File("WIDE.DAT");
  MakeDataFile(wide, kSampleRecordLength + 4, 4096, SampleKeys());
  OpenedFile raw;
  ASSERT_EQ(raw.Open(wide), 0);
  ASSERT_EQ(raw.CreateIndex({{145, 4, BTRV_KEY_DESCENDING, BTRV_TYPE_UNSIGNED_BINARY, 2}}, 128 + 2), 0);
  raw.Close();
  VIxBtrvFile file(dossier_.Table(), wide.c_str(), "");
  VIxIndexSet keys;
  ASSERT_TRUE(file.Read(keys));
  EXPECT_EQ(Describe(keys), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "2!:-\x01@144+4"}));
  EXPECT_EQ(keys.SegmentsCount(), 4u);

  // Its number is not given again, and it is never dropped.
  VIxIndexSet request = SetOf({IndexFromText("YEAR")});
  request.AffectKeyNumbersFrom(keys);
  EXPECT_EQ(request.FromPos(0).KeyNumber(), 3);
  EXPECT_FALSE(file.Drop(keys.FromPos(2)));
  EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eDropRefused);
  // Creating it again under another number names no variable of the table.
  VIxIndex copy = IndexFromText(Text(keys.FromPos(2).Encode()).c_str(), 9);
  EXPECT_FALSE(file.Store(SetOf({copy})));
  EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eUnknownVariable);
  VIxIndexSet again;
  ASSERT_TRUE(file.Read(again));
  EXPECT_EQ(Describe(again), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "2!:-\x01@144+4"}));
}

// Bytes that only a skipped variable names: SPARE. A key over them (as a request on SPARE once
// made) reads as a custom index on it, which drops like any other; none is made again.
TEST_F(VIxBtrvFileTest, AKeyOnBytesOnlyASkippedVariableNamesReadsAsItAndCanBeDropped) {
  OpenedFile raw;
  ASSERT_EQ(raw.Open(dossier_.DataFile()), 0);
  ASSERT_EQ(raw.CreateIndex({{133, 4, BTRV_KEY_DESCENDING, BTRV_TYPE_ZSTRING, 2}}, 128 + 2), 0);
  ASSERT_EQ(raw.CreateIndex({{133, 2, 0, BTRV_TYPE_ZSTRING, 3}}, 128 + 3), 0);
  raw.Close();
  VIxBtrvFile file = File();
  VIxIndexSet keys;
  ASSERT_TRUE(file.Read(keys));
  EXPECT_EQ(Describe(keys), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "2:-SPARE", "3:SPARE{2}"}));
  EXPECT_TRUE(file.Drop(keys.FromPos(2)));
  EXPECT_TRUE(file.Drop(keys.FromPos(3)));
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM"}));
  EXPECT_FALSE(file.Store(SetOf({IndexFromText("-SPARE", 2)})));
  EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eUnknownVariable);
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM"}));
}

// The refusals of Store are one table in front of the scripted engine, which sees that they
// never reach it (sources/faults/VIxBtrvFileFaultTest.cpp). Here, on a real file: a drop of a
// number above 118 is refused before the engine could drop key 72 in its place.
TEST_F(VIxBtrvFileTest, ADropOfANumberAbove118NeverDropsTheKeyItWouldWrapTo) {
  VIxBtrvFile file = File();
  ASSERT_TRUE(file.Store(SetOf({IndexFromText("YEAR", 72)})));
  for (short number : {119, 200}) {
    EXPECT_FALSE(file.Drop(IndexFromText("YEAR", number))) << number;
    EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eKeyNumberOutOfRange) << number;
  }
  EXPECT_FALSE(file.Drop(IndexFromText("YEAR")));
  EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eDropRefused);
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "72:YEAR%%DM"}));
}

TEST_F(VIxBtrvFileTest, DropStopsAtTheFirstMandatoryIndex) {
  VIxBtrvFile file = File();
  ASSERT_TRUE(file.Store(SetOf({IndexFromText("YEAR", 2), IndexFromText("MONTH", 3), IndexFromText("DAY", 4)})));
  const VIxIndexSet drops = SetOf(
      {IndexFromText("YEAR", 2), IndexFromText("MONTH", 3, true), IndexFromText("DAY", 4)});
  EXPECT_FALSE(file.Drop(drops));
  EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eDropRefused);
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "3:MONTH%%DM", "4:DAY%%DM"}));
  // The others keep their numbers when one goes.
  EXPECT_TRUE(file.Drop(IndexFromText("MONTH", 3)));
  EXPECT_EQ(file.GetLastError(), 0);
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "4:DAY%%DM"}));
  // A key the file does not have: the engine's status.
  EXPECT_FALSE(file.Drop(IndexFromText("MONTH", 3)));
  EXPECT_EQ(file.GetLastError(), BTRV_STATUS_INVALID_KEY_NUMBER);
}

TEST_F(VIxBtrvFileTest, TheEngineRefusesSizesTheTypeDoesNotTakeAndUniqueKeysOverDuplicates) {
  TestDossier odd(16, [](DDicoBuilder& b, unsigned long table) {
    b.AddVariable(table, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
    b.AddVariable(table, {.name = "BALANCE", .offset = 10, .size = 4, .type = 29});
    b.AddVariable(table, {.name = "SHORT", .offset = 14, .size = 2, .type = 2});
  });
  MakeDataFile(odd.DataFile(), 16, 4096, {{{1, 10, 0, BTRV_TYPE_ZSTRING, 0}}});
  VIxBtrvFile file(odd.Table(), "", "");
  for (const char* index : {"BALANCE", "SHORT", "CODE,BALANCE"}) {
    EXPECT_FALSE(file.Store(SetOf({IndexFromText(index, 1)}))) << index;
    EXPECT_EQ(file.GetLastError(), BTRV_STATUS_INVALID_KEY_LENGTH) << index;
  }

  InsertRecords(dossier_.DataFile(), {SampleRecord("A", "SAME"), SampleRecord("B", "SAME")});
  VIxBtrvFile sample = File();
  EXPECT_FALSE(sample.Store(SetOf({IndexFromText("NAME%%", 2)})));
  EXPECT_EQ(sample.GetLastError(), BTRV_STATUS_DUPLICATE_KEY);
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM"}));
  EXPECT_TRUE(sample.Store(SetOf({IndexFromText("NAME%%D", 2)})));
}

TEST_F(VIxBtrvFileTest, StoreStopsAtTheEnginesFirstRefusalAndKeepsWhatItMade) {
  VIxBtrvFile file = File();
  // Key 1 is taken: the engine refuses the second index, and the first stays.
  EXPECT_FALSE(file.Store(SetOf({IndexFromText("YEAR", 2), IndexFromText("MONTH", 1), IndexFromText("DAY", 4)})));
  EXPECT_EQ(file.GetLastError(), BTRV_STATUS_INVALID_KEY_NUMBER);
  EXPECT_EQ(ReadKeys(), (Lines{"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR%%DM"}));
}

TEST(VIxBtrvFileRoom, SegmentRoomFollowsThePageSize) {
  const std::pair<unsigned, unsigned short> cases[] = {{512, 8},    {1024, 23},  {1536, 24}, {2048, 54},
                                                       {2560, 54},  {3072, 54},  {3584, 54}, {4096, 119},
                                                       {8192, 119}, {16384, 119}};
  TestDossier dossier(kSampleRecordLength, FillSample);
  for (const auto& [pageSize, room] : cases) {
    MakeDataFile(dossier.DataFile(), kSampleRecordLength, pageSize, {{{1, 10, 0, BTRV_TYPE_ZSTRING, 0}}});
    VIxBtrvFile file(dossier.Table(), "", "");
    EXPECT_EQ(file.GetMaxSegmentCount(), room) << pageSize;
  }
}

TEST_F(VIxBtrvFileTest, TheRecordCountIsKeptUntilTheNextOpenAndAnEmptyFileIsReadEachTime) {
  VIxBtrvFile file = File();
  EXPECT_EQ(file.GetRecordCount(), 0u);
  InsertRecords(dossier_.DataFile(), {SampleRecord("A", "N1")});
  EXPECT_EQ(file.GetRecordCount(), 1u);  // 0 is no count: read again
  InsertRecords(dossier_.DataFile(), {SampleRecord("B", "N2")});
  EXPECT_EQ(file.GetRecordCount(), 1u);  // kept, without reading
  VIxIndexSet keys;
  ASSERT_TRUE(file.Read(keys));
  EXPECT_EQ(file.GetRecordCount(), 2u);
  EXPECT_EQ(file.GetMaxSegmentCount(), 119u);

  // Store opens the file, which clears what was kept.
  InsertRecords(dossier_.DataFile(), {SampleRecord("C", "N3")});
  ASSERT_TRUE(file.Store(SetOf({IndexFromText("YEAR", 2)})));
  EXPECT_EQ(file.GetRecordCount(), 3u);

  // A failed read keeps nothing: the next call reads again.
  VIxBtrvFile missing(dossier_.Table(), dossier_.Folder().File("MISSING.DAT").c_str(), "");
  EXPECT_EQ(missing.GetRecordCount(), 0u);
  EXPECT_EQ(missing.GetLastError(), BTRV_STATUS_FILE_NOT_FOUND);
  EXPECT_EQ(missing.GetMaxSegmentCount(), 0u);
}

TEST_F(VIxBtrvFileTest, AnOwnerSendsTheEightCharactersThatFit) {
  OpenedFile raw;
  ASSERT_EQ(raw.Open(dossier_.DataFile()), 0);
  std::string owner = "ABCDEFGH";
  owner.push_back('\0');
  std::string key = owner;
  unsigned int length = 8;
  ASSERT_EQ(BTRCALL(BTRV_OP_SET_OWNER, raw.Block(), owner.data(), &length, key.data(), 9, BTRV_OWNER_REQUIRED), 0);
  raw.Close();
  const std::pair<const char*, int> cases[] = {{"ABCDEFGH", 0},
                                               {"ABCDEFGHIJ", 0},
                                               {"ABCDEFGX", BTRV_STATUS_INVALID_OWNER},
                                               {"", BTRV_STATUS_INVALID_OWNER}};
  for (const auto& [name, status] : cases) {
    VIxBtrvFile file = File(name);
    VIxIndexSet keys;
    EXPECT_EQ(file.Read(keys), status == 0) << name;
    EXPECT_EQ(file.GetLastError(), status) << name;
    EXPECT_EQ(keys.Count(), status == 0 ? 2u : 0u) << name;
  }
}

TEST_F(VIxBtrvFileTest, APathOf255CharactersOrMoreIsRefusedNeverCut) {
  const std::string base = dossier_.Folder().Path() + "/";
  const std::string folder = base + std::string(254 - base.size() - std::string("/X.DAT").size(), 'd');
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  for (const char* name : {"X.DAT", "XX.DAT", "XXX.DAT"}) {
    MakeDataFile(folder + "/" + name, kSampleRecordLength, 4096, SampleKeys());
  }
  const std::pair<std::string, int> cases[] = {{folder + "/X.DAT", 0},
                                               {folder + "/XX.DAT", VIxBtrvFile::ePathTooLong},
                                               {folder + "/XXX.DAT", VIxBtrvFile::ePathTooLong}};
  for (const auto& [path, status] : cases) {
    VIxBtrvFile file(dossier_.Table(), path.c_str(), "");
    VIxIndexSet keys;
    EXPECT_EQ(file.Read(keys), status == 0) << path.size();
    EXPECT_EQ(file.GetLastError(), status) << path.size();
    EXPECT_EQ(file.PathName().Length(), path.size());
  }
}

TEST_F(VIxBtrvFileTest, ADataFileNamedAsALockOrStampFileIsRefusedBeforeTheEngine) {
  for (const char* name : {"ORDERS.ist", "ORDERS.ILK"}) {
    const std::string path = dossier_.Folder().File(name);
    MakeDataFile(path, kSampleRecordLength, 4096, SampleKeys());
    const std::string before = ReadWholeFile(path);
    VIxBtrvFile file(dossier_.Table(), path.c_str(), "");
    EXPECT_FALSE(file.CheckPath()) << name;
    VIxIndexSet keys;
    EXPECT_FALSE(file.Read(keys)) << name;
    EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eLockOrStampName) << name;
    EXPECT_FALSE(file.Store(SetOf({IndexFromText("YEAR", 2)})));
    EXPECT_FALSE(file.Drop(IndexFromText("YEAR", 2)));
    EXPECT_EQ(file.GetLastError(), VIxBtrvFile::eLockOrStampName) << name;
    EXPECT_EQ(ReadWholeFile(path), before) << name;
  }
  EXPECT_TRUE(File().CheckPath());
}

// A dossier opened by a relative path names the data files of its folder and of the folder
// above it as one opened by its absolute path does; with no working folder left to find it
// from, no path is named at all, and a data file of that name elsewhere is never taken.
TEST(VIxBtrvFilePath, ARelativeDossierNamesItsDataFilesAsItsAbsolutePathDoes) {
  ScratchFolder scratch;
  const std::string dossier = scratch.File("CO1");
  ASSERT_EQ(::mkdir(dossier.c_str(), 0777), 0);
  DDicoBuilder builder;
  FillSample(builder,
             builder.AddTable("ORDERS", "ORDERS.DAT", kSampleRecordLength, DRubricTable::kFileInParentFolder));
  FillSample(builder, builder.AddTable("STOCK", "STOCK.DAT", kSampleRecordLength));
  ASSERT_TRUE(builder.Save(dossier.c_str()));
  MakeDataFile(scratch.File("ORDERS.DAT"), kSampleRecordLength, 4096, SampleKeys());
  MakeDataFile(dossier + "/STOCK.DAT", kSampleRecordLength, 4096, SampleKeys());
  const std::vector<std::string> expected = {scratch.File("ORDERS.DAT"), dossier + "/STOCK.DAT"};

  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(scratch.Path().c_str()), 0);
  auto tables = [](DDicoHandler& handler) {
    std::vector<DRubricTable*> found;
    handler.Lock(1);
    for (DRubric* rubric = handler.m_Dico.EnumRubrics(1); rubric != nullptr; rubric = handler.m_Dico.EnumRubrics(0))
      found.push_back(dynamic_cast<DRubricTable*>(rubric));
    handler.UnLock(1);
    return found;
  };
  for (const char* opened : {dossier.c_str(), "CO1", "./CO1/", "CO1/../CO1", "CO1\\"}) {
    SCOPED_TRACE(opened);
    DDicoHandler handler;
    ASSERT_TRUE(handler.Open(opened));
    const std::vector<DRubricTable*> found = tables(handler);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      VIxBtrvFile file(found[i], "", "");
      EXPECT_EQ(PosixPath(file.PathName()), expected[i]) << file.PathName();
      VIxIndexSet keys;
      EXPECT_TRUE(file.Read(keys)) << file.GetLastError();
    }
  }

  DDicoHandler relative;
  ASSERT_TRUE(relative.Open("CO1"));
  const std::string gone = scratch.File("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0777), 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  for (DRubricTable* table : tables(relative)) {
    VIxBtrvFile none(table, "", "");
    EXPECT_TRUE(none.PathName().IsEmpty());
    VIxIndexSet keys = SetOf({IndexFromText("CODE", 0)});
    EXPECT_FALSE(none.Read(keys));
    EXPECT_EQ(keys.Count(), 0u);
    EXPECT_EQ(none.GetLastError(), VIxBtrvFile::eNoPath);
    EXPECT_FALSE(none.Store(SetOf({IndexFromText("YEAR", 2)})));
    EXPECT_EQ(none.GetLastError(), VIxBtrvFile::eNoPath);
    EXPECT_FALSE(none.Drop(IndexFromText("YEAR", 2)));
    EXPECT_FALSE(none.Drop(SetOf({IndexFromText("YEAR", 2)})));
    EXPECT_EQ(none.GetRecordCount(), 0u);
    EXPECT_EQ(none.GetMaxSegmentCount(), 0u);
    EXPECT_EQ(none.GetLastError(), VIxBtrvFile::eNoPath);
  }
  relative.Close();
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);
  for (const std::string& path : expected) {
    VIxIndexSet unchanged;
    ASSERT_TRUE(VIxBtrvFile(nullptr, path.c_str(), "").Read(unchanged));
    EXPECT_EQ(unchanged.Count(), 2u) << path;
  }
}

}  // namespace
