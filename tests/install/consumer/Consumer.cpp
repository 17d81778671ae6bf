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
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/utils/VIniFile.h"

#include "ConsumerDossier.h"

namespace {

constexpr const char* kProgram = "vormak-consumer";

bool Fail(const char* step, const Chaine& detail = Chaine()) { return consumer::Fail(kProgram, step, detail); }

bool Succeeded(const char* operation, short status) { return consumer::Succeeded(kProgram, operation, status); }

// The data file of the table, created with its key 0 and two records, then read back from the
// lowest key.
bool CreateAndReadDataFile(const std::string& folder, DRubricTable& table) {
  if (!consumer::CreateDataFile(kProgram, folder, table)) return false;
  consumer::DataFileName file(folder, table);
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  char owner[BTRV_MAX_OWNER_LENGTH + 1] = {};
  unsigned length = 0;
  if (!Succeeded("Open",
                 BTRCALL(BTRV_OP_OPEN, position, owner, &length, file.text, sizeof file.text, BTRV_OPEN_NORMAL))) {
    return false;
  }
  char record[consumer::kRecordLength] = {};
  length = sizeof record;
  const short status = BTRCALL(BTRV_OP_GET_FIRST, position, record, &length, file.text, sizeof file.text, 0);
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, file.text, sizeof file.text, 0);
  if (!Succeeded("Get First", status)) return false;
  if (length != consumer::kRecordLength || std::memcmp(record, "C1", 2) != 0) {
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
  if (!consumer::MakeDossier(kProgram, folder)) return 1;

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
