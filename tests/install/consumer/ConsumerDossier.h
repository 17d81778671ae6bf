#pragma once
// The dossier that the consumer programs work on, made through the installed headers only: a
// dictionary with the table CLIENTS (records of 32 bytes: CODE at 0, 8 bytes; CITY at 8, 24
// bytes; key 0 unique on CODE by position; key 1 on CITY as an attached segment, duplicates
// allowed) and its data file CLIENTS.DAT, made through BTRCALL with key 0 and holding two
// records, C2 then C1. Each function says on stderr what failed, as `program`.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Chaine.h"
#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "platform/dictionary/DDicoBase.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"

namespace consumer {

constexpr unsigned kRecordLength = 32;

inline bool Fail(const char* program, const char* step, const Chaine& detail = Chaine()) {
  std::fprintf(stderr, "%s: %s %s\n", program, step, static_cast<const char*>(detail));
  return false;
}

// True when the operation succeeded; otherwise says which status it gave.
inline bool Succeeded(const char* program, const char* operation, short status) {
  if (status == BTRV_STATUS_SUCCESS) return true;
  std::fprintf(stderr, "%s: %s gave status %d\n", program, operation, status);
  return false;
}

inline bool MakeDossier(const char* program, const std::string& folder) {
  DDicoBuilder builder;
  const unsigned long clients = builder.AddTable("CLIENTS", "CLIENTS.DAT", kRecordLength);
  builder.AddVariable(clients, {.name = "CODE", .offset = 0, .size = 8, .type = 0});
  const unsigned long city = builder.AddVariable(clients, {.name = "CITY", .offset = 8, .size = 24, .type = 0});
  const unsigned long byCode = builder.AddKey(clients, 0);
  builder.AddSegment(byCode, DDicoBuilder::Segment{.position = 0, .size = 8});
  const unsigned long byCity = builder.AddKey(clients, 1, DKey::kDuplicates);
  builder.AddSegment(byCity, DDicoBuilder::AttachedSegment{.variable = city});
  Chaine error;
  return builder.Save(folder.c_str(), &error) || Fail(program, "saving the dictionary failed:", error);
}

// The path of the table's data file in `folder`, in a key buffer as Open and Create take it.
// Operations that give back a key (Insert, the Get operations) overwrite the buffer.
struct DataFileName {
  DataFileName(const std::string& folder, DRubricTable& table) {
    std::snprintf(text, sizeof text, "%s/%s", folder.c_str(), static_cast<const char*>(table.GetFileName()));
  }
  char text[BTRV_MAX_KEY_LENGTH] = {};
};

// The table's data file, created with its key 0 (one segment) and filled with two records.
inline bool CreateDataFile(const char* program, const std::string& folder, DRubricTable& table) {
  DKey* key = table.GetKey(0);
  auto* segment = key == nullptr ? nullptr : dynamic_cast<DSegment*>(key->GetFirstChild(eDicoBrowseChildren));
  if (segment == nullptr) return Fail(program, "the dictionary's key 0 has no segment");

  BtrvCreateHeader header{};
  header.recordLength = kRecordLength;
  header.pageSize = 4096;
  header.keyCount = 1;
  BTI_INDEX block{};
  block.position = static_cast<std::uint16_t>(segment->GetPosition() + 1);
  block.length = static_cast<std::uint16_t>(segment->GetSize());
  block.flags = BTRV_KEY_EXTENDED_TYPE;
  block.extendedType = BTRV_TYPE_STRING;
  unsigned char definition[BTRV_STAT_HEADER_SIZE + BTRV_KEY_BLOCK_SIZE] = {};
  std::memcpy(definition, &header, sizeof header);
  std::memcpy(definition + sizeof header, &block, sizeof block);

  DataFileName name(folder, table);
  unsigned char position[BTRV_POSITION_BLOCK_SIZE] = {};
  unsigned length = sizeof definition;
  if (!Succeeded(program, "Create",
                 BTRCALL(BTRV_OP_CREATE, position, definition, &length, name.text, sizeof name.text,
                         BTRV_CREATE_REPLACE))) {
    return false;
  }
  char owner[BTRV_MAX_OWNER_LENGTH + 1] = {};
  length = 0;
  if (!Succeeded(program, "Open",
                 BTRCALL(BTRV_OP_OPEN, position, owner, &length, name.text, sizeof name.text, BTRV_OPEN_NORMAL))) {
    return false;
  }
  bool inserted = true;
  for (const char* code : {"C2", "C1"}) {
    char record[kRecordLength];
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, code, 2);
    length = sizeof record;
    inserted = inserted &&
               Succeeded(program, "Insert",
                         BTRCALL(BTRV_OP_INSERT, position, record, &length, name.text, sizeof name.text, 0));
  }
  BTRCALL(BTRV_OP_CLOSE, position, nullptr, nullptr, name.text, sizeof name.text, 0);
  return inserted;
}

}  // namespace consumer
