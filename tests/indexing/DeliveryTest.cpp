// Delivery inside Notify with callbacks that re-enter the library: an indexer destroyed in its
// own callback or in another's, a Notify from inside a callback, a new indexer at the address
// of one destroyed during the delivery, and a callback that throws.

#include <gtest/gtest.h>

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
  WaitForStamp(dossier, "MONTH%%DM");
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
  WaitForStamp(dossier, "YEAR%%DM", 0);
  WaitForStamp(dossier, "YEAR%%DM", 1);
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

TEST(Delivery, ANewIndexerAtTheAddressOfOneDestroyedDuringTheDeliveryIsServed) {
  IndexingDossier dossier({RepeatedNames("CLIENTS.DAT")});
  InsertSampleRecords(dossier.DataFile(), 100, 0, 10);
  RecordingClient firstClient, otherClient, newClient;
  alignas(VIxIndexer) unsigned char place[sizeof(VIxIndexer)];
  VIxIndexer* first = new (place) VIxIndexer(&firstClient, dossier.Table(), "", "");
  VIxIndexer other(&otherClient, dossier.Table(), "", "");
  first->Get(UniqueName());
  other.Get(UniqueName());
  other.Get(Month());
  WaitForStamp(dossier, "MONTH%%DM");
  // Inside its callback the first indexer gives way to a new one at the same address, which
  // asks for the same index: it joins the failed task under delivery.
  VIxIndexer* replacement = nullptr;
  firstClient.during = [&] {
    if (replacement != nullptr) return;
    first->~VIxIndexer();
    replacement = new (place) VIxIndexer(&newClient, dossier.Table(), "", "");
    replacement->Get(UniqueName());
  };

  VIxManager::Default().Notify();
  ASSERT_EQ(firstClient.outcomes.size(), 1u);
  ASSERT_EQ(newClient.outcomes.size(), 1u) << "served in the same delivery";
  EXPECT_EQ(newClient.outcomes[0].code, VIxError::eBtrvWrite);
  EXPECT_EQ(newClient.outcomes[0].status, 5);
  ASSERT_TRUE(DeliverAll());
  EXPECT_EQ(newClient.outcomes.size(), 1u);
  EXPECT_EQ(otherClient.outcomes.size(), 2u);
  ASSERT_EQ(static_cast<void*>(replacement), static_cast<void*>(place));
  replacement->~VIxIndexer();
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
  WaitForStamp(dossier, "YEAR%%DM");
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
  const char* const fields[] = {"YEAR", "MONTH", "DAY", "LABEL", "PRICE", "SPARE"};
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
