#pragma once
// Shared pieces of the tests of the index sources: a dossier written with DDicoBuilder into a
// scratch folder and opened, the sample table most tests use, and real data files made
// through BTRCALL (tests/btrieve/BtrvTestSupport.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/model/VIxModelTestSupport.h"
#include "tests/support/ScratchFolder.h"

// A dossier of one table, opened. `fill` adds the table's variables and keys.
class TestDossier {
 public:
  using Fill = std::function<void(DDicoBuilder& builder, unsigned long table)>;

  TestDossier(unsigned long recordLength, const Fill& fill, DWORD flags = 0, const char* fileName = "CLIENTS.DAT")
      : fileName_(fileName) {
    DDicoBuilder builder;
    const unsigned long table = builder.AddTable("CLIENTS", fileName, recordLength, flags);
    fill(builder, table);
    Chaine error;
    saved_ = builder.Save(folder_.Path().c_str(), &error) && handler_.Open(folder_.Path().c_str(), &error);
    if (!saved_) ADD_FAILURE() << error;
  }

  bool IsOpen() const { return saved_; }
  DDicoHandler& Handler() { return handler_; }
  DRubricTable* Table() {
    handler_.Lock(1);
    DRubric* first = handler_.m_Dico.EnumRubrics(1);
    handler_.UnLock(1);
    return dynamic_cast<DRubricTable*>(first);
  }
  const ScratchFolder& Folder() const { return folder_; }
  // The table's data file: in the dossier folder.
  std::string DataFile() const { return folder_.File(fileName_); }

 private:
  ScratchFolder folder_{"vormak-sources"};
  std::string fileName_;
  DDicoHandler handler_;
  bool saved_ = false;
};

// The sample table CLIENTS (record 144 bytes):
//   CODE 0+10 text; NAME 10+30 text; PHONES 40+10 x3 text; BIRTH 70+8 date, skipped, over
//   YEAR 70+4, MONTH 74+2, DAY 76+2 integers; AMOUNTS 78+4 x12 integers; LABEL 126+6 type 19;
//   SPARE 132+4 skipped, over no other variable; PRICE 136+8 currency.
// Keys of the dictionary: 0 on CODE; 1 (duplicates, modifiable) on NAME case-insensitive and
// CODE descending.
constexpr unsigned long kSampleRecordLength = 144;

inline void FillSample(DDicoBuilder& b, unsigned long table) {
  b.AddVariable(table, {.name = "CODE", .offset = 0, .size = 10, .type = 0});
  b.AddVariable(table, {.name = "NAME", .offset = 10, .size = 30, .type = 0});
  b.AddVariable(table, {.name = "PHONES", .offset = 40, .size = 10, .type = 0, .count = 3});
  b.AddVariable(table, {.name = "BIRTH", .offset = 70, .size = 8, .type = 4, .skipped = true});
  b.AddVariable(table, {.name = "YEAR", .offset = 70, .size = 4, .type = 1});
  b.AddVariable(table, {.name = "MONTH", .offset = 74, .size = 2, .type = 1});
  b.AddVariable(table, {.name = "DAY", .offset = 76, .size = 2, .type = 1});
  b.AddVariable(table, {.name = "AMOUNTS", .offset = 78, .size = 4, .type = 1, .count = 12});
  b.AddVariable(table, {.name = "LABEL", .offset = 126, .size = 6, .type = 19});
  b.AddVariable(table, {.name = "SPARE", .offset = 132, .size = 4, .type = 0, .skipped = true});
  b.AddVariable(table, {.name = "PRICE", .offset = 136, .size = 8, .type = 29});
  const unsigned long code = b.AddKey(table, 0);
  b.AddSegment(code, DDicoBuilder::Segment{.position = 0, .size = 10});
  const unsigned long name = b.AddKey(table, 1, DKey::kDuplicates | DKey::kModifiable);
  b.AddSegment(name, DDicoBuilder::Segment{.position = 10, .size = 30, .flags = DSegment::kCaseInsensitive});
  b.AddSegment(name, DDicoBuilder::Segment{.position = 0, .size = 10, .flags = DSegment::kDescending});
}

// The engine's blocks of the sample's dictionary keys (positions from 1).
inline std::vector<std::vector<SegmentDef>> SampleKeys() {
  return {
      {{1, 10, 0, BTRV_TYPE_ZSTRING, 0}},
      {{11, 30, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE | BTRV_KEY_CASE_INSENSITIVE, BTRV_TYPE_ZSTRING, 1},
       {1, 10, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE | BTRV_KEY_DESCENDING, BTRV_TYPE_ZSTRING, 1}},
  };
}

// Makes a data file through BTRCALL with the keys given (numbered by their blocks). The engine
// takes only a path that fits its 255-byte key buffer with its zero: a longer one is made under
// a one-letter name in the same folder, then renamed.
inline void MakeDataFile(const std::string& path, unsigned recordLength, unsigned pageSize,
                         const std::vector<std::vector<SegmentDef>>& keys) {
  const bool fits = path.size() < 255;
  const std::string made = fits ? path : path.substr(0, path.rfind('/') + 1) + "T";
  ASSERT_EQ(CreateDataFile(made, FileDefinition(recordLength, pageSize, keys, BTRV_FILE_KEY_NUMBERS_GIVEN)), 0)
      << path;
  if (!fits) {
    ASSERT_EQ(std::rename(made.c_str(), path.c_str()), 0) << path;
  }
}

// A record of the sample table with CODE and NAME set (the rest zero).
inline std::string SampleRecord(const std::string& code, const std::string& name) {
  std::string record(kSampleRecordLength, '\0');
  record.replace(0, std::min<std::size_t>(code.size(), 10), code.substr(0, 10));
  record.replace(10, std::min<std::size_t>(name.size(), 30), name.substr(0, 30));
  return record;
}

inline void InsertRecords(const std::string& path, const std::vector<std::string>& records) {
  OpenedFile file;
  ASSERT_EQ(file.Open(path), 0);
  for (const std::string& record : records) ASSERT_EQ(file.Insert(record), 0);
}

// The key blocks that Stat gives for key `keyNumber`, each as its 16 bytes in hexadecimal,
// grouped by field: "position length flags unique-values type null reserved key collation".
inline std::vector<std::string> StatBlocksOf(const std::string& path, unsigned keyNumber) {
  OpenedFile file;
  std::vector<unsigned char> stat;
  if (file.Open(path, BTRV_OPEN_READ_ONLY) != 0 || file.Stat(stat) != 0) return {"no Stat"};
  static constexpr int kFieldSizes[] = {2, 2, 2, 4, 1, 1, 2, 1, 1};
  std::vector<std::string> blocks;
  for (std::size_t at = BTRV_STAT_HEADER_SIZE; at + BTRV_KEY_BLOCK_SIZE <= stat.size(); at += BTRV_KEY_BLOCK_SIZE) {
    if (stat[at + 14] != keyNumber) continue;
    std::string text;
    std::size_t byte = at;
    for (int size : kFieldSizes) {
      if (!text.empty()) text += ' ';
      for (int i = 0; i < size; ++i, ++byte) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", stat[byte]);
        text += hex;
      }
    }
    blocks.push_back(text);
  }
  return blocks;
}

// An index from its text form (segments and flags) with a key number.
inline VIxIndex IndexFromText(const char* text, short keyNumber = -1, bool mandatory = false) {
  VIxIndex decoded;
  decoded.Decode(Chaine(text));
  VIxIndex index(keyNumber, mandatory, decoded.CanHaveDuplicates(), decoded.CanModify());
  for (unsigned int i = 0; i < decoded.Count(); ++i) index.Add(decoded.FromPos(i));
  return index;
}

// Each index of a set as "<key number>:<text>", with "!" after the number when mandatory.
inline std::vector<std::string> Describe(const VIxIndexSet& set) {
  std::vector<std::string> lines;
  for (unsigned int i = 0; i < set.Count(); ++i) {
    const VIxIndex& index = set.FromPos(i);
    lines.push_back(std::to_string(index.KeyNumber()) + (index.IsMandatory() ? "!" : "") + ":" +
                    Text(index.Encode()));
  }
  return lines;
}

// The keys of the table's data file as Describe gives them (read through VIxBtrvFile).
inline std::vector<std::string> FileKeys(DRubricTable* table) {
  VIxIndexSet set;
  VIxBtrvFile file(table, "", "");
  EXPECT_TRUE(file.Read(set)) << file.GetLastError();
  return Describe(set);
}

inline VIxIndexSet SetOf(std::initializer_list<VIxIndex> indexes) {
  VIxIndexSet set;
  for (const VIxIndex& index : indexes) set.Add(index);
  return set;
}
