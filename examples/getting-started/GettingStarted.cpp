// From an empty folder to a built index, as an application does it (docs/getting-started.md
// walks through it step by step):
//   1. a dossier: its dictionary, made with DDicoBuilder, with one table CLIENTS;
//   2. the dictionary opened (DDicoHandler) and the table found;
//   3. the table's data file, where VIxPath::DataFilePath puts it, made through BTRCALL;
//   4. indexes decoded from their text, with the rule that keeps a unique index unique;
//   5. an indexer with its client, the requests, the Notify loop that delivers what is built
//      in the background, every outcome handled and each message shown in UTF-8;
//   6. drops: the trap of an index decoded without its flags, a system index, a custom index.
// Exits 0 when every step gave what it should, else 1 after saying which step did not.
//
//   getting-started <empty folder>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "coordination/VIxLock.h"
#include "foundation/Chaine.h"
#include "foundation/Utf8.h"
#include "foundation/VLocale.h"
#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "model/VIxError.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxHandlerLock.h"
#include "sources/VIxPath.h"

namespace {

bool Fail(const char* step) {
  std::fprintf(stderr, "getting-started: %s\n", step);
  return false;
}

// ---------------------------------------------------------------------------------------
// 1. The dossier: a dictionary with one table, CLIENTS, kept in CLIENTS.DAT beside it.
// Records of 64 bytes: CODE at 0 (8 bytes), NAME at 8 (32), CITY at 40 (24), all texts.
// Key 0, the dictionary's own, is unique on CODE.

constexpr unsigned kRecordLength = 64;
constexpr unsigned kCodeOffset = 0, kCodeSize = 8;
constexpr unsigned kNameOffset = 8, kNameSize = 32;
constexpr unsigned kCityOffset = 40, kCitySize = 24;
constexpr int kTextType = 0;

bool MakeDossier(const char* folder) {
  DDicoBuilder builder;
  const unsigned long clients = builder.AddTable("CLIENTS", "CLIENTS.DAT", kRecordLength);
  builder.AddVariable(clients, {.name = "CODE", .offset = kCodeOffset, .size = kCodeSize, .type = kTextType});
  builder.AddVariable(clients, {.name = "NAME", .offset = kNameOffset, .size = kNameSize, .type = kTextType});
  builder.AddVariable(clients, {.name = "CITY", .offset = kCityOffset, .size = kCitySize, .type = kTextType});
  const unsigned long byCode = builder.AddKey(clients, 0);
  builder.AddSegment(byCode, DDicoBuilder::Segment{.position = kCodeOffset, .size = kCodeSize});
  Chaine error;
  if (builder.Save(folder, &error)) return true;
  std::fprintf(stderr, "getting-started: the dictionary was not saved: %s\n", Utf8Of(error).c_str());
  return false;
}

// ---------------------------------------------------------------------------------------
// 2. The table. Every walk of the dictionary holds its lock (VIxHandlerLock: Lock(1) for the
// life of the object).

DRubricTable* FindTable(DDicoHandler& handler, const char* name) {
  VIxHandlerLock hold(&handler);
  return dynamic_cast<DRubricTable*>(handler.m_Dico.FindRubric(name));
}

// ---------------------------------------------------------------------------------------
// 3. The data file. An application finds its data files in place; the example makes the
// table's, with the dictionary's key 0, and fills it in one transaction.

constexpr const char* kCities[] = {"Lausanne", "Gen\xE8ve", "Lyon", "Z\xFCrich", "Annecy"};
constexpr unsigned kRecords = 500;

// A text in its field, cut at the field's size; the rest of the field stays zero.
void PutText(char* record, unsigned offset, unsigned size, const std::string& text) {
  std::memcpy(record + offset, text.data(), std::min<std::size_t>(size, text.size()));
}

// The file header and the one key block of Create (platform/btrieve/btrbuffers.h): record
// length, page size, key count; the key's position (from 1), length and type.
void DescribeFile(unsigned char* definition, const DSegment& segment) {
  BtrvCreateHeader header{};
  header.recordLength = kRecordLength;
  header.pageSize = 4096;
  header.keyCount = 1;
  BTI_INDEX key{};
  key.position = static_cast<std::uint16_t>(segment.GetPosition() + 1);
  key.length = static_cast<std::uint16_t>(segment.GetSize());
  key.flags = BTRV_KEY_EXTENDED_TYPE;
  key.extendedType = BTRV_TYPE_STRING;
  std::memcpy(definition, &header, sizeof header);
  std::memcpy(definition + sizeof header, &key, sizeof key);
}

bool Succeeded(const char* operation, short status) {
  if (status == BTRV_STATUS_SUCCESS) return true;
  std::fprintf(stderr, "getting-started: %s gave status %d\n", operation, status);
  return false;
}

bool FillDataFile(unsigned char* position, char* name, unsigned char nameLength) {
  unsigned length = 0;
  if (!Succeeded("Begin Transaction", BTRCALL(BTRV_OP_BEGIN_TRANSACTION, position, nullptr, nullptr, nullptr, 0, 0)))
    return false;
  for (unsigned rank = 1; rank <= kRecords; ++rank) {
    char record[kRecordLength] = {};
    PutText(record, kCodeOffset, kCodeSize, "C" + std::to_string(1000000 + rank));
    PutText(record, kNameOffset, kNameSize, "Client " + std::to_string(rank));
    PutText(record, kCityOffset, kCitySize, kCities[rank % std::size(kCities)]);
    length = sizeof record;
    if (!Succeeded("Insert", BTRCALL(BTRV_OP_INSERT, position, record, &length, name, nameLength, 0))) {
      BTRCALL(BTRV_OP_ABORT_TRANSACTION, position, nullptr, nullptr, nullptr, 0, 0);
      return false;
    }
  }
  return Succeeded("End Transaction", BTRCALL(BTRV_OP_END_TRANSACTION, position, nullptr, nullptr, nullptr, 0, 0));
}

bool MakeDataFile(DRubricTable& table) {
  DSegment* segment = nullptr;
  {
    VIxHandlerLock hold(table.m_pHandler);
    DKey* key = table.GetKey(0);
    if (key != nullptr) segment = dynamic_cast<DSegment*>(key->GetFirstChild(eDicoBrowseChildren));
  }
  if (segment == nullptr) return Fail("the dictionary's key 0 has no segment");
  const Chaine path = VIxPath::DataFilePath(&table);
  std::printf("3. The data file of CLIENTS: %s\n", Utf8Of(path).c_str());

  unsigned char definition[BTRV_STAT_HEADER_SIZE + BTRV_KEY_BLOCK_SIZE] = {};
  DescribeFile(definition, *segment);
  char name[BTRV_MAX_KEY_LENGTH] = {};
  std::snprintf(name, sizeof name, "%s", static_cast<const char*>(path));
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = sizeof definition;
  if (!Succeeded("Create",
                 BTRCALL(BTRV_OP_CREATE, position, definition, &length, name, sizeof name, BTRV_CREATE_REPLACE)))
    return false;
  length = 0;
  if (!Succeeded("Open", BTRCALL(BTRV_OP_OPEN, position, nullptr, &length, name, sizeof name, BTRV_OPEN_NORMAL)))
    return false;
  const bool filled = FillDataFile(position, name, sizeof name);
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, nullptr, 0, 0);
  if (filled) std::printf("   %u records, key 0 on CODE\n", kRecords);
  return filled;
}

// ---------------------------------------------------------------------------------------
// 4. Indexes from their text. The text form writes the flags after "%%": D for duplicates
// allowed, M for modifiable, nothing after "%%" (or no "%%" at all) for unique and not
// modifiable. Decode keeps the flags the index had when the text has no "%%", and a default
// VIxIndex allows duplicates and is modifiable: decoded into it, "CODE" (the text Encode
// writes for the unique key 0) becomes CODE%%DM, another index. So an index is decoded into
// VIxIndex(false, false): then every text reads back as Encode wrote it.

VIxIndex IndexFromText(const char* text) {
  VIxIndex index(false, false);
  index.Decode(text);
  return index;
}

// ---------------------------------------------------------------------------------------
// 5. The client: what the application implements to receive the outcome of a request.
// Both callbacks run on the application's thread: inside Get for what is answered at once,
// inside VIxManager::Notify for what is built in the background.

// What the application does about each outcome.
const char* WhatToDo(VIxError::eCode code) {
  switch (code) {
    case VIxError::eNoError: return "nothing";
    case VIxError::eBtrvRead:
    case VIxError::eBtrvWrite: return "show the Btrieve status to whoever looks after the dossier";
    case VIxError::eIndexLocked:
      return "ask again later: another machine works on the file's indexes (VIxDicoLock names it)";
    case VIxError::eSystemIndex: return "keep the index: the dictionary defines it";
    case VIxError::eExclusiveAccess: return "ask the other users to leave the dossier, then ask again";
    case VIxError::eClockMismatch: return "set the machines' clocks right, then ask again";
    case VIxError::eTooManyIndexes: return "drop custom indexes no longer needed (Drop, DropAll), then ask again";
    case VIxError::eAlreadyIndexing: return "ask again once the build under way is done";
  }
  return "report it";
}

// Messages are texts of the system's code page (Windows-1252), in the language of the
// process's locale: shown in UTF-8 through Utf8Of.
void ShowError(const char* what, const VIxError& error) {
  std::printf("   %s: code %d, Btrieve status %d\n", what, static_cast<int>(error.Code()), error.BtrvErr());
  std::printf("     message: %s\n", Utf8Of(error.Msg()).c_str());
  std::printf("     the application: %s\n", WhatToDo(error.Code()));
}

class ClientsWindow : public VIxINotify {
 public:
  void OnDone(const VIxIndex& index) override {
    ++done;
    lastKeyNumber = index.KeyNumber();
    std::printf("   OnDone: %s, key %d\n", Utf8Of(index.Encode()).c_str(), index.KeyNumber());
  }
  void OnError(const VIxError& error) override {
    ++errors;
    ShowError("OnError", error);
  }

  int done = 0;
  int errors = 0;
  int lastKeyNumber = -1;
};

// The application's idle loop: Notify delivers what the background has finished; IsRunning
// tells whether work is left. Each turn here stands for the application's own work.
void WaitForBackgroundWork() {
  const auto start = std::chrono::steady_clock::now();
  while (VIxManager::Default().IsRunning()) {
    VIxManager::Default().Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::printf("   the Notify loop ended after %.0f ms\n", elapsed.count());
}

std::string KeysOfFile(DRubricTable* table) {
  VIxIndexSet keys;
  if (!VIxBtrvFile(table, "", "").Read(keys)) return "(unreadable)";
  std::string list;
  for (unsigned i = 0; i < keys.Count(); ++i) {
    list += (i == 0 ? "" : ", ") + std::to_string(keys.FromPos(i).KeyNumber()) + ":" +
            Utf8Of(keys.FromPos(i).Encode());
  }
  return list;
}

bool Requests(ClientsWindow& window, VIxIndexer& indexer) {
  std::printf("5. Requests\n   Get CODE: the dictionary's key 0 serves it, answered inside Get\n");
  indexer.Get(IndexFromText("CODE"));
  if (window.done != 1 || window.lastKeyNumber != 0) return Fail("Get CODE was not answered by key 0");

  std::printf("   Get CITY%%%%D: no key serves it, so it is built in the background\n");
  indexer.Get(IndexFromText("CITY%%D"));
  if (window.done != 1) return Fail("Get CITY%%D was answered before any Notify");
  WaitForBackgroundWork();
  if (window.done != 2 || window.errors != 0) return Fail("the build of CITY%%D was not delivered");
  std::printf("   keys of the file: %s\n", KeysOfFile(indexer.Rubric()).c_str());

  std::printf("   Get CITY%%%%D again: the file's new key serves it, answered inside Get\n");
  indexer.Get(IndexFromText("CITY%%D"));
  if (window.done != 3) return Fail("the second Get CITY%%D was not answered at once");

  std::printf(
      "   Get NAME while another holds the file's index lock (here another lock object; in use,\n"
      "   another machine):\n");
  VIxLock other(indexer.PathName());
  if (!other.Lock()) return Fail("the other lock object did not take the lock");
  indexer.Get(IndexFromText("NAME"));
  other.Unlock();
  return (window.errors == 1 && window.done == 3) || Fail("Get NAME was not refused with code 3");
}

bool Drops(VIxIndexer& indexer) {
  std::printf("6. Drops (Drop answers by its result, never through the client)\n");
  VIxIndex trap;
  trap.Decode("CITY");
  std::printf("   \"CITY\" decoded into a default VIxIndex is %s, not CITY%%%%D:\n", Utf8Of(trap.Encode()).c_str());
  const std::string before = KeysOfFile(indexer.Rubric());
  const VIxError missed = indexer.Drop(trap);
  std::printf("   Drop gives code %d and the file has no such index: nothing is dropped (%s)\n",
              static_cast<int>(missed.Code()), KeysOfFile(indexer.Rubric()).c_str());
  if (missed.Code() != VIxError::eNoError || KeysOfFile(indexer.Rubric()) != before)
    return Fail("Drop of CITY%%DM changed the file");

  const VIxError system = indexer.Drop(IndexFromText("CODE"));
  ShowError("Drop CODE, the dictionary's key 0", system);
  if (system.Code() != VIxError::eSystemIndex) return Fail("Drop CODE was not refused as a system index");
  VLocale& locale = VLocale::Process();
  const LANGID language = locale.Language();
  locale.SetLanguage(1036);
  std::printf("     on a French system: %s\n", Utf8Of(system.Msg()).c_str());
  locale.SetLanguage(language);

  const VIxError dropped = indexer.Drop(IndexFromText("CITY%%D"));
  std::printf("   Drop CITY%%%%D: code %d; keys of the file: %s\n", static_cast<int>(dropped.Code()),
              KeysOfFile(indexer.Rubric()).c_str());
  if (dropped.Code() != VIxError::eNoError) ShowError("Drop CITY%%D", dropped);
  return (dropped.Code() == VIxError::eNoError && KeysOfFile(indexer.Rubric()) == "0:CODE") ||
         Fail("Drop CITY%%D did not leave key 0 alone");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    Fail("usage: getting-started <empty folder>");
    return 1;
  }
  const char* folder = argv[1];
  std::printf("1. The dossier %s: dictionary with the table CLIENTS\n", folder);
  if (!MakeDossier(folder)) return 1;

  DDicoHandler handler;
  Chaine error;
  if (!handler.Open(folder, &error)) {
    std::fprintf(stderr, "getting-started: the dictionary did not open: %s\n", Utf8Of(error).c_str());
    return 1;
  }
  DRubricTable* table = FindTable(handler, "CLIENTS");
  std::printf("2. The dictionary opened; table CLIENTS %s\n", table != nullptr ? "found" : "missing");
  if (table == nullptr || !MakeDataFile(*table)) return 1;

  std::printf("4. Indexes decoded from \"CODE\" and \"CITY%%%%D\" into VIxIndex(false, false)\n");
  bool ok = false;
  {
    // The indexer of the table's data file (empty path: the one VIxPath::DataFilePath gives;
    // no Btrieve owner). The client outlives it.
    ClientsWindow window;
    VIxIndexer indexer(&window, table, "", "");
    ok = Requests(window, indexer) && Drops(indexer);
  }
  handler.Close();
  std::printf(ok ? "Done.\n" : "Stopped.\n");
  return ok ? 0 : 1;
}
