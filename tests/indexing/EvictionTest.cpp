// Making room in a full file: the custom indexes whose stamps are oldest (a day or more) go
// first, one by one, until the new index fits; when the file's recent use leaves no room the
// build ends with code 7 and drops nothing. The stamps are written into the stamp file
// directly, with the ages each case needs.

#include <gtest/gtest.h>

#include "tests/indexing/IndexingTestSupport.h"

namespace {

// A file of page size 512 holds 8 key segments: the dictionary's two keys take 3, these five
// custom keys the 5 others.
constexpr unsigned kSmallPage = 512;
const std::vector<SegmentDef> kCustomKeys{
    {71, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 2},  // YEAR
    {75, 2, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 3},  // MONTH
    {77, 2, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 4},  // DAY
    {79, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 5},  // AMOUNTS[0]
    {83, 4, BTRV_KEY_DUPLICATES | BTRV_KEY_MODIFIABLE, BTRV_TYPE_INTEGER, 6},  // AMOUNTS[1]
};
const char* const kCustomNames[] = {"YEAR", "MONTH", "DAY", "AMOUNTS", "AMOUNTS[1]"};

IndexingTable FullFile() {
  IndexingTable table{"CLIENTS.DAT", 50, kSmallPage};
  for (const SegmentDef& key : kCustomKeys) table.keys.push_back({key});
  return table;
}

VIxIndex Custom(int i) { return IndexOf({kCustomNames[i]}, true, true); }

// The five custom keys stamped with these ages, in days.
void StampCustomKeys(IndexingDossier& dossier, const std::vector<int>& days) {
  std::vector<AgedStamp> stamps;
  for (int i = 0; i < 5; ++i) stamps.push_back({Custom(i), days[i]});
  WriteStampFile(dossier.StampFile(), stamps);
}

const std::vector<std::string> kFullKeys{"0:CODE",    "1:NAME*,-CODE%%DM", "2:YEAR%%DM",      "3:MONTH%%DM",
                                         "4:DAY%%DM", "5:AMOUNTS%%DM",     "6:AMOUNTS[1]%%DM"};

// Two segments more than the file has room for.
VIxIndex TwoSegments() { return IndexOf({"AMOUNTS[2]", "AMOUNTS[3]"}, true, true); }

struct Eviction : ::testing::Test {
  IndexingDossier dossier{{FullFile()}};
  RecordingClient client;
  VIxIndexer indexer{&client, dossier.Table(), "", ""};
};

TEST_F(Eviction, TheOldestCustomIndexesGoFirstUntilTheNewOneFits) {
  ASSERT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), kFullKeys);
  StampCustomKeys(dossier, {3, 10, 0, 5, 0});

  indexer.Get(TwoSegments());
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  ASSERT_TRUE(client.outcomes[0].done) << client.outcomes[0].code;
  EXPECT_EQ(client.outcomes[0].keyNumber, 7);
  // MONTH (10 days) and AMOUNTS (5 days) are gone; YEAR (3 days) was not needed.
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()),
            (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR%%DM", "4:DAY%%DM", "6:AMOUNTS[1]%%DM",
                                      "7:AMOUNTS[2],AMOUNTS[3]%%DM"}));
  EXPECT_LT(StampAgeInDays(dossier.StampFile(), "MONTH%%DM"), 0);
  EXPECT_LT(StampAgeInDays(dossier.StampFile(), "AMOUNTS%%DM"), 0);
  EXPECT_NEAR(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 3.0, 0.01);
  EXPECT_NEAR(StampAgeInDays(dossier.StampFile(), "AMOUNTS[2],AMOUNTS[3]%%DM"), 0.0, 0.01);
}

TEST_F(Eviction, AFileWhoseCustomIndexesAreAllRecentGivesCode7) {
  StampCustomKeys(dossier, {0, 0, 0, 0, 0});
  indexer.Get(IndexOf({"AMOUNTS[2]"}, true, true));
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].code, VIxError::eTooManyIndexes);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), kFullKeys);
}

TEST_F(Eviction, WhenDroppingEveryOldIndexWouldNotMakeRoomNothingIsDropped) {
  StampCustomKeys(dossier, {3, 0, 0, 0, 0});
  indexer.Get(TwoSegments());
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), 1u);
  EXPECT_EQ(client.outcomes[0].code, VIxError::eTooManyIndexes);
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), kFullKeys);
  EXPECT_NEAR(StampAgeInDays(dossier.StampFile(), "YEAR%%DM"), 3.0, 0.01);
}

}  // namespace
