// Delivery inside Notify with callbacks that re-enter the library: an indexer destroyed in its
// own callback or in another's, a Notify from inside a callback, a callback that adds one file
// thread and removes another, a new indexer at the address of one destroyed during the
// delivery, requests made again inside a delivery (each answered once, none rejoining a failed
// build), and a callback that throws.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "tests/indexing/IndexingTestSupport.h"

namespace {

VIxIndex Year() { return IndexOf({"YEAR"}, true, true); }
VIxIndex Month() { return IndexOf({"MONTH"}, true, true); }
// A unique key on NAME, which cannot be built over the repeated names of RepeatedNames().
VIxIndex UniqueName() { return IndexOf({"NAME"}); }

IndexingTable RepeatedNames(const char* fileName) { return {fileName, 0}; }

TEST(Delivery, AnIndexerDestroyedInItsOwnCallbackIsServedNoFurther) {
  IndexingDossier dossier({{"CLIENTS.DAT", 200}});
  RecordingClient doomedClient;
  RecordingClient otherClient;
  auto* doomed = new VIxIndexer(&doomedClient, dossier.Table(), "", "");
  VIxIndexer other(&otherClient, dossier.Table(), "", "");
  {
    HoldBuilds hold(dossier.DataFile());
    doomed->Get(Year());
    doomed->Get(Month());
    other.Get(Year());
  }
  VIxManagerTestHook::WaitUntilDone();
  doomedClient.during = [&] {
    delete doomed;
    doomed = nullptr;
  };

  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(doomedClient.outcomes.size(), 1u);
  EXPECT_EQ(doomedClient.outcomes[0].index, "YEAR%%DM");
  ASSERT_EQ(otherClient.outcomes.size(), 1u);
  EXPECT_TRUE(otherClient.outcomes[0].done);
  EXPECT_EQ(doomed, nullptr);
}

TEST(Delivery, AnIndexerDestroyedInAnotherOnesCallbackGetsNothing) {
  IndexingDossier dossier({{"CLIENTS.DAT", 200}});
  RecordingClient clients[2];
  std::unique_ptr<VIxIndexer> indexers[2];
  for (int i = 0; i < 2; ++i) {
    indexers[i] = std::make_unique<VIxIndexer>(&clients[i], dossier.Table(), "", "");
    // Whichever is served first destroys the other.
    clients[i].during = [&indexers, i] { indexers[1 - i].reset(); };
  }
  {
    HoldBuilds hold(dossier.DataFile());
    indexers[0]->Get(Year());
    indexers[1]->Get(Year());
  }
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(clients[0].outcomes.size() + clients[1].outcomes.size(), 1u);
  EXPECT_TRUE(indexers[0] == nullptr || indexers[1] == nullptr);
}

TEST(Delivery, NotifyFromInsideACallbackDeliversNothing) {
  IndexingDossier dossier({{"A.DAT", 100}, {"B.DAT", 100}});
  RecordingClient client;
  VIxIndexer first(&client, dossier.Table(0), "", "");
  VIxIndexer second(&client, dossier.Table(1), "", "");
  first.Get(Year());
  second.Get(Year());
  VIxManagerTestHook::WaitUntilDone();
  std::size_t seenInside = 0;
  int depth = 0;
  client.during = [&] {
    ++depth;
    EXPECT_EQ(depth, 1) << "no callback runs inside another";
    const std::size_t before = client.outcomes.size();
    VIxManager::Default().Notify();
    seenInside = client.outcomes.size() - before;
    --depth;
  };
  VIxManager::Default().Notify();
  EXPECT_EQ(client.outcomes.size(), 2u) << "the outer Notify delivers both files";
  EXPECT_EQ(seenInside, 0u);
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(client.outcomes.size(), 2u);
}

// How a callback takes an indexer out of the background work of its file.
enum class Withdrawal { kDestroy, kCancel };

// Four files with a finished build each, and a fifth without work. The first callback asks for
// an index on the fifth file, which adds a file thread, and withdraws an indexer not served
// yet, which removes that indexer's file thread from the map during the walk. The callback
// waits until the new build is finished, so a walk that reached the new file thread would
// deliver it at once.
TEST(Delivery, ACallbackThatAddsAndRemovesFileThreadsLeavesTheWalkConsistent) {
  for (const Withdrawal withdrawal : {Withdrawal::kDestroy, Withdrawal::kCancel}) {
    SCOPED_TRACE(withdrawal == Withdrawal::kDestroy ? "destroyed" : "cancelled");
    constexpr std::size_t kFresh = 2;
    IndexingDossier dossier({{"F0.DAT", 100}, {"F1.DAT", 100}, {"F2.DAT", 100}, {"F3.DAT", 100}, {"F4.DAT", 100}});
    const std::size_t built[] = {0, 1, 3, 4};
    RecordingClient clients[5];
    std::unique_ptr<VIxIndexer> indexers[5];
    for (std::size_t file = 0; file < 5; ++file) {
      indexers[file] = std::make_unique<VIxIndexer>(&clients[file], dossier.Table(file), "", "");
    }
    for (std::size_t file : built) indexers[file]->Get(Year());
    VIxManagerTestHook::WaitUntilDone();

    std::size_t withdrawn = kFresh;
    int callbacks = 0;
    for (std::size_t file : built) {
      clients[file].during = [&, file] {
        if (callbacks++ != 0) return;
        indexers[kFresh]->Get(Year());
        for (std::size_t other : built) {
          if (other != file && clients[other].outcomes.empty() && withdrawn == kFresh) withdrawn = other;
        }
        if (withdrawal == Withdrawal::kDestroy) indexers[withdrawn].reset();
        if (withdrawal == Withdrawal::kCancel) indexers[withdrawn]->Cancel(Year());
        VIxManagerTestHook::WaitUntilDone();
      };
    }

    VIxManager::Default().Notify();
    ASSERT_EQ(callbacks, 3) << "every build finished before was delivered but the withdrawn one's";
    ASSERT_NE(withdrawn, kFresh);
    for (std::size_t file : built) {
      EXPECT_EQ(clients[file].outcomes.size(), file == withdrawn ? 0u : 1u) << "file " << file;
      EXPECT_FALSE(FileExists(dossier.LockFile(file))) << "file " << file << "'s file thread is gone";
    }
    EXPECT_TRUE(clients[kFresh].outcomes.empty()) << "the new file thread waits for the next Notify";
    EXPECT_TRUE(FileExists(dossier.LockFile(kFresh))) << "the new file thread is kept";

    ASSERT_TRUE(DeliverAll());
    ASSERT_EQ(clients[kFresh].outcomes.size(), 1u);
    EXPECT_TRUE(clients[kFresh].outcomes[0].done);
    EXPECT_EQ(clients[withdrawn].outcomes.size(), 0u);
    for (std::size_t file = 0; file < 5; ++file) EXPECT_FALSE(FileExists(dossier.LockFile(file))) << "file " << file;
  }
}

TEST(Delivery, ANewIndexerAtTheAddressOfOneDestroyedDuringTheDeliveryIsServed) {
  IndexingDossier dossier({{"CLIENTS.DAT", 100}});
  RecordingClient firstClient, otherClient, newClient;
  alignas(VIxIndexer) unsigned char place[sizeof(VIxIndexer)];
  VIxIndexer* first = new (place) VIxIndexer(&firstClient, dossier.Table(), "", "");
  VIxIndexer other(&otherClient, dossier.Table(), "", "");
  {
    HoldBuilds hold(dossier.DataFile());
    first->Get(Year());
    other.Get(Year());
    other.Get(Month());
  }
  VIxManagerTestHook::WaitUntilDone();
  // Inside its callback the first indexer gives way to a new one at the same address, whose
  // request joins the finished task under delivery. (It is handed to the manager directly: a
  // Get would find the new key in the file and answer at once.)
  VIxIndexer* replacement = nullptr;
  firstClient.during = [&] {
    if (replacement != nullptr) return;
    first->~VIxIndexer();
    replacement = new (place) VIxIndexer(&newClient, dossier.Table(), "", "");
    VIxManager::Default().Start(replacement, Year());
  };

  VIxManager::Default().Notify();
  ASSERT_EQ(firstClient.outcomes.size(), 1u);
  ASSERT_EQ(newClient.outcomes.size(), 1u) << "served in the same delivery";
  EXPECT_EQ(newClient.outcomes[0].index, "YEAR%%DM");
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(newClient.outcomes.size(), 1u);
  EXPECT_EQ(otherClient.outcomes.size(), 2u);
  ASSERT_EQ(static_cast<void*>(replacement), static_cast<void*>(place));
  replacement->~VIxIndexer();
}

TEST(Delivery, AnIndexerServedInADeliveryThatAsksAgainIsAnsweredAgain) {
  // After a failed build the request makes a build of its own (through Get); a finished build
  // takes it and answers it at the next delivery (handed to the manager directly: a Get would
  // find the key in the file and answer at once).
  for (const bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "failed build" : "finished build");
    IndexingDossier dossier({RepeatedNames("CLIENTS.DAT")});
    InsertSampleRecords(dossier.DataFile(), 100, 0, 10);
    const VIxIndex request = failed ? UniqueName() : Year();
    RecordingClient clients[2];
    std::unique_ptr<VIxIndexer> indexers[2];
    for (int i = 0; i < 2; ++i) indexers[i] = std::make_unique<VIxIndexer>(&clients[i], dossier.Table(), "", "");
    {
      HoldBuilds hold(dossier.DataFile());
      for (auto& indexer : indexers) indexer->Get(request);
    }
    // The callback of the indexer served second asks again for the one served first.
    bool askedAgain = false;
    for (int i = 0; i < 2; ++i) {
      clients[i].during = [&, i] {
        if (askedAgain || clients[1 - i].outcomes.size() != 1) return;
        askedAgain = true;
        if (failed) {
          indexers[1 - i]->Get(request);
        } else {
          VIxManager::Default().Start(indexers[1 - i].get(), request);
        }
      };
    }
    ASSERT_TRUE(DeliverAll());
    ASSERT_TRUE(askedAgain);
    const std::size_t counts[] = {clients[0].outcomes.size(), clients[1].outcomes.size()};
    EXPECT_EQ(counts[0] + counts[1], 3u) << "one outcome per request";
    EXPECT_EQ(std::max(counts[0], counts[1]), 2u);
    for (const RecordingClient& client : clients) {
      for (const Outcome& outcome : client.outcomes) {
        EXPECT_EQ(outcome.done, !failed);
        EXPECT_EQ(outcome.status, failed ? 5 : 0);
      }
    }
  }
}

TEST(Delivery, AClientThatRetriesInsideOnErrorIsAnsweredOncePerRequestAtLaterDeliveries) {
  IndexingDossier dossier({RepeatedNames("CLIENTS.DAT")});
  InsertSampleRecords(dossier.DataFile(), 100, 0, 10);
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  constexpr std::size_t kRetries = 3;
  std::size_t retries = 0;
  client.during = [&] {
    if (retries == kRetries) return;
    ++retries;
    indexer.Cancel(UniqueName());
    indexer.Get(UniqueName());
  };
  indexer.Get(UniqueName());
  ASSERT_TRUE(DeliverUntil([&] { return !client.outcomes.empty(); }));
  EXPECT_EQ(client.outcomes.size(), 1u) << "the retry does not rejoin the failed build under delivery";
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), kRetries + 1);
  for (const Outcome& outcome : client.outcomes) {
    EXPECT_EQ(outcome.code, VIxError::eBtrvWrite);
    EXPECT_EQ(outcome.status, 5) << "each retry is a build of its own";
  }
}

TEST(Delivery, ACallbackThatThrowsLeavesTheNextNotifyWorking) {
  IndexingDossier dossier({{"CLIENTS.DAT", 100}});
  RecordingClient clients[2];
  VIxIndexer first(&clients[0], dossier.Table(), "", "");
  VIxIndexer second(&clients[1], dossier.Table(), "", "");
  {
    HoldBuilds hold(dossier.DataFile());
    first.Get(Year());
    second.Get(Year());
  }
  VIxManagerTestHook::WaitUntilDone();
  int thrown = 0;
  for (RecordingClient& client : clients) {
    client.during = [&] {
      if (thrown++ == 0) throw std::runtime_error("the application's own failure");
    };
  }

  EXPECT_THROW(VIxManager::Default().Notify(), std::runtime_error);
  EXPECT_EQ(clients[0].outcomes.size() + clients[1].outcomes.size(), 1u);
  // The next deliveries serve the indexer left, once, and the file's work ends.
  ASSERT_TRUE(DeliverAll(std::chrono::seconds(20)));
  EXPECT_EQ(clients[0].outcomes.size(), 1u);
  EXPECT_EQ(clients[1].outcomes.size(), 1u);
  EXPECT_FALSE(FileExists(dossier.LockFile()));
}

}  // namespace

TEST(Delivery, ARequestMadeInsideOnDoneOnTheSameFileIsBuiltToo) {
  // An application reacts to a finished build by asking for the next index of the same file.
  // That request must not find the finished build still holding the stamp file (code 8).
  IndexingDossier dossier({{"CLIENTS.DAT", 100}});
  const char* const fields[] = {"YEAR", "MONTH", "DAY", "LABEL", "PRICE", "AMOUNTS"};
  RecordingClient client;
  VIxIndexer indexer(&client, dossier.Table(), "", "");
  std::size_t next = 1;
  client.during = [&] {
    if (client.outcomes.back().done && next < std::size(fields))
      indexer.Get(IndexOf({fields[next++], "CODE"}, true, true));
  };
  indexer.Get(IndexOf({fields[0], "CODE"}, true, true));
  ASSERT_TRUE(DeliverAll());
  ASSERT_EQ(client.outcomes.size(), std::size(fields));
  for (const Outcome& outcome : client.outcomes) {
    EXPECT_TRUE(outcome.done) << "code " << outcome.code << ", status " << outcome.status;
  }
}
