// The soak's indexer process ("soak-indexer"): an application that opens the dossier for short
// sessions, holds two indexers per data file, and makes random requests, cancellations,
// withdrawals, drops, drop-alls and indexer destructions between Notify calls. It checks:
// - once every outcome is delivered, each request not withdrawn (a Cancel may or may not have
//   withdrawn it) has an outcome that answers it; no indexer hears more often than it asked,
//   nor at all once it withdrew everything (Slot);
// - an index delivered serves a request made, and a request the table must refuse is refused
//   at once with code 2;
// - a key delivered is in the file, under its key number, as long as no drop of the file
//   started since (checked holding the file's lock, so that no drop runs meanwhile);
// - after the dictionary closes while work runs, no outcome reaches anybody;
// - no call waits longer than the bound (SoakChild::Timed).
// With the order plant=1 it also releases locks it does not hold (the soak's negative control,
// UnheldRelease).

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "coordination/VIxLock.h"
#include "indexing/VIxINotify.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxManager.h"
#include "model/VIxIndexSet.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/win32/SystemCalls.h"
#include "sources/VIxBtrvFile.h"
#include "tests/indexing/IndexingTestSupport.h"
#include "tests/soak/SoakBoard.h"
#include "tests/soak/SoakChild.h"
#include "tests/soak/SoakDossier.h"
#include "tests/support/ChaineText.h"
#include "tests/support/ChildProcess.h"

namespace soak {
namespace {

constexpr int kIndexersPerFile = 2;
// Tries to take a delivered key's file to check it before giving the check up.
constexpr int kCheckAttempts = 20;

struct Delivered {
  int file;
  VIxIndex index;
  std::uint64_t epoch;
  int attempts = 0;
};

class IndexerProcess;

// The negative control: a thread that, whenever a lock file shows, releases that lock without
// holding it (deletes the file), then takes the lock again as the next request would. The
// process that held the lock is then one of two holders, which the lock watch reports.
class UnheldRelease {
 public:
  UnheldRelease(const std::string& folder, int files) : folder_(folder), files_(files) {}

  void Start() {
    std::thread([this] {
      for (int file = 0;; file = (file + 1) % files_) {
        Release(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
  }
  std::uint64_t Releases() const { return releases_; }

 private:
  void Release(int file) {
    const std::string lockFile = LockFile(folder_, file);
    struct stat status;
    if (::stat(lockFile.c_str(), &status) != 0) return;
    SystemCalls::Unlink(lockFile.c_str());
    ++releases_;
    VIxLock lock(Chaine(DataFile(folder_, file).c_str()));
    if (lock.Lock()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.Unlock();
    }
  }

  const std::string folder_;
  const int files_;
  std::atomic<std::uint64_t> releases_{0};
};

// One indexer and what it is owed. A request answered inside Get is done with; one handed to
// the background is owed an outcome that comes after it and answers it (an error, or an index
// that serves it). A request made again while the first one's outcome is pending adds nothing
// (one outcome answers both), so what is checked is: each request kept has such an outcome
// once all work is delivered, every index delivered serves a request kept, and the indexer
// never hears more often than it asked.
struct Slot final : public VIxINotify {
  struct Asked {
    VIxIndex index;
    std::size_t heardBefore;  // outcomes heard before the request was made
    bool mayBeWithdrawn;      // a Cancel may have withdrawn it
  };
  struct Heard {
    bool error;
    VIxIndex index;
  };

  IndexerProcess* process = nullptr;
  int file = 0;
  std::unique_ptr<VIxIndexer> indexer;
  std::vector<Asked> asked;    // requests handed to the background and not withdrawn
  std::vector<Heard> heard;    // background outcomes since the last withdrawal of everything
  std::uint64_t requests = 0;  // since the indexer was made
  std::uint64_t outcomes = 0;
  int atOnce = 0;     // outcomes inside the running Get
  int lastCode = -1;  // the last OnError's code and status
  int lastStatus = 0;

  void OnError(const VIxError& error) override;
  void OnDone(const VIxIndex& index) override;
  void Withdraw() {
    asked.clear();
    heard.clear();
  }
};

class IndexerProcess {
 public:
  explicit IndexerProcess(SoakChild& child) : child_(child) {}

  void Run() {
    if (child_.Order("plant") == "1") {
      // Never destroyed: its thread runs until the process ends.
      UnheldRelease* planted = new UnheldRelease(child_.Folder(), child_.Files());
      planted->Start();
      planted_ = planted;
    }
    while (!child_.StopAsked()) {
      DDicoHandler handler;
      if (!child_.Timed("DDicoHandler::Open", [&] { return handler.Open(child_.Folder().c_str()); })) {
        child_.Count("dictionary.refused");
        Pause(100, 600);
        continue;
      }
      child_.Count("dictionary.sessions");
      Session(handler);
      // Mostly closed: above 50000 records a build needs the folder alone, which it gets only
      // while no other process has the dictionary open.
      Pause(1500, 8000);
    }
    child_.Tick(true);
  }

  void Outcome(Slot& slot, const VIxIndex* done, const VIxError* error) {
    if (inCall_ == nullptr && !delivering_) {
      child_.Violation("outcome-outside-call", "an outcome arrived outside Get and Notify");
    }
    if (closed_) child_.Violation("outcome-after-close", "an outcome reached an indexer of a closed dictionary");
    if (++slot.outcomes > slot.requests)
      child_.Violation("outcome-extra", "an indexer heard more often than it asked");
    if (error != nullptr) {
      slot.lastCode = error->Code();
      slot.lastStatus = error->BtrvErr();
    }
    if (inCall_ == &slot) {
      ++slot.atOnce;
      if (done != nullptr && !done->IsStrongerThan(*inCallRequest_))
        child_.Violation("outcome-serves-nothing", "Get answered at once with an index that does not serve it");
      Record(slot, done, error, true);
      return;
    }
    if (slot.asked.empty()) {
      child_.Violation("outcome-unowed", "an outcome reached an indexer that was owed none");
    } else if (done != nullptr &&
               std::none_of(slot.asked.begin(), slot.asked.end(),
                            [&](const Slot::Asked& request) { return done->IsStrongerThan(request.index); })) {
      std::string asked;
      for (const Slot::Asked& request : slot.asked) asked += " " + Text(request.index.Encode());
      child_.Violation("outcome-serves-nothing",
                       Text(done->Encode()) + " serves none of the requests made:" + asked);
    }
    slot.heard.push_back(Slot::Heard{error != nullptr, done != nullptr ? *done : VIxIndex()});
    Record(slot, done, error, false);
  }

 private:
  void Record(Slot& slot, const VIxIndex* done, const VIxError* error, bool atOnce) {
    if (error != nullptr) {
      child_.Count(std::string(atOnce ? "outcome.at_once" : "outcome.later") + ".error" +
                   std::to_string(error->Code()) + ".status" + std::to_string(error->BtrvErr()));
      return;
    }
    child_.Count(atOnce ? "outcome.at_once.done" : "outcome.later.done");
    std::uint64_t epoch = 0;
    if (done->KeyNumber() < 0) {
      child_.Violation("no-key-number", Text(done->Encode()) + " was delivered without a key number");
    } else if (child_.Board().Quiet(slot.file, epoch)) {
      delivered_.push_back(Delivered{slot.file, *done, epoch});
    } else {
      child_.Count("keys.unchecked_drop_under_way");
    }
  }

  void Pause(unsigned from, unsigned to) {
    const unsigned milliseconds = from + child_.Below(to - from);
    for (unsigned waited = 0; waited < milliseconds && !child_.StopAsked(); waited += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Tick();
    }
  }

  void Tick() {
    if (planted_ != nullptr) child_.Set("planted.releases_without_lock", planted_->Releases());
    child_.Tick();
  }

  void Renew(Slot& slot) {
    slot.Withdraw();
    slot.requests = 0;
    slot.outcomes = 0;
    slot.indexer = std::make_unique<VIxIndexer>(&slot, tables_[slot.file], "", "");
  }

  void Session(DDicoHandler& handler) {
    closed_ = false;
    tables_.clear();
    for (int file = 0; file < child_.Files(); ++file) tables_.push_back(TableAt(handler, file));
    std::vector<std::unique_ptr<Slot>> slots;
    for (int file = 0; file < child_.Files(); ++file) {
      for (int n = 0; n < kIndexersPerFile; ++n) {
        slots.push_back(std::make_unique<Slot>());
        slots.back()->process = this;
        slots.back()->file = file;
        Renew(*slots.back());
      }
    }
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(300 + child_.Below(1200));
    while (Clock::now() < end && !child_.StopAsked()) {
      Step(*slots[child_.Below(static_cast<unsigned>(slots.size()))]);
      CheckDelivered();
      Tick();
      if (child_.Below(3) == 0) std::this_thread::sleep_for(std::chrono::microseconds(child_.Below(3000)));
    }
    EndSession(handler, slots);
  }

  void Step(Slot& slot) {
    VIxManager& manager = VIxManager::Default();
    const std::vector<VIxIndex>& good = GoodRequests();
    const VIxIndex& request = good[child_.Below(static_cast<unsigned>(good.size()))];
    const unsigned choice = child_.Below(100);
    if (slot.indexer == nullptr) {
      if (choice < 30) Renew(slot);
      return;
    }
    if (choice < 45) {
      Get(slot, request, false);
    } else if (choice < 48) {
      const std::vector<VIxIndex>& bad = BadRequests();
      Get(slot, bad[child_.Below(static_cast<unsigned>(bad.size()))], true);
    } else if (choice < 75) {
      Deliver(manager);
    } else if (choice < 82) {
      for (Slot::Asked& asked : slot.asked) asked.mayBeWithdrawn = true;
      child_.Timed("VIxIndexer::Cancel", [&] { slot.indexer->Cancel(request); });
      child_.Count("requests.cancelled");
    } else if (choice < 85) {
      slot.Withdraw();
      child_.Timed("VIxIndexer::Ignore", [&] { slot.indexer->Ignore(); });
      child_.Count("requests.ignored");
    } else if (choice < 91) {
      slot.Withdraw();
      child_.Timed("~VIxIndexer", [&] { slot.indexer.reset(); });
      child_.Count("indexers.destroyed");
    } else if (choice < 98) {
      Drop(
          slot, [&] { return slot.indexer->Drop(request); }, "drop");
    } else {
      Drop(
          slot, [&] { return slot.indexer->DropAll(); }, "drop_all");
    }
  }

  void Get(Slot& slot, const VIxIndex& request, bool bad) {
    ++slot.requests;
    child_.Count(bad ? "requests.bad" : "requests.made");
    slot.atOnce = 0;
    const std::size_t heardBefore = slot.heard.size();
    inCall_ = &slot;
    inCallRequest_ = &request;
    child_.Timed("VIxIndexer::Get", [&] { slot.indexer->Get(request); });
    inCall_ = nullptr;
    if (slot.atOnce > 1) child_.Violation("outcome-extra", "Get answered at once more than once");
    if (slot.atOnce == 0) slot.asked.push_back(Slot::Asked{request, heardBefore, false});
    if (bad && (slot.atOnce != 1 || slot.lastCode != 2 || slot.lastStatus != -2)) {
      child_.Violation("bad-request-accepted", Text(request.Encode()) + " was not refused at once with code 2");
    }
  }

  // Once every outcome is delivered, each request kept has one that came after it.
  void CheckAnswered(const Slot& slot) {
    for (const Slot::Asked& request : slot.asked) {
      if (request.mayBeWithdrawn) continue;
      bool answered = false;
      for (std::size_t n = request.heardBefore; n < slot.heard.size() && !answered; ++n)
        answered = slot.heard[n].error || slot.heard[n].index.IsStrongerThan(request.index);
      if (!answered)
        child_.Violation("unanswered",
                         "on F" + std::to_string(slot.file) + ", no outcome for " + Text(request.index.Encode()));
      child_.Count(answered ? "requests.answered_once_all_delivered" : "requests.unanswered");
    }
  }

  void Deliver(VIxManager& manager) {
    delivering_ = true;
    child_.Timed("VIxManager::Notify", [&] { manager.Notify(); });
    delivering_ = false;
  }

  template <class DropCall>
  void Drop(Slot& slot, DropCall&& drop, const char* what) {
    child_.Board().DropStarts(child_.Slot(), slot.file);
    const VIxError result = child_.Timed(what, drop);
    child_.Board().DropEnds(child_.Slot(), slot.file);
    child_.Count(std::string(what) + ".code" + std::to_string(result.Code()));
  }

  // A delivered key, checked while this process holds the file's lock (no drop, no build can
  // run meanwhile) and no drop of the file has started since the delivery.
  void CheckDelivered() {
    if (delivered_.empty()) return;
    Delivered& key = delivered_.front();
    VIxLock lock(Chaine(DataFile(child_.Folder(), key.file).c_str()));
    if (!lock.Lock()) {
      if (++key.attempts >= kCheckAttempts) {
        child_.Count("keys.unchecked_lock_busy");
        delivered_.erase(delivered_.begin());
      }
      return;
    }
    std::uint64_t epoch = 0;
    if (!child_.Board().Quiet(key.file, epoch) || epoch != key.epoch) {
      child_.Count("keys.unchecked_dropped_since");
    } else {
      VIxIndexSet set;
      VIxBtrvFile file(tables_[key.file], "", "");
      if (!file.Read(set)) {
        child_.Count("keys.unchecked_read_failed");
      } else {
        bool present = false;
        for (unsigned i = 0; i < set.Count() && !present; ++i)
          present = set.FromPos(i).KeyNumber() == key.index.KeyNumber() && set.FromPos(i).IsSameAs(key.index);
        if (!present) {
          child_.Violation("delivered-key-missing", "key " + std::to_string(key.index.KeyNumber()) + " " +
                                                        Text(key.index.Encode()) + " is not in F" +
                                                        std::to_string(key.file));
        }
        child_.Count("keys.checked");
      }
    }
    lock.Unlock();
    delivered_.erase(delivered_.begin());
  }

  // Ends the session one of three ways: every outcome delivered first; the indexers destroyed
  // with work under way; or the dictionary closed with work under way (its builds are waited
  // for and nobody hears of them).
  void EndSession(DDicoHandler& handler, std::vector<std::unique_ptr<Slot>>& slots) {
    VIxManager& manager = VIxManager::Default();
    const unsigned way = child_.Below(10);
    if (way < 5) {
      const Clock::time_point start = Clock::now();
      while (manager.IsRunning() && Clock::now() - start < std::chrono::seconds(std::stoi(child_.Order("bound")))) {
        Deliver(manager);
        CheckDelivered();
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (manager.IsRunning()) child_.Violation("work-unfinished", "work is left after the wait bound");
      for (const auto& slot : slots)
        if (slot->indexer && !manager.IsRunning()) CheckAnswered(*slot);
    }
    while (!delivered_.empty()) CheckDelivered();
    if (way < 8) {
      for (auto& slot : slots) {
        slot->Withdraw();
        child_.Timed("~VIxIndexer", [&] { slot->indexer.reset(); });
      }
      child_.Timed("DDicoHandler::Close", [&] { handler.Close(); });
    } else {
      closed_ = true;
      child_.Timed("DDicoHandler::Close (work under way)", [&] { handler.Close(); });
      child_.Count("dictionary.closed_under_work");
      Deliver(manager);
      for (auto& slot : slots) {
        slot->Withdraw();
        child_.Timed("~VIxIndexer", [&] { slot->indexer.reset(); });
      }
      Deliver(manager);
      closed_ = false;
    }
  }

  SoakChild& child_;
  std::vector<DRubricTable*> tables_;
  std::vector<Delivered> delivered_;
  Slot* inCall_ = nullptr;  // the slot whose Get runs, and its request
  const VIxIndex* inCallRequest_ = nullptr;
  bool delivering_ = false;
  bool closed_ = false;
  const UnheldRelease* planted_ = nullptr;  // lives until the process ends
};

void Slot::OnError(const VIxError& error) { process->Outcome(*this, nullptr, &error); }
void Slot::OnDone(const VIxIndex& index) { process->Outcome(*this, &index, nullptr); }

int IndexerRole(const std::vector<std::string>& args) {
  SoakChild child;
  if (!child.SetUp(args)) return 2;
  IndexerProcess(child).Run();
  TellParent("end");
  return 0;
}
const bool kIndexerRole = RegisterChildRole("soak-indexer", &IndexerRole);

}  // namespace
}  // namespace soak
