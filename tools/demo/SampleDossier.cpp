/*
 * Builds the dictionary in memory from the field constants, saves it, then creates and fills one
 * data file per table through BTRCALL. The same constants feed both the dictionary's segments and
 * the engine's key blocks, so the two descriptions of a record agree as long as changes go through
 * them. The CITY key is the exception: it goes into the file's definition when cityKey is set, and
 * the dictionary never hears of it. Errors travel back as text in the caller's string, and the
 * first one stops the work.
 */
#include "tools/demo/SampleDossier.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/Chaine.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DSegment.h"

namespace {

constexpr unsigned kRecordLength = 68;

struct Field {
  const char* name;
  unsigned long offset;
  unsigned long size;
  int type;  // dictionary type: 0 text, 1 integer
};
// Each offset is the sum of the sizes before it, and the last field ends at 64 + 4 = 68, which
// must stay equal to kRecordLength.
constexpr Field kCode{"CODE", 0, 10, 0};
constexpr Field kName{"NAME", 10, 30, 0};
constexpr Field kCity{"CITY", 40, 20, 0};
constexpr Field kBalance{"BALANCE", 60, 4, 1};
constexpr Field kJoined{"JOINED", 64, 4, 1};

// Windows-1252; an accent followed by a letter is written in octal, where a hex escape would
// take the letter in.
const char* const kFirstNames[] = {"Martin",      "L\351a",  "Andr\xE9", "\xC9milie", "Jos\xE9", "Chlo\xE9",
                                   "Fran\xE7ois", "In\xE8s", "No\xEBl",  "Zo\xE9",    "Hugo",    "Camille"};
const char* const kSurnames[] = {"Dubois", "Roux",     "Petit",  "Garc\355a", "Lef\xE8vre",  "Mercier",
                                 "Faure",  "Andr\xE9", "Girard", "Bonnet",    "Fran\xE7ois", "M\xFCller"};
const char* const kCities[] = {"Lyon",     "Annecy",   "Bordeaux", "Valence", "Besan\xE7on", "Orl\351ans",
                               "N\xEEmes", "Grenoble", "Nantes",   "Rennes",  "Chamb\xE9ry", "Metz"};

template <class T, std::size_t N>
constexpr std::size_t CountOf(const T (&)[N]) {
  return N;
}

// A fixed sequence (xorshift), so that every sample dossier holds the same records.
class Sequence {
 public:
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  // The seed must not be zero: shifts and exclusive-ors of zero give zero for ever.
  std::uint32_t state_ = 2463534242u;
};

// Low byte first, as the engine's definition buffer expects: 4096 is stored as 00 10.
void PutU16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

// The engine's blocks of one key: one per segment, numbered `key`.
struct KeySegment {
  const Field* field;
  unsigned flags;  // BTRV_KEY_* beyond the segmented and extended-type bits
};
void AppendKey(std::vector<unsigned char>& definition, unsigned key, const std::vector<KeySegment>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    unsigned char block[BTRV_KEY_BLOCK_SIZE] = {};
    const Field& field = *segments[i].field;
    // The engine counts key positions from 1, the Field offsets from 0: CITY at offset 40 becomes
    // position 41.
    PutU16(block, field.offset + 1);
    PutU16(block + 2, field.size);
    // Every segment but the last carries the segmented bit, which tells the engine that the next
    // block continues the same key. With a single segment, as in the keys below, the bit stays
    // clear.
    PutU16(block + 4,
           segments[i].flags | BTRV_KEY_EXTENDED_TYPE | (i + 1 < segments.size() ? BTRV_KEY_SEGMENTED : 0));
    block[10] = field.type == 0 ? BTRV_TYPE_ZSTRING : BTRV_TYPE_INTEGER;
    // The key's number is written out because the file flags in FileDefinition announce that
    // numbers are given.
    block[14] = static_cast<unsigned char>(key);
    definition.insert(definition.end(), block, block + sizeof block);
  }
}

// Names and cities come from short lists and repeat over many records, so without the duplicates
// flag the inserts would soon be refused.
constexpr unsigned kSearchKeyFlags = BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE | BTRV_KEY_REPEATING_DUPLICATES |
                                     BTRV_KEY_CASE_INSENSITIVE;

std::vector<unsigned char> FileDefinition(const SampleTable& table) {
  // The header is sized first and AppendKey adds its blocks behind it, so the finished vector is
  // the whole definition and its size is the length passed to Create.
  std::vector<unsigned char> definition(BTRV_STAT_HEADER_SIZE, 0);
  PutU16(definition.data(), kRecordLength);
  PutU16(definition.data() + 2, 4096);  // page size: room for 119 key segments
  // This count must match the number of AppendKey calls below.
  PutU16(definition.data() + 4, table.cityKey ? 3 : 2);
  PutU16(definition.data() + 10, BTRV_FILE_KEY_NUMBERS_GIVEN);
  AppendKey(definition, 0, {{&kCode, 0}});
  AppendKey(definition, 1, {{&kName, kSearchKeyFlags}});
  if (table.cityKey) AppendKey(definition, 2, {{&kCity, kSearchKeyFlags}});
  return definition;
}

void AddTable(DDicoBuilder& builder, const SampleTable& table) {
  const unsigned long id = builder.AddTable(table.name.c_str(), table.fileName.c_str(), kRecordLength);
  for (const Field* field : {&kCode, &kName, &kCity, &kBalance, &kJoined}) {
    builder.AddVariable(id,
                        {.name = field->name, .offset = field->offset, .size = field->size, .type = field->type});
  }
  // Segment positions here are the plain offsets from 0, unlike those in the engine's key blocks.
  builder.AddSegment(builder.AddKey(id, 0), DDicoBuilder::Segment{.position = kCode.offset, .size = kCode.size});
  builder.AddSegment(builder.AddKey(id, 1, DKey::kDuplicates | DKey::kModifiable),
                     DDicoBuilder::Segment{.position = kName.offset,
                                           .size = kName.size,
                                           .flags = DSegment::kCaseInsensitive});
}

// Takes five numbers from the sequence for each record: first name, surname, city, balance, year.
// Adding, removing or reordering a draw changes every later record.
void FillRecord(unsigned rank, Sequence& sequence, unsigned char* record) {
  std::memset(record, 0, kRecordLength);
  char text[32];
  std::snprintf(text, sizeof text, "C%08u", rank);
  // "C", eight digits and the closing zero make exactly the 10 bytes of CODE: rank 42 gives
  // C00000042. A rank of nine digits would push the zero out of the field.
  std::memcpy(record + kCode.offset, text, kCode.size);
  const char* first = kFirstNames[sequence.Next() % CountOf(kFirstNames)];
  const char* surname = kSurnames[sequence.Next() % CountOf(kSurnames)];
  // snprintf cuts at 29 characters and keeps a zero, so a longer pair of names could not run into
  // CITY.
  std::snprintf(reinterpret_cast<char*>(record + kName.offset), kName.size, "%s %s", first, surname);
  const char* city = kCities[sequence.Next() % CountOf(kCities)];
  // No zero is copied: the memset above supplies both the terminator and the padding. A city added
  // to the list must stay shorter than 20 bytes.
  std::memcpy(record + kCity.offset, city, std::strlen(city));
  // The balance runs from -10000 to 49999 and the year from 1985 to 2024.
  const std::int32_t balance = static_cast<std::int32_t>(sequence.Next() % 60000) - 10000;
  const std::int32_t joined = 1985 + static_cast<std::int32_t>(sequence.Next() % 40);
  std::memcpy(record + kBalance.offset, &balance, sizeof balance);
  std::memcpy(record + kJoined.offset, &joined, sizeof joined);
}

std::string StatusText(const char* operation, const std::string& path, short status) {
  return std::string(operation) + " of " + path + ": status " + std::to_string(status);
}

// Creates the file and inserts its records in one transaction.
bool MakeDataFile(const std::string& path, const SampleTable& table, std::string& error) {
  std::vector<char> name(path.begin(), path.end());
  // The name is handed over with a length of 255, so the path and its terminating zero must fit in
  // that many bytes.
  name.resize(256, '\0');
  std::vector<unsigned char> definition = FileDefinition(table);
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = static_cast<unsigned>(definition.size());
  if (short status = BTRCALL(BTRV_OP_CREATE, position, definition.data(), &length, name.data(), 255,
                             BTRV_CREATE_REPLACE)) {
    error = StatusText("Create", path, status);
    return false;
  }
  char owner[9] = {};
  length = 0;
  if (short status = BTRCALL(BTRV_OP_OPEN, position, owner, &length, name.data(), 255, BTRV_OPEN_NORMAL)) {
    error = StatusText("Open", path, status);
    return false;
  }
  unsigned char key[255] = {};
  unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
  // A transaction belongs to the session and not to one file, so its calls get the blank block and
  // leave the file's position block alone.
  short status = BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
  if (status != 0) error = StatusText("Begin Transaction", path, status);
  Sequence sequence;
  unsigned char record[kRecordLength];
  for (unsigned rank = 0; status == 0 && rank < table.records; ++rank) {
    FillRecord(rank, sequence, record);
    // The engine can write to the length, so it is set again before each insert.
    length = kRecordLength;
    // Key number -1 asks for an insert that leaves the current position in the file unchanged.
    status = BTRCALL(BTRV_OP_INSERT, position, record, &length, key, sizeof key, -1);
    if (status != 0) {
      error = StatusText("Insert", path, status);
      // The result of the abort is dropped so that the error keeps the insert's own status.
      BTRCALL(BTRV_OP_ABORT_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
    }
  }
  if (status == 0) {
    status = BTRCALL(BTRV_OP_END_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
    if (status != 0) error = StatusText("End Transaction", path, status);
  }
  // Reached after success and failure alike once the file is open. The close has its own status,
  // which does not alter the result.
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, key, sizeof key, 0);
  return status == 0;
}

}  // namespace

// The dictionary is written before any data file. A failure leaves what was already written in the
// folder.
bool MakeSampleDossier(const std::string& folder, const std::vector<SampleTable>& tables, std::string& error) {
  DDicoBuilder builder;
  for (const SampleTable& table : tables) AddTable(builder, table);
  Chaine saveError;
  if (!builder.Save(folder.c_str(), &saveError)) {
    error = "the dictionary cannot be written: " + std::string(static_cast<const char*>(saveError));
    return false;
  }
  for (const SampleTable& table : tables) {
    if (!MakeDataFile(folder + "/" + table.fileName, table, error)) return false;
  }
  return true;
}
