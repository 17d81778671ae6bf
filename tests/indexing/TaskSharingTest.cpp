// Requests that share one build: indexers asking for the same index, a request that a queued,
// running or done task covers and that gets its outcome, error included; cancellation before
// and during a run; a build that waits behind a long write of the application until the
// engine gives up (status 85), delivered like any other outcome. A long write on a thread of
// its own keeps the worker's Create Index waiting, which holds a task in its running state for
// as long as a test needs.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/indexing/IndexingTestSupport.h"

namespace {

VIxIndex YearMonth() { return IndexOf({"YEAR", "MONTH"}, true, true); }
VIxIndex Year() { return IndexOf({"YEAR"}, true, true); }
VIxIndex Day() { return IndexOf({"DAY"}, true, true); }

struct Requester {
  Requester(IndexingDossier& dossier, std::size_t table = 0) : indexer(&client, dossier.Table(table), "", "") {}
  RecordingClient client;
  VIxIndexer indexer;
};

// Two indexers on one data file of 200 records.
class TaskSharingOnOneFile : public ::testing::Test {
 protected:
  TaskSharingOnOneFile() : dossier({{"CLIENTS.DAT", 200}}), first(dossier), second(dossier) {}

  // The file's keys once YEAR,MONTH is built.
  static std::vector<std::string> KeysWithYearMonth() { return {"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR,MONTH%%DM"}; }

  IndexingDossier dossier;
  Requester first;
  Requester second;
};

TEST_F(TaskSharingOnOneFile, IndexersAskingForOneIndexShareOneBuildAndEachGetsOneOutcome) {
  {
    LongWrite write(dossier.DataFile());
    ASSERT_TRUE(write.Holding());
    first.indexer.Get(YearMonth());
    second.indexer.Get(YearMonth());
    // The same indexer asking again for what its pending task covers adds nothing.
    first.indexer.Get(Year());
    EXPECT_TRUE(first.client.outcomes.empty());
    EXPECT_TRUE(second.client.outcomes.empty());
  }
  ASSERT_TRUE(DeliverAll());
  for (Requester* requester : {&first, &second}) {
    ASSERT_EQ(requester->client.outcomes.size(), 1u);
    EXPECT_TRUE(requester->client.outcomes[0].done);
    EXPECT_EQ(requester->client.outcomes[0].index, "YEAR,MONTH%%DM");
    EXPECT_EQ(requester->client.outcomes[0].keyNumber, 2);
  }
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), KeysWithYearMonth());
}

TEST(TaskSharing, RequestsJoinARunningAQueuedOrADoneTaskAndShareItsOutcome) {
  // NAME repeats, so a unique key on it cannot be built (status 5).
  IndexingDossier dossier({{"CLIENTS.DAT", 0}});
  InsertSampleRecords(dossier.DataFile(), 200, 0, 10);
  Requester running(dossier), joinsRunning(dossier), queued(dossier), joinsQueued(dossier);
  Requester failing(dossier), joinsDone(dossier), last(dossier);
  {
    LongWrite write(dossier.DataFile());
    ASSERT_TRUE(write.Holding());
    running.indexer.Get(YearMonth());
    VIxManagerTestHook::WaitUntilStarted();
    joinsRunning.indexer.Get(Year());
    queued.indexer.Get(Day());
    joinsQueued.indexer.Get(Day());
    // The build waits behind the write until the engine gives up: code 2, status 85, for
    // both requests, at the same delivery.
    ASSERT_TRUE(DeliverUntil([&] { return !running.client.outcomes.empty(); }, std::chrono::seconds(60)));
    for (Requester* requester : {&running, &joinsRunning}) {
      ASSERT_EQ(requester->client.outcomes.size(), 1u);
      EXPECT_FALSE(requester->client.outcomes[0].done);
      EXPECT_EQ(requester->client.outcomes[0].code, VIxError::eBtrvWrite);
      EXPECT_EQ(requester->client.outcomes[0].status, 85);
    }
  }
  // Once the write ends the queued build goes through.
  VIxManagerTestHook::WaitUntilDone();
  failing.indexer.Get(IndexOf({"NAME"}));
  last.indexer.Get(IndexOf({"MONTH"}, true, true));
  // Both are done, the failed one waiting for delivery.
  VIxManagerTestHook::WaitUntilDone();
  joinsDone.indexer.Get(IndexOf({"NAME"}));
  EXPECT_TRUE(joinsDone.client.outcomes.empty());
  ASSERT_TRUE(DeliverAll());

  for (Requester* requester : {&queued, &joinsQueued, &last}) {
    ASSERT_EQ(requester->client.outcomes.size(), 1u);
    EXPECT_TRUE(requester->client.outcomes[0].done);
  }
  EXPECT_EQ(queued.client.outcomes[0].index, "DAY%%DM");
  for (Requester* requester : {&failing, &joinsDone}) {
    ASSERT_EQ(requester->client.outcomes.size(), 1u);
    EXPECT_EQ(requester->client.outcomes[0].code, VIxError::eBtrvWrite);
    EXPECT_EQ(requester->client.outcomes[0].status, 5);
  }
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()),
            (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM", "2:DAY%%DM", "3:MONTH%%DM"}));
  EXPECT_FALSE(FileExists(dossier.LockFile()));
}

TEST_F(TaskSharingOnOneFile, CancelBeforeTheRunDropsTheTaskAndCancelDuringItLetsItEndUndelivered) {
  {
    LongWrite write(dossier.DataFile());
    ASSERT_TRUE(write.Holding());
    first.indexer.Get(YearMonth());
    VIxManagerTestHook::WaitUntilStarted();
    second.indexer.Get(Day());
    second.indexer.Cancel(Day());
    // Withdrawn from the tasks that could serve (YEAR): the running one.
    first.indexer.Cancel(Year());
    EXPECT_TRUE(VIxManager::Default().IsRunning()) << "the running task goes on";
  }
  ASSERT_TRUE(DeliverAll());
  EXPECT_TRUE(first.client.outcomes.empty());
  EXPECT_TRUE(second.client.outcomes.empty());
  EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), KeysWithYearMonth());
  EXPECT_FALSE(FileExists(dossier.LockFile()));

  // Cancelling a request that was answered inside Get changes nothing.
  first.indexer.Get(Year());
  ASSERT_EQ(first.client.outcomes.size(), 1u);
  first.indexer.Cancel(Year());
  EXPECT_FALSE(VIxManager::Default().IsRunning());
}

TEST(TaskSharing, IndexersOfSeveralFilesAreServedSideBySide) {
  IndexingDossier dossier({{"A.DAT", 300}, {"B.DAT", 300}, {"C.DAT", 300}});
  std::vector<std::unique_ptr<Requester>> requesters;
  for (std::size_t table = 0; table < 3; ++table) {
    for (int i = 0; i < 2; ++i) requesters.push_back(std::make_unique<Requester>(dossier, table));
  }
  {
    std::vector<std::unique_ptr<HoldBuilds>> holds;
    for (std::size_t table = 0; table < 3; ++table)
      holds.push_back(std::make_unique<HoldBuilds>(dossier.DataFile(table)));
    for (auto& requester : requesters) {
      requester->indexer.Get(YearMonth());
      requester->indexer.Get(Day());
    }
  }
  ASSERT_TRUE(DeliverAll());
  for (auto& requester : requesters) {
    ASSERT_EQ(requester->client.outcomes.size(), 2u);
    EXPECT_EQ(requester->client.outcomes[0].index, "YEAR,MONTH%%DM");
    EXPECT_EQ(requester->client.outcomes[1].index, "DAY%%DM");
  }
  for (std::size_t table = 0; table < 3; ++table) {
    EXPECT_EQ(KeysOf(dossier.Table(table), dossier.DataFile(table)),
              (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM", "2:YEAR,MONTH%%DM", "3:DAY%%DM"}));
    EXPECT_FALSE(FileExists(dossier.LockFile(table)));
  }
}

}  // namespace
