// A walk through the library's pieces: a sample dossier with its dictionary, a data
// file whose keys follow the dictionary, a custom index created and read in key order, its text
// form and the stamp it would get, and a message of the library.
//
//   vormak-demo [folder]     (default: a new folder under the system's temporary folder)

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Chaine.h"
#include "foundation/VTimeStamp.h"
#include "foundation/VTimeZone.h"
#include "model/VIxError.h"
#include "model/VIxIndex.h"
#include "model/VIxSegment.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/dictionary/DVariable.h"

namespace {

constexpr unsigned kRecordLength = 64;
constexpr unsigned kCityKey = 2;

struct Client {
  const char* code;
  const char* name;  // Windows-1252
  const char* city;
  int balance;
};

const Client kClients[] = {
    {"C001", "Martin", "Lyon", 1200},      {"C002", "L\xE9" "a Dubois", "Annecy", -40},
    {"C003", "Andr\xE9 Roux", "Bordeaux", 310}, {"C004", "\xC9milie Petit", "annecy", 75},
    {"C005", "Jos\xE9 Garc\xED" "a", "Valence", 0},
};

// Windows-1252 bytes as UTF-8, for the terminal, through UTF-16.
std::string ToUtf8(const char* text) {
  std::vector<WCHAR> wide(std::strlen(text) + 1);
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
  std::string out(static_cast<std::size_t>(units) * 3, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), static_cast<int>(out.size()),
                                         nullptr, nullptr);
  out.resize(length > 0 ? static_cast<std::size_t>(length) - 1 : 0);
  return out;
}

bool MakeDossier(const std::string& folder) {
  DDicoBuilder builder;
  const unsigned long clients = builder.AddTable("CLIENTS", "CLIENTS.DAT", kRecordLength);
  builder.AddVariable(clients, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
  builder.AddVariable(clients, {.name = "NAME", .offset = 10, .size = 30, .type = 0});
  builder.AddVariable(clients, {.name = "CITY", .offset = 40, .size = 20, .type = 0});
  builder.AddVariable(clients, {.name = "BALANCE", .offset = 60, .size = 4, .type = 1});
  const unsigned long byCode = builder.AddKey(clients, 0, 0x2);
  builder.AddSegment(byCode, DDicoBuilder::Segment{.position = 0, .size = 10});
  const unsigned long byName = builder.AddKey(clients, 1, 0x3);
  builder.AddSegment(byName, DDicoBuilder::Segment{.position = 10, .size = 30, .flags = 0x400});
  builder.AddRubric("NOTES");
  Chaine error;
  if (!builder.Save(folder.c_str(), &error)) {
    std::fprintf(stderr, "cannot write the dictionary: %s\n", ToUtf8(error).c_str());
    return false;
  }
  return true;
}

// One 16-byte key block per segment of the dictionary key.
void AppendKeyBlocks(DKey* key, std::vector<unsigned char>& blocks) {
  std::vector<DSegment*> segments;
  for (DDicoBase* item = key->GetFirstChild(eDicoBrowseChildren); item; item = item->GetNextItem()) {
    if (auto* segment = dynamic_cast<DSegment*>(item)) segments.push_back(segment);
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    unsigned char block[BTRV_KEY_BLOCK_SIZE] = {};
    const unsigned position = segments[i]->GetPosition() + 1;
    const unsigned length = segments[i]->GetSize();
    unsigned flags = BTRV_KEY_EXTENDED_TYPE | (key->m_wFlags & 0x3) | (segments[i]->m_wFlags & 0x440);
    if (i + 1 < segments.size()) flags |= BTRV_KEY_SEGMENTED;
    block[0] = position & 0xFF, block[1] = position >> 8;
    block[2] = length & 0xFF, block[3] = length >> 8;
    block[4] = flags & 0xFF, block[5] = flags >> 8;
    block[10] = BTRV_TYPE_STRING;
    block[14] = static_cast<unsigned char>(key->GetKeyNumber());
    blocks.insert(blocks.end(), block, block + sizeof block);
  }
}

bool CreateDataFile(DRubricTable* table, const std::string& path) {
  std::vector<unsigned char> definition(BTRV_STAT_HEADER_SIZE, 0);
  unsigned keys = 0;
  for (DDicoBase* item = table->GetKeys()->GetFirstChild(eDicoBrowseChildren); item; item = item->GetNextItem()) {
    auto* key = dynamic_cast<DKey*>(item);
    if (!key) break;
    AppendKeyBlocks(key, definition);
    ++keys;
  }
  definition[0] = kRecordLength, definition[2] = 0x00, definition[3] = 0x10;  // 4096-byte pages
  definition[4] = static_cast<unsigned char>(keys);
  definition[11] = BTRV_FILE_KEY_NUMBERS_GIVEN >> 8;
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = static_cast<unsigned>(definition.size());
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const short status = BTRCALL(BTRV_OP_CREATE, position, definition.data(), &length, name.data(),
                               static_cast<unsigned char>(name.size()), BTRV_CREATE_REPLACE);
  if (status != 0) std::fprintf(stderr, "Create failed with status %d\n", status);
  return status == 0;
}

// Lists the first table's variables and creates its data file (path receives its path). The
// caller holds the dictionary's Lock(1), under which its walks run.
bool CreateFirstTable(DDicoHandler& handler, const std::string& folder, std::string& path) {
  DRubricTable* table = nullptr;
  for (DRubric* rubric = handler.m_Dico.EnumRubrics(1); rubric; rubric = handler.m_Dico.EnumRubrics(0)) {
    if ((table = dynamic_cast<DRubricTable*>(rubric))) break;
  }
  if (!table) return false;
  std::printf("Table CLIENTS, data file %s:\n", static_cast<const char*>(table->GetFileName()));
  for (DVariable* variable = table->GetFirstVariable(); variable; variable = table->GetNextVariable()) {
    std::printf("  %-8s offset %2lu, %2lu bytes, type %d\n", static_cast<const char*>(variable->GetDDFName()),
                variable->GetOffset(), variable->GetSize(), variable->GetType());
  }
  path = folder + "/" + static_cast<const char*>(table->GetFileName());
  return CreateDataFile(table, path);
}

short Call(unsigned short operation, unsigned char* position, void* data, unsigned length, char* key,
           signed char keyNumber, unsigned* returned = nullptr) {
  unsigned inOut = length;
  const short status = BTRCALL(operation, position, data, data ? &inOut : nullptr, key, 255, keyNumber);
  if (returned) *returned = inOut;
  return status;
}

void FillRecord(const Client& client, unsigned char* record) {
  std::memset(record, 0, kRecordLength);
  std::memcpy(record, client.code, std::strlen(client.code));
  std::memcpy(record + 10, client.name, std::strlen(client.name));
  std::memcpy(record + 40, client.city, std::strlen(client.city));
  std::memcpy(record + 60, &client.balance, 4);
}

bool FillAndIndex(const std::string& path) {
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  char key[256] = {};
  std::snprintf(key, sizeof key, "%s", path.c_str());
  char owner[9] = {};
  if (short status = Call(BTRV_OP_OPEN, position, owner, 0, key, BTRV_OPEN_NORMAL)) {
    std::fprintf(stderr, "Open failed with status %d\n", status);
    return false;
  }
  unsigned char record[kRecordLength];
  for (const Client& client : kClients) {
    FillRecord(client, record);
    if (short status = Call(BTRV_OP_INSERT, position, record, kRecordLength, key, 0)) {
      std::fprintf(stderr, "Insert of %s failed with status %d\n", client.code, status);
      Call(BTRV_OP_CLOSE, position, nullptr, 0, key, 0);
      return false;
    }
  }
  // A custom index on the city, without regard to case: key number 2, given explicitly.
  unsigned char block[BTRV_KEY_BLOCK_SIZE] = {41, 0, 20, 0};
  const unsigned flags = BTRV_KEY_EXTENDED_TYPE | BTRV_KEY_DUPLICATES | BTRV_KEY_REPEATING_DUPLICATES |
                         BTRV_KEY_MODIFIABLE | BTRV_KEY_CASE_INSENSITIVE;
  block[4] = flags & 0xFF, block[5] = flags >> 8, block[10] = BTRV_TYPE_STRING, block[14] = kCityKey;
  const short created = Call(BTRV_OP_CREATE_INDEX, position, block, sizeof block, key,
                             static_cast<signed char>(kCityKey + BTRV_KEY_NUMBER_BIAS));
  std::printf("Create Index on CITY as key %u: status %d\n", kCityKey, created);

  unsigned char stat[1920] = {};
  unsigned returned = 0;
  if (Call(BTRV_OP_STAT, position, stat, sizeof stat, key, -1, &returned) == 0) {
    unsigned records = 0;
    std::memcpy(&records, stat + 6, 4);
    std::printf("Stat: %u records, %u keys, page size %u\n", records, stat[4], stat[2] | (stat[3] << 8));
  }
  std::printf("Clients in the order of the custom index:\n");
  short status = Call(BTRV_OP_GET_FIRST, position, record, kRecordLength, key, kCityKey);
  for (; status == 0; status = Call(BTRV_OP_GET_NEXT, position, record, kRecordLength, key, kCityKey)) {
    std::printf("  %-10.20s %-5.10s %s\n", ToUtf8(Chaine(reinterpret_cast<char*>(record) + 40, 20)).c_str(),
                reinterpret_cast<char*>(record), ToUtf8(Chaine(reinterpret_cast<char*>(record) + 10, 30)).c_str());
  }
  Call(BTRV_OP_CLOSE, position, nullptr, 0, key, 0);
  return true;
}

void ShowIndexAndStamp() {
  VIxIndex city;
  city.Add(VIxSegment("CITY", 0, 0, false, true));
  VIxIndex requested;
  requested.Decode("city*");
  VTimeStamp now;
  now.Set(VTimeStamp::eNow);
  const VTimeZone utc(VTimeZone::kUtcId);
  std::printf("The custom index as text: %s\n", static_cast<const char*>(city.Encode()));
  std::printf("A request for \"city*\" is served by it: %s\n", city.IsStrongerThan(requested) ? "yes" : "no");
  std::printf("Its stamp line would read: %s=%s\n", static_cast<const char*>(city.Encode()),
              static_cast<const char*>(now.FormatIso8601(utc)));
  std::printf("The message another machine's lock gives: %s\n",
              ToUtf8(VIxError(VIxError::eIndexLocked, 0).Msg()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
    mkdir(folder.c_str(), 0777);
  } else {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/vormak-demo-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    folder = pattern;
  }
  std::printf("Sample dossier: %s\n", folder.c_str());
  if (!MakeDossier(folder)) return 1;

  DDicoHandler handler;
  Chaine error;
  if (!handler.Open(folder.c_str(), &error)) {
    std::fprintf(stderr, "cannot open the dictionary: %s\n", ToUtf8(error).c_str());
    return 1;
  }
  std::string path;
  handler.Lock(1);
  const bool created = CreateFirstTable(handler, folder, path);
  handler.UnLock(1);
  if (!created || !FillAndIndex(path)) return 1;
  ShowIndexAndStamp();
  return 0;
}
