// The handler's guards between threads of one process, the close listeners that let another
// thread's use of the objects end before they die, and the dictionary lock lent meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dictionary/DDicoCloseListener.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DVariable.h"
#include "tests/dictionary/DictionaryTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Opens a fresh sample dictionary for each test. The handler is declared after the folder so that
// it is destroyed first, while the folder still exists.
class DictionaryThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    sample = WriteSampleDossier(folder.Path());
    ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  }

  ScratchFolder folder;
  SampleDossier sample{};
  DDicoHandler handler;
};

// The expected pointers are gathered on one thread before the others start. The threads count
// mismatches in one atomic number, which is checked once they have all ended.
TEST_F(DictionaryThreads, FindItemAnswersSeveralThreadsAtOnceWhileAnotherHoldsTheDictionaryLock) {
  const std::vector<unsigned long> identifiers{sample.clients, sample.code,   sample.amounts,    sample.keyName,
                                               sample.notes,   sample.orders, sample.orderClient};
  std::vector<const DDicoBase*> expected;
  for (unsigned long id : identifiers) expected.push_back(handler.FindItem(id));
  handler.Lock(1);  // FindItem does not wait for the dictionary lock
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
          const DDicoBase* found = handler.FindItem(identifiers[i]);
          if (found != expected[i] || found->GetIdentifier() != identifiers[i]) ++wrong;
        }
        if (handler.FindItem(123456) != nullptr) ++wrong;
      }
    });
  }
  // The joins must come before UnLock: a FindItem that waited for the lock would hang here,
  // whereas releasing first would let it pass unnoticed.
  for (auto& thread : threads) thread.join();
  handler.UnLock(1);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DictionaryThreads, LockNestsOnOneThreadAndExcludesOthersUntilTheLastUnLock) {
  ASSERT_TRUE(LockLevel(handler, 1));
  ASSERT_TRUE(LockLevel(handler, 1));  // nested on the same thread
  std::atomic<bool> otherHasIt{false};
  std::thread other([&] {
    handler.Lock(1);
    otherHasIt = true;
    handler.UnLock(1);
  });
  // The pause gives the other thread time to take the lock if it could. On a slow machine the
  // check may miss an early release, but it cannot fail wrongly.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(otherHasIt.load());
  UnLockLevel(handler, 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(otherHasIt.load()) << "one UnLock of two released the lock";
  UnLockLevel(handler, 1);
  other.join();
  EXPECT_TRUE(otherHasIt.load());
  // Levels other than 1 are refused, by Lock and UnLock alike.
  EXPECT_FALSE(LockLevel(handler, 2));
  EXPECT_FALSE(UnLockLevel(handler, 0));
}

TEST_F(DictionaryThreads, SetExclusiveFromAWorkerNeverWaitsForTheDictionaryLock) {
  {
    DictionaryLock locked(handler);
    // The async policy forces a real second thread; a deferred call would run on this one, which
    // already holds the lock.
    auto worker = std::async(std::launch::async, [&] {
      const bool taken = handler.SetExclusive(true);
      const bool given = handler.SetExclusive(false);
      return taken && given;
    });
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready) << "SetExclusive waited for Lock(1)";
    EXPECT_TRUE(worker.get());
  }
  // The worker gave back the one level it took, so none is left to give.
  EXPECT_FALSE(handler.SetExclusive(false)) << "a level given back that was never taken";
}

// Records each close it hears, with what the handler offered at that moment.
class RecordingListener : public DDicoCloseListener {
 public:
  struct Heard {
    // Kept for comparing addresses only: a handler that closes in its destructor is gone by the
    // time the test reads this.
    const DDicoHandler* handler;
    bool open;
    bool objectFound;
  };

  explicit RecordingListener(unsigned long identifier) : identifier_(identifier) {}
  // The questions are asked during the call and the answers stored as plain values, since the
  // objects may not outlive the close.
  void OnDicoClosing(DDicoHandler& handler) override {
    heard.push_back({&handler, handler.IsOpen(), handler.FindItem(identifier_) != nullptr});
  }

  std::vector<Heard> heard;

 private:
  unsigned long identifier_;
};

// Listeners are registered for the class, not for one handler, so this one hears both: one entry
// from the explicit Close and one from the destructor of the second handler, hence a count of 2.
TEST_F(DictionaryThreads, CloseListenersHearEveryCloseOfAnOpenHandlerWhileItsObjectsLive) {
  RecordingListener listener(sample.clients);
  DDicoHandler::AddCloseListener(&listener);
  auto other = std::make_unique<DDicoHandler>();
  ASSERT_TRUE(other->Open(folder.Path().c_str()));
  handler.Close();
  handler.Close();  // closed already: nothing to hear
  other.reset();    // the destructor closes
  // The registry was given the address of a local object, so it has to be taken out before the
  // test ends.
  DDicoHandler::RemoveCloseListener(&listener);
  ASSERT_TRUE(handler.Open(folder.Path().c_str()));
  handler.Close();  // no longer listened to

  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].handler, &handler);
  for (const RecordingListener::Heard& heard : listener.heard) {
    EXPECT_TRUE(heard.open);
    EXPECT_TRUE(heard.objectFound);
  }
}

// Follows two levels through a loan: UnLockAll gives back both and returns 2, another thread takes
// and releases the lock, and ReLock(2) takes both again. After that one UnLock must still leave
// the other thread waiting, and the second lets it in.
TEST_F(DictionaryThreads, UnLockAllLendsEveryLevelToAnotherThreadAndReLockTakesThemAgain) {
  EXPECT_EQ(handler.UnLockAll(), 0u) << "a thread that holds nothing gives back nothing";
  ASSERT_TRUE(LockLevel(handler, 1));
  ASSERT_TRUE(LockLevel(handler, 1));
  const unsigned int levels = handler.UnLockAll();
  EXPECT_EQ(levels, 2u);
  auto lent = std::async(std::launch::async, [&] {
    DictionaryLock locked(handler);
    return true;
  });
  ASSERT_EQ(lent.wait_for(10s), std::future_status::ready) << "the lock was not lent";
  // The count has to be the one UnLockAll returned, or the later UnLock calls no longer balance.
  handler.ReLock(levels);
  auto excluded = std::async(std::launch::async, [&] {
    DictionaryLock locked(handler);
    return true;
  });
  EXPECT_EQ(excluded.wait_for(50ms), std::future_status::timeout) << "the levels were not taken again";
  UnLockLevel(handler, 1);
  EXPECT_EQ(excluded.wait_for(50ms), std::future_status::timeout) << "one level of two was taken again";
  UnLockLevel(handler, 1);
  EXPECT_EQ(excluded.wait_for(10s), std::future_status::ready);
}

}  // namespace
