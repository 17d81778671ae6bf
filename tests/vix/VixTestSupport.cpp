/*
 * Runs vix as a child process and makes the dossier that the tests run it on. The dossier comes
 * about in a fixed order: the dictionary is saved, the data file is created without keys and
 * filled through BTRCALL, and the four keys are then stored over the finished records. The child
 * roles are registered while the program's statics are initialised; each tells its parent one word
 * and keeps its lock or dictionary until its input ends. The stamp helpers write an index's line
 * in the .ist file that goes with a data file, and the time text to put there.
 */
#include "tests/vix/VixTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coordination/VIxLock.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "model/VIxIndexSet.h"
#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/utils/VIniFile.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxPath.h"

// The accented letters are single Windows-1252 bytes, and a literal is split where the next letter
// is a hexadecimal digit. Several rows tie on purpose-built keys: two share B = Lyon and differ in
// C, two share D = 12 and have E = 3 and 2, so their order rests on the second segment. "François"
// has 8 bytes and is stored as "Françoi", see PutText.
const std::vector<TestRow> kTestRows = {
    {"K0001", "Lyon", "Rue", 30, 7,
     "L\xE9"
     "a",
     "Andr\xE9"},
    {"K0002", "Annecy", "Quai", -5, 1, "No\xEBl", "Zo\xE9"},
    {"K0003", "Lyon", "Cours", 12, 3, "In\xE8s", "Hugo"},
    {"K0004", "Metz", "Place", 12, 2, "Chlo\xE9", "Jos\xE9"},
    {"K0005", "Nantes",
     "All\xE9"
     "e",
     0, 9, "Fran\xE7ois", "\xC9milie"},
};

nlohmann::json VixRun::Json() const {
  try {
    return nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception& error) {
    ADD_FAILURE() << "not one JSON document (" << error.what() << "):\n" << out << "\nstandard error: " << err;
    return nullptr;
  }
}

VixRun RunVix(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  ScratchFolder scratch("vix-run");
  const std::string errors = scratch.File("stderr");
  ChildProcess vix;
  VixRun run;
  // On this path the status stays -1, which no expected exit status equals, so the caller's own
  // check fails too.
  if (!vix.StartProgram(VIX_EXECUTABLE, args, environment, errors)) {
    ADD_FAILURE() << "vix does not start";
    return run;
  }
  // The order matters: with its input closed the tool cannot wait for any, and its output is read
  // to the end before Wait, since a child that fills the pipe would block and never exit.
  vix.CloseInput();
  run.out = vix.ReadAll();
  run.status = vix.Wait();
  run.err = ReadWholeFile(errors);
  return run;
}

namespace {

// A text of at most 7 bytes, zero-padded to its 8.
void PutText(unsigned char* at, const char* text) {
  // Copies no terminator: the last byte is zero because FillRecord clears the record first.
  std::memcpy(at, text, std::min<std::size_t>(std::strlen(text), 7));
}

// The offsets must agree with the variables that MakeTestDossier declares, the last text ending at
// byte 48, the record length. D and E are copied in the machine's own byte order.
void FillRecord(const TestRow& row, const std::string& code, unsigned char* record) {
  std::memset(record, 0, 48);
  PutText(record, code.c_str());
  PutText(record + 8, row.b);
  PutText(record + 16, row.c);
  std::memcpy(record + 24, &row.d, 4);
  std::memcpy(record + 28, &row.e, 4);
  PutText(record + 32, row.f0);
  PutText(record + 40, row.f1);
}

// The data file without keys, filled in one transaction.
void FillDataFile(const std::string& path, unsigned records) {
  // BTRCALL takes the file name in a writable buffer; this one is padded with zeros to 256 bytes
  // and announced as 255.
  std::vector<char> name(path.begin(), path.end());
  name.resize(256, '\0');
  BtrvCreateHeader header{};
  header.recordLength = 48;
  header.pageSize = 512;
  header.fileFlags = BTRV_FILE_KEY_NUMBERS_GIVEN;
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = sizeof header;
  ASSERT_EQ(BTRCALL(BTRV_OP_CREATE, position, &header, &length, name.data(), 255, BTRV_CREATE_REPLACE), 0);
  char owner[9] = {};
  length = 0;
  ASSERT_EQ(BTRCALL(BTRV_OP_OPEN, position, owner, &length, name.data(), 255, BTRV_OPEN_NORMAL), 0);
  // The transaction is not tied to one file, so its begin and end get a zeroed block of their own
  // and leave the data file's position block alone.
  unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
  ASSERT_EQ(BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0), 0);
  const unsigned count = records != 0 ? records : static_cast<unsigned>(kTestRows.size());
  unsigned char record[48];
  unsigned char key[255] = {};
  for (unsigned i = 0; i < count; ++i) {
    char code[16];
    // K and six digits make 7 characters, exactly what PutText keeps. The first code is K000001,
    // and the remainder turns the millionth into K000000 instead of a seventh digit that would be
    // cut.
    std::snprintf(code, sizeof code, "K%06u", (i + 1) % 1000000);
    FillRecord(kTestRows[i % kTestRows.size()], records != 0 ? code : kTestRows[i].a, record);
    // Set again for each insert because the call takes the length by pointer and may change it.
    length = sizeof record;
    ASSERT_EQ(BTRCALL(BTRV_OP_INSERT, position, record, &length, key, sizeof key, -1), 0);
  }
  ASSERT_EQ(BTRCALL(BTRV_OP_END_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0), 0);
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, key, sizeof key, 0);
}

VIxIndex Key(const char* text, short number) {
  VIxIndex index(false, false);
  index.Decode(text);
  index.SetKeyNumber(number);
  return index;
}

// The lock object lives until the function returns, so the loop is what keeps it held. A refusal
// is told as well, so the parent waiting for a line gets one either way.
int HoldLockRole(const std::vector<std::string>& args) {
  VIxLock lock(args.at(0).c_str());
  TellParent(lock.Lock() ? "held" : "refused");
  while (!ReadFromParent().empty()) {
  }
  return 0;
}

int OpenDossierRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  TellParent(handler.Open(args.at(0).c_str()) ? "opened" : "refused");
  while (!ReadFromParent().empty()) {
  }
  return 0;
}

// These constants exist for their initialisers, which make the roles known before main runs.
const bool kHoldLockRole = RegisterChildRole("hold-lock", &HoldLockRole);
const bool kOpenDossierRole = RegisterChildRole("open-dossier", &OpenDossierRole);

}  // namespace

// Returns void because the ASSERT macros leave the function with a plain return. A caller that
// must stop on a failure here has to check for it.
void MakeTestDossier(const std::string& folder, unsigned records) {
  DDicoBuilder builder;
  const unsigned long table = builder.AddTable("T", "T.DAT", 48);
  builder.AddVariable(table, {.name = "A", .offset = 0, .size = 8, .type = 0});
  builder.AddVariable(table, {.name = "B", .offset = 8, .size = 8, .type = 0});
  builder.AddVariable(table, {.name = "C", .offset = 16, .size = 8, .type = 0});
  builder.AddVariable(table, {.name = "D", .offset = 24, .size = 4, .type = 1});
  builder.AddVariable(table, {.name = "E", .offset = 28, .size = 4, .type = 1});
  builder.AddVariable(table, {.name = "F", .offset = 32, .size = 8, .type = 0, .count = 2});
  builder.AddSegment(builder.AddKey(table, 0), DDicoBuilder::Segment{.position = 0, .size = 8});
  Chaine error;
  ASSERT_TRUE(builder.Save(folder.c_str(), &error)) << static_cast<const char*>(error);
  const std::string path = folder + "/T.DAT";
  FillDataFile(path, records);
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(folder.c_str(), &error)) << static_cast<const char*>(error);
  VIxIndexSet keys;
  // Key 0 is in the set although the dictionary defines it: the data file was created without any
  // key, so Store has to make all four.
  keys.Add(Key("A", 0));
  keys.Add(Key("B,C%%DM", 1));
  keys.Add(Key("D,E%%DM", 2));
  keys.Add(Key("F[1]%%DM", 3));
  // The file works on a table that belongs to the handler's dictionary, so the handler is declared
  // first and destroyed last.
  VIxBtrvFile file(dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric("T")), "", "");
  ASSERT_TRUE(file.Store(keys)) << file.GetLastError();
}

void WriteStamp(const std::string& dataFile, const std::string& index, const std::string& value) {
  VIniFile file(VIxPath::WithExtension(dataFile.c_str(), ".ist"));
  ASSERT_TRUE(file.Open(false, false));
  file.Section("Stamp").NamedLine(index.c_str()) = value.c_str();
  ASSERT_TRUE(file.Close());
}

std::string StampHoursFromNow(double hours) {
  VTimeStamp when;
  when.Set(VTimeStamp::eNow);
  // The product is cut to whole seconds, towards zero: -1.5 hours gives -5400. The text is then
  // written in UTC, whatever the machine's time zone.
  when.AddCount(static_cast<std::int64_t>(hours * 3600), VTimeStamp::eSecond);
  return static_cast<const char*>(when.FormatIso8601(VTimeZone(VTimeZone::kUtcId)));
}
