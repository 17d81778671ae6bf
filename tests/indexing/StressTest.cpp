// Many files and many indexers at once: overlapping requests in random order, with random
// cancellations, withdrawals and destructions, and deliveries between them. Whatever the
// order, every callback runs on the application's thread, none reaches an indexer that is
// gone or withdrew, every request kept is answered, no indexer hears twice per request, no
// lock file stays, and every index delivered is a key of its file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "tests/indexing/IndexingTestSupport.h"

namespace {

constexpr std::size_t kFiles = 20;
constexpr std::size_t kIndexersPerFile = 5;
constexpr int kOperations = 2000;

// Overlapping requests: (YEAR) is covered by (YEAR, MONTH), (DAY) by (DAY, YEAR), and so on.
std::vector<VIxIndex> RequestPool() {
  return {IndexOf({"YEAR"}, true, true),       IndexOf({"YEAR", "MONTH"}, true, true),
          IndexOf({"DAY"}, true, true),        IndexOf({"DAY", "YEAR"}, true, true),
          IndexOf({"AMOUNTS[3]"}, true, true), IndexOf({"PHONES[1]", "NAME"}, true, true),
          IndexOf({"CODE"}, true, true),       IndexOf({"NAME*"}, true, true)};
}

// One indexer's life as the test sees it. The client outlives the indexer, so it can tell a
// callback that comes too late.
struct Slot {
  RecordingClient client;
  std::unique_ptr<VIxIndexer> indexer;
  // Requests still owed an outcome, each with the number of callbacks received before it.
  std::vector<std::pair<VIxIndex, std::size_t>> owed;
  // Requests that a Cancel may or may not have withdrawn: they may still be answered.
  std::size_t mayBeAnswered = 0;
  // Callbacks received when nothing was owed (after Ignore, or once the indexer went).
  int unexpected = 0;
  int requests = 0;
};

class Stress : public ::testing::Test {
 protected:
  Stress() : dossier_(Tables()) {}

  static std::vector<IndexingTable> Tables() {
    std::vector<IndexingTable> tables;
    for (std::size_t i = 0; i < kFiles; ++i) tables.push_back({"F" + std::to_string(i) + ".DAT", 300});
    return tables;
  }

  void Renew(std::size_t file, Slot& slot) {
    slot.indexer = std::make_unique<VIxIndexer>(&slot.client, dossier_.Table(file), "", "");
    slot.client.during = [&slot] {
      if (slot.indexer == nullptr || (slot.owed.empty() && slot.mayBeAnswered == 0)) ++slot.unexpected;
    };
  }

  IndexingDossier dossier_;
};

// The seed of a run: VORMAK_STRESS_SEED when set, to replay the steps of a failed run (the
// threads' timing still varies), else a fresh one.
unsigned StressSeed() {
  const char* given = std::getenv("VORMAK_STRESS_SEED");
  return given != nullptr && *given != '\0' ? unsigned(std::strtoul(given, nullptr, 10)) : std::random_device{}();
}

TEST_F(Stress, RandomRequestsCancellationsAndDestructionsOnManyFiles) {
  const unsigned seed = StressSeed();
  std::printf("[ seed ] %u (VORMAK_STRESS_SEED replays it)\n", seed);
  std::mt19937 random(seed);
  const std::vector<VIxIndex> pool = RequestPool();
  std::vector<Slot> slots(kFiles * kIndexersPerFile);
  for (std::size_t i = 0; i < slots.size(); ++i) Renew(i / kIndexersPerFile, slots[i]);

  for (int step = 0; step < kOperations; ++step) {
    const std::size_t which = random() % slots.size();
    Slot& slot = slots[which];
    const VIxIndex& request = pool[random() % pool.size()];
    switch (random() % 10) {
      case 0:  // Withdraws from the tasks that could serve `request`; the others still answer.
        if (slot.indexer) slot.indexer->Cancel(request);
        slot.mayBeAnswered += slot.owed.size();
        slot.owed.clear();
        break;
      case 1:
        if (slot.indexer) slot.indexer->Ignore();
        slot.owed.clear();
        slot.mayBeAnswered = 0;
        break;
      case 2:  // Destroys the indexer, or makes a new one in its place.
        slot.owed.clear();
        slot.mayBeAnswered = 0;
        if (slot.indexer) {
          slot.indexer.reset();
        } else {
          Renew(which / kIndexersPerFile, slot);
        }
        break;
      case 3:
      case 4: VIxManager::Default().Notify(); break;
      default:
        if (!slot.indexer) break;
        slot.owed.emplace_back(request, slot.client.outcomes.size());
        ++slot.requests;
        slot.indexer->Get(request);
        break;
    }
    if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
  }
  ASSERT_TRUE(DeliverAll());

  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& slot = slots[i];
    EXPECT_EQ(slot.unexpected, 0) << "slot " << i;
    EXPECT_LE(slot.client.outcomes.size(), std::size_t(slot.requests)) << "slot " << i;
    for (const Outcome& outcome : slot.client.outcomes) EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    // Each request still owed was answered after it was made: with an error, or with an
    // index that serves it.
    for (const auto& [request, before] : slot.owed) {
      bool answered = false;
      for (std::size_t n = before; n < slot.client.outcomes.size() && !answered; ++n) {
        const Outcome& outcome = slot.client.outcomes[n];
        VIxIndex delivered;
        delivered.Decode(outcome.index.c_str());
        answered = !outcome.done || delivered.IsStrongerThan(request);
      }
      EXPECT_TRUE(answered) << "slot " << i << ": " << Text(request.Encode());
    }
  }
  for (std::size_t file = 0; file < kFiles; ++file) {
    EXPECT_FALSE(FileExists(dossier_.LockFile(file)));
    const std::vector<std::string> keys = KeysOf(dossier_.Table(file), dossier_.DataFile(file));
    for (std::size_t i = file * kIndexersPerFile; i < (file + 1) * kIndexersPerFile; ++i) {
      for (const Outcome& outcome : slots[i].client.outcomes) {
        if (!outcome.done) continue;
        const std::string key = std::to_string(outcome.keyNumber) + ":" + outcome.index;
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key << " in file " << file;
      }
    }
  }
}

}  // namespace
