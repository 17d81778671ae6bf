// A program built against an installed VormakIndex, as an application is: it reaches every
// module only through the installed headers and libraries. It makes a dossier with a
// dictionary, opens it, creates the data file of the dictionary's table through BTRCALL with
// the table's key, reads a record back in key order, decodes an index and keeps it in an INI
// file. Exits 0 when every step gave what it should, else 1 after saying which step failed.
//
//   vormak-consumer <empty folder>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Chaine.h"
#include "model/VIxIndex.h"
#include "model/VIxSegment.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBase.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/utils/VIniFile.h"

namespace {

constexpr unsigned kRecordLength = 32;

bool Fail(const char* step, const Chaine& detail = Chaine()) {
  std::fprintf(stderr, "vormak-consumer: %s %s\n", step, static_cast<const char*>(detail));
  return false;
}

// True when the operation succeeded; otherwise says which status it gave.
bool Succeeded(const char* operation, short status) {
  if (status == BTRV_STATUS_SUCCESS) return true;
  std::fprintf(stderr, "vormak-consumer: %s gave status %d\n", operation, status);
  return false;
}

bool MakeDossier(const std::string& folder) {
  DDicoBuilder builder;
  const unsigned long clients = builder.AddTable("CLIENTS", "CLIENTS.DAT", kRecordLength);
  builder.AddVariable(clients, {.name = "CODE", .offset = 0, .size = 8, .type = 0});
  builder.AddVariable(clients, {.name = "CITY", .offset = 8, .size = 24, .type = 0});
  const unsigned long byCode = builder.AddKey(clients, 0);
  builder.AddSegment(byCode, DDicoBuilder::Segment{.position = 0, .size = 8});
  Chaine error;
  return builder.Save(folder.c_str(), &error) || Fail("saving the dictionary failed:", error);
}

// The data file of the table, created with its key 0 (one segment) and two records, then read
// back from the lowest key.
bool CreateAndReadDataFile(const std::string& folder, DRubricTable& table) {
  DKey* key = table.GetKey(0);
  auto* segment = key == nullptr ? nullptr : dynamic_cast<DSegment*>(key->GetFirstChild(eDicoBrowseChildren));
  if (segment == nullptr) return Fail("the dictionary's key 0 has no segment");

  unsigned char definition[BTRV_STAT_HEADER_SIZE + BTRV_KEY_BLOCK_SIZE] = {};
  definition[0] = kRecordLength;
  definition[3] = 0x10;  // 4096-byte pages
  definition[4] = 1;     // one key
  unsigned char* block = definition + BTRV_STAT_HEADER_SIZE;
  block[0] = static_cast<unsigned char>(segment->GetPosition() + 1);
  block[2] = static_cast<unsigned char>(segment->GetSize());
  block[4] = BTRV_KEY_EXTENDED_TYPE & 0xFF;
  block[5] = BTRV_KEY_EXTENDED_TYPE >> 8;
  block[10] = BTRV_TYPE_STRING;

  const std::string path = folder + "/" + static_cast<const char*>(table.GetFileName());
  char name[BTRV_MAX_KEY_LENGTH] = {};
  std::snprintf(name, sizeof name, "%s", path.c_str());
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = sizeof definition;
  if (!Succeeded("Create",
                 BTRCALL(BTRV_OP_CREATE, position, definition, &length, name, sizeof name, BTRV_CREATE_REPLACE))) {
    return false;
  }
  char owner[BTRV_MAX_OWNER_LENGTH + 1] = {};
  length = 0;
  if (!Succeeded("Open", BTRCALL(BTRV_OP_OPEN, position, owner, &length, name, sizeof name, BTRV_OPEN_NORMAL))) {
    return false;
  }

  char record[kRecordLength];
  for (const char* code : {"C2", "C1"}) {
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, code, 2);
    length = sizeof record;
    if (!Succeeded("Insert", BTRCALL(BTRV_OP_INSERT, position, record, &length, name, sizeof name, 0))) {
      BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, name, sizeof name, 0);
      return false;
    }
  }
  std::memset(record, 0, sizeof record);
  length = sizeof record;
  const short status = BTRCALL(BTRV_OP_GET_FIRST, position, record, &length, name, sizeof name, 0);
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, name, sizeof name, 0);
  if (!Succeeded("Get First", status)) return false;
  if (length != kRecordLength || std::memcmp(record, "C1", 2) != 0) {
    return Fail("Get First did not give the record of the lowest key");
  }
  return true;
}

bool DecodeIndex(VIxIndex& index) {
  index.Decode("CODE,-CITY{10}*%%D");
  if (index.Count() != 2 || !(index.FromPos(0).Variable() == "CODE") || !index.FromPos(1).Descending() ||
      !index.FromPos(1).CaseInsensitive() || index.FromPos(1).BufferSize() != 10 || !index.CanHaveDuplicates() ||
      index.CanModify()) {
    return Fail("the decoded index is not the one its text gives:", index.Encode());
  }
  return true;
}

bool KeepInIniFile(const std::string& folder, const VIxIndex& index) {
  const Chaine path((folder + "/indexes.ini").c_str());
  VIniFile writer(path);
  if (!writer.Open(false, false)) return Fail("the INI file did not open for writing");
  writer.Section("CLIENTS").NamedLine("custom") = index.Encode();
  if (!writer.Close()) return Fail("the INI file was not written");
  VIniFile reader(path);
  if (!reader.Open(true, true)) return Fail("the INI file did not open for reading");
  const Chaine kept = reader.Section("CLIENTS")["custom"];
  reader.Close();
  return kept == index.Encode() || Fail("the INI file gave back", kept);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    Fail("usage: vormak-consumer <empty folder>");
    return 1;
  }
  const std::string folder = argv[1];
  if (!MakeDossier(folder)) return 1;

  DDicoHandler handler;
  Chaine error;
  if (!handler.Open(folder.c_str(), &error)) {
    Fail("the dictionary did not open:", error);
    return 1;
  }
  handler.Lock(1);
  auto* table = dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric("CLIENTS"));
  const bool filed = table != nullptr ? CreateAndReadDataFile(folder, *table) : Fail("no table CLIENTS");
  handler.UnLock(1);

  VIxIndex index;
  const bool ok = filed && DecodeIndex(index) && KeepInIniFile(folder, index);
  if (ok) std::printf("vormak-consumer: dictionary, data file, index and INI file as expected\n");
  return ok ? 0 : 1;
}
