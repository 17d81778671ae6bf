// Drop and DropAll: what each drops (a custom index of the file, never a system one), the stamp
// lines and the dictionary's variables they change, code 4 for a system index given to Drop
// and for a mandatory index outside the dictionary, code 2 with the engine's status, and code 3
// while background work of this process holds the file's lock.

#include <gtest/gtest.h>

#include "platform/dictionary/DVariable.h"
#include "sources/VIxHandlerLock.h"
#include "tests/indexing/IndexingTestSupport.h"

namespace {

const SegmentDef kYearKey{71, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 2};
const SegmentDef kMonthKey{75, 2, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 3};
// A key over bytes past every variable (in a file whose records are longer than the
// dictionary's): the file's reader cannot name it and flags it mandatory.
const SegmentDef kUnnamedKey{145, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_STRING, 4};
constexpr unsigned kLongerRecord = kSampleRecordLength + 4;
// Keys over SPARE, a skipped variable that covers no other, as a request on it once made them.
const SegmentDef kSpareKey3{133, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_ZSTRING, 3};
const SegmentDef kSpareKey4{133, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_ZSTRING, 4};

VIxIndex Year() { return IndexOf({"YEAR"}, true, true); }
VIxIndex Month() { return IndexOf({"MONTH"}, true, true); }

// The table starts with the dictionary's two sample keys by default, and each custom segment is
// appended as a key of its own.
IndexingTable WithCustomKeys(std::vector<SegmentDef> custom) {
  IndexingTable table{"CLIENTS.DAT", 20};
  for (const SegmentDef& key : custom) table.keys.push_back({key});
  return table;
}

// Comparisons are by position, so expected lists begin with these two and continue in key number
// order.
const std::vector<std::string> kDictionaryKeys{"0:CODE", "1:NAME*,-CODE%%DM"};

// Takes the first list by value, so the shared constant stays unchanged.
std::vector<std::string> With(std::vector<std::string> keys, const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// Compares names alone, since the values are times that differ at each run. StampLines returns
// only lines with an equals sign, so the cut always finds one.
std::vector<std::string> StampNames(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& line : StampLines(path)) names.push_back(line.substr(0, line.find('=')));
  return names;
}

// The handler's lock is held across the lookup and the write. Table() takes the same lock again on
// this thread, so it has to allow nesting. The variable must exist in the sample layout, because
// the result is dereferenced unchecked.
void SetCustomKeyNumber(IndexingDossier& dossier, const char* variable, std::int8_t number) {
  VIxHandlerLock hold(&dossier.Handler());
  dossier.Table()->FindVariable(variable)->m_nKeyNumber = number;
}

// Returns int so that a failed comparison prints a number and not a character.
int CustomKeyNumber(IndexingDossier& dossier, const char* variable) {
  VIxHandlerLock hold(&dossier.Handler());
  return dossier.Table()->FindVariable(variable)->m_nKeyNumber;
}

TEST(Drop, DropsTheFilesCustomIndexAndItsStampLine) {
  IndexingDossier dossier({WithCustomKeys({kYearKey, kMonthKey})});
  WriteStampFile(dossier.StampFile(), {{Year(), 3}, {Month(), 3}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  const VIxError error = indexer.Drop(Year());
  EXPECT_EQ(error.Code(), VIxError::eNoError);
  // MONTH keeps number 3 after key 2 is gone: a drop does not renumber the keys that remain.
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), With(kDictionaryKeys, {"3:MONTH%%DM"}));
  EXPECT_EQ(StampNames(dossier.StampFile()), (std::vector<std::string>{"MONTH%%DM"}));
  EXPECT_FALSE(FileExists(dossier.LockFile()));
  EXPECT_TRUE(client.outcomes.empty()) << "Drop answers by its result only";
}

TEST(Drop, RefusesASystemIndexWithCode4AndChangesNothing) {
  IndexingDossier dossier({WithCustomKeys({kYearKey})});
  WriteStampFile(dossier.StampFile(), {{Year(), 3}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  // Both keys the dictionary defines: the unique one and the one with duplicates.
  for (const VIxIndex& system : {IndexOf({"CODE"}), IndexOf({"NAME*", "-CODE"}, true, true)}) {
    const VIxError error = indexer.Drop(system);
    EXPECT_EQ(error.Code(), VIxError::eSystemIndex) << system.Encode();
    EXPECT_EQ(error.BtrvErr(), 0) << system.Encode();
  }
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), With(kDictionaryKeys, {"2:YEAR%%DM"}));
  EXPECT_EQ(StampNames(dossier.StampFile()), (std::vector<std::string>{"YEAR%%DM"}));
}

TEST(Drop, OfAnIndexTheFileLacksRemovesOnlyItsStampLine) {
  IndexingDossier dossier({WithCustomKeys({kYearKey})});
  WriteStampFile(dossier.StampFile(), {{Year(), 1}, {Month(), 1}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  // An index absent from the file is no error; its leftover stamp is still removed.
  EXPECT_EQ(indexer.Drop(Month()).Code(), VIxError::eNoError);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), With(kDictionaryKeys, {"2:YEAR%%DM"}));
  EXPECT_EQ(StampNames(dossier.StampFile()), (std::vector<std::string>{"YEAR%%DM"}));
}

TEST(Drop, ThatTheEngineRefusesGivesCode2WithItsStatus) {
  IndexingDossier dossier({WithCustomKeys({kYearKey})});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  LongWrite write(dossier.DataFile());
  // The constructor also returns when the transaction could not start, so without this check the
  // drop might meet no obstacle at all.
  ASSERT_TRUE(write.Holding());

  // This call blocks until the engine gives up waiting for the writer, about 5 seconds.
  const VIxError error = indexer.Drop(Year());
  EXPECT_EQ(error.Code(), VIxError::eBtrvWrite);
  EXPECT_EQ(error.BtrvErr(), 85);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), With(kDictionaryKeys, {"2:YEAR%%DM"}));
}

TEST(DropAll, DropsEveryCustomIndexForgetsTheirNumbersAndEmptiesTheStamps) {
  IndexingDossier dossier({WithCustomKeys({kYearKey, kMonthKey})});
  // One stamp is old and one is fresh: age plays no part here, unlike when room is made in a full
  // file.
  WriteStampFile(dossier.StampFile(), {{Year(), 3}, {Month(), 0}});
  SetCustomKeyNumber(dossier, "YEAR", 2);
  SetCustomKeyNumber(dossier, "MONTH", 3);
  // No key 7 exists in the file, so this number must survive the reset that sets the other two to
  // -1.
  SetCustomKeyNumber(dossier, "DAY", 7);
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  EXPECT_EQ(indexer.DropAll().Code(), VIxError::eNoError);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), kDictionaryKeys);
  EXPECT_TRUE(StampLines(dossier.StampFile()).empty());
  EXPECT_EQ(CustomKeyNumber(dossier, "YEAR"), -1);
  EXPECT_EQ(CustomKeyNumber(dossier, "MONTH"), -1);
  EXPECT_EQ(CustomKeyNumber(dossier, "DAY"), 7) << "a number of no dropped key stays";

  // A file without custom indexes: nothing to drop, the stamps go all the same.
  WriteStampFile(dossier.StampFile(), {{Year(), 3}});
  EXPECT_EQ(indexer.DropAll().Code(), VIxError::eNoError);
  EXPECT_TRUE(StampLines(dossier.StampFile()).empty());
}

TEST(DropAll, AMandatoryIndexOutsideTheDictionaryGivesCode4AndChangesNothing) {
  IndexingTable table = WithCustomKeys({kYearKey, kUnnamedKey});
  table.records = 0;
  table.recordLength = kLongerRecord;
  IndexingDossier dossier({table});
  WriteStampFile(dossier.StampFile(), {{Year(), 3}});
  SetCustomKeyNumber(dossier, "YEAR", 2);
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  const std::vector<std::string> before = KeysOf(dossier.Table(), dossier.DataFile());

  EXPECT_EQ(indexer.DropAll().Code(), VIxError::eSystemIndex);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), before);
  EXPECT_EQ(StampNames(dossier.StampFile()), (std::vector<std::string>{"YEAR%%DM"}));
  EXPECT_EQ(CustomKeyNumber(dossier, "YEAR"), 2);
}

// Keys that requests on the skipped SPARE made before such requests were refused: each reads
// as a custom index on SPARE, Drop takes one away with its stamp line, DropAll the rest.
TEST(DropAll, KeysMadeOnASkippedVariableCanBeDropped) {
  IndexingDossier dossier({WithCustomKeys({kYearKey, kSpareKey3, kSpareKey4})});
  const VIxIndex spare = IndexOf({"SPARE"}, true, true);
  WriteStampFile(dossier.StampFile(), {{spare, 3}, {Year(), 3}});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()),
            With(kDictionaryKeys, {"2:YEAR%%DM", "3:SPARE%%DM", "4:SPARE%%DM"}));

  EXPECT_EQ(indexer.Drop(spare).Code(), VIxError::eNoError);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), With(kDictionaryKeys, {"2:YEAR%%DM", "4:SPARE%%DM"}));
  EXPECT_EQ(StampNames(dossier.StampFile()), (std::vector<std::string>{"YEAR%%DM"}));
  EXPECT_EQ(indexer.DropAll().Code(), VIxError::eNoError);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), kDictionaryKeys);
}

TEST(DropAll, BothGiveCode3WhileBackgroundWorkHoldsTheFilesLock) {
  IndexingDossier dossier({WithCustomKeys({kYearKey})});
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");

  indexer.Get(Month());
  // Built, not delivered: the file thread keeps the lock file.
  VIxManagerTestHook::WaitUntilDone();
  EXPECT_EQ(indexer.Drop(Year()).Code(), VIxError::eIndexLocked);
  EXPECT_EQ(indexer.DropAll().Code(), VIxError::eIndexLocked);
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(indexer.Drop(Year()).Code(), VIxError::eNoError);
  EXPECT_EQ(indexer.DropAll().Code(), VIxError::eNoError);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), kDictionaryKeys);
}

}  // namespace
