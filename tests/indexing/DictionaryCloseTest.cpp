// A dictionary closed or destroyed while a build of one of its tables runs: the close stops the
// build that nobody else waits for and waits for its end (the worker never reads a table that
// is gone), the queued builds never run, and the outcomes go to nobody but the indexers of
// another handler that share the file's work, whose build runs to its end. The running build
// waits behind a long write of the application that another thread ends while the close waits.
// An indexer used after its dictionary closed stops a debug build.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/indexing/IndexingTestSupport.h"

namespace {

VIxIndex Year() { return IndexOf({"YEAR"}, true, true); }
VIxIndex Month() { return IndexOf({"MONTH"}, true, true); }

enum class Ending { kClose, kCloseHoldingTheDictionaryLock, kDestroy };

struct CloseCase {
  const char* name;
  Ending ending;
  // The application destroys its indexer before it closes the dictionary; otherwise the
  // indexer stays until after the close, and is then only destroyed.
  bool indexerFirst;
};

TEST(DictionaryClose, ClosingOrDestroyingTheHandlerStopsTheBuildOfItsTableAndDeliversNothing) {
  const CloseCase cases[] = {
      {"destroyed, indexer first", Ending::kDestroy, true},
      {"closed, indexer kept", Ending::kClose, false},
      // The worker may then need the lock this thread holds to end its build.
      {"closed holding the dictionary lock, indexer first", Ending::kCloseHoldingTheDictionaryLock, true},
  };
  for (const CloseCase& test : cases) {
    SCOPED_TRACE(test.name);
    IndexingDossier dossier({{"CLIENTS.DAT", 200}});
    auto handler = std::make_unique<DDicoHandler>();
    ASSERT_TRUE(handler->Open(dossier.Folder().c_str()));
    RecordingClient client;
    auto indexer = std::make_unique<VIxIndexer>(&client, TableAt(*handler, 0), "", "");
    {
      LongWrite write(dossier.DataFile());
      ASSERT_TRUE(write.Holding());
      indexer->Get(Year());
      indexer->Get(Month());
      // YEAR's build is under way, waiting behind the write; MONTH is queued.
      VIxManagerTestHook::WaitUntilStarted();
      if (test.indexerFirst) indexer.reset();
      std::thread ender([&write] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write.End();
      });
      if (test.ending == Ending::kDestroy) {
        handler.reset();
      } else if (test.ending == Ending::kClose) {
        handler->Close();
      } else {
        handler->Lock(1);
        handler->Close();
        handler->UnLock(1);
      }
      ender.join();
    }
    EXPECT_FALSE(VIxManager::Default().IsRunning()) << "the file's background work ended with its dictionary";
    EXPECT_FALSE(FileExists(dossier.LockFile()));
    EXPECT_EQ(KeysOf(dossier.Table(), dossier.DataFile()), (std::vector<std::string>{"0:CODE", "1:NAME*,-CODE%%DM"}))
        << "the running build stopped, the queued one never ran";
    indexer.reset();
    ASSERT_TRUE(DeliverAll(std::chrono::seconds(20)));
    EXPECT_TRUE(client.outcomes.empty());
  }
}

TEST(DictionaryClose, RequestsThroughAnotherHandlerOnTheSameFileAreStillAnswered) {
  IndexingDossier dossier({{"CLIENTS.DAT", 200}});
  auto closing = std::make_unique<DDicoHandler>();
  ASSERT_TRUE(closing->Open(dossier.Folder().c_str()));
  RecordingClient closingClient, otherClient;
  VIxIndexer closingIndexer(&closingClient, TableAt(*closing, 0), "", "");
  // The other indexer reads the same data file through the dossier's own handler.
  VIxIndexer other(&otherClient, dossier.Table(), "", "");
  {
    LongWrite write(dossier.DataFile());
    ASSERT_TRUE(write.Holding());
    closingIndexer.Get(Year());
    VIxManagerTestHook::WaitUntilStarted();
    other.Get(Year());
    other.Get(Month());
    closingIndexer.Get(Month());
    std::thread ender([&write] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      write.End();
    });
    closing.reset();
    ender.join();
  }
  ASSERT_TRUE(DeliverAll(std::chrono::seconds(20)));
  EXPECT_TRUE(closingClient.outcomes.empty());
  // The running build, made on the closed dictionary's table, is answered; the queued one can
  // no longer be built there.
  ASSERT_EQ(otherClient.outcomes.size(), 2u);
  EXPECT_TRUE(otherClient.outcomes[0].done);
  EXPECT_EQ(otherClient.outcomes[0].index, "YEAR%%DM");
  EXPECT_FALSE(otherClient.outcomes[1].done);
  EXPECT_EQ(otherClient.outcomes[1].code, VIxError::eBtrvWrite);
  EXPECT_EQ(otherClient.outcomes[1].status, 0);
  EXPECT_FALSE(FileExists(dossier.LockFile()));

  // Asked again, the index is built through the handler left open.
  other.Get(Month());
  ASSERT_TRUE(DeliverAll(std::chrono::seconds(20)));
  ASSERT_EQ(otherClient.outcomes.size(), 3u);
  EXPECT_TRUE(otherClient.outcomes[2].done);
}

// The library can tell a closed handler that still exists: debug builds stop there.
TEST(DictionaryClose, AnIndexerUsedAfterItsDictionaryClosedStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the contract is asserted in debug builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  IndexingDossier dossier({{"CLIENTS.DAT", 10}});
  DDicoHandler handler;
  ASSERT_TRUE(handler.Open(dossier.Folder().c_str()));
  RecordingClient client;
  VIxIndexer indexer(&client, TableAt(handler, 0), "", "");
  handler.Close();
  EXPECT_DEATH(indexer.Get(Year()), "an indexer used after its dictionary closed");
  EXPECT_DEATH(indexer.Drop(Year()), "an indexer used after its dictionary closed");
  EXPECT_DEATH(indexer.DropAll(), "an indexer used after its dictionary closed");
#endif
}

}  // namespace
