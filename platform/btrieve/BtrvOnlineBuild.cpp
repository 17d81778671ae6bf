#include "platform/btrieve/BtrvOnlineBuild.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/btrieve/BtrvBuildRegistry.h"
#include "platform/btrieve/BtrvEntryFeed.h"
#include "platform/btrieve/BtrvEntryRuns.h"
#include "platform/btrieve/BtrvLockDescriptors.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32System.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultMemory = std::size_t{64} << 20;
constexpr std::chrono::milliseconds kDefaultPublication{250};
// A chunk keeps the turn at least this long once it has it, and gives it up then as soon as a
// writer waits; it commits at the latest after kLongestTurn, so that its progress shows.
constexpr std::chrono::milliseconds kShortestTurn{5};
constexpr std::chrono::milliseconds kLongestTurn{250};
// How often the orchestrating thread looks at a stop request while the scanners work.
constexpr std::chrono::milliseconds kWatch{5};
constexpr std::size_t kMaxScanners = 4;
constexpr std::int64_t kRecordsPerScanner = 50000;
// Changes read at once while catching up: few enough that a chunk looks at its turn often.
constexpr int kChangesPerRead = 64;
// Batches of entries the merge prepares ahead of the chunks.
constexpr std::size_t kBatchesAhead = 64;
// A catching-up chunk that finds no more changes than this leaves the rest to the last one.
constexpr std::size_t kFewChangesLeft = 64;
static_assert(kFewChangesLeft <= kChangesPerRead, "a chunk that drains the log reads fewer than it asks");
// Records a scanner reads between two counts of its progress.
constexpr std::int64_t kCountEvery = 1024;
constexpr std::size_t kIdBytes = 8;

struct Settings {
  std::size_t memory = kDefaultMemory;
  std::chrono::milliseconds publication = kDefaultPublication;  // 0: no publication
};

Settings ReadSettings() {
  Settings settings;
  if (const char* memory = std::getenv("VORMAK_BTRV_BUILD_MEMORY")) {
    const unsigned long long bytes = std::strtoull(memory, nullptr, 10);
    if (bytes > 0) settings.memory = static_cast<std::size_t>(bytes);
  }
  if (const char* publication = std::getenv("VORMAK_BTRV_BUILD_PUBLISH_MS")) {
    settings.publication = std::chrono::milliseconds(std::strtoll(publication, nullptr, 10));
  }
  return settings;
}

void PutId(std::int64_t id, unsigned char* out) {
  auto value = static_cast<std::uint64_t>(id);
  for (std::size_t i = kIdBytes; i-- > 0;) {
    out[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

// One build, from its start to its end.
class Build {
 public:
  Build(const BtrvDataFile& file, BtrvConnection& writer, const BtrvBuildRegistry::Registration& registration)
      : file_(file), writer_(writer), registration_(registration), settings_(ReadSettings()) {}

  int Run(const BtrvKey& key, int keyNumber) REQUIRES(writer_.Mutex()) {
    if (int status = OpenReaders()) return status;
    writer_.SetBuildDurability(false);
    int status = writer_.StartBuild(key, keyNumber, BtrvOnlineBuild::Origin(), plan_);
    if (status != BTRV_STATUS_SUCCESS) {
      writer_.EndBuild();
      return status;
    }
    lastPublication_ = Clock::now();
    status = Scan();
    if (status == BTRV_STATUS_SUCCESS) status = Write();
    if (status == BTRV_STATUS_SUCCESS) status = CatchUp();
    if (status == BTRV_STATUS_SUCCESS) status = Finish();
    if (status != BTRV_STATUS_SUCCESS) writer_.AbandonBuild();
    writer_.EndBuild();
    return status;
  }

 private:
  int OpenReaders() {
    const std::int64_t records = writer_.RecordCountSeen();
    const std::size_t wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(records / kRecordsPerScanner, 1, static_cast<std::int64_t>(kMaxScanners)));
    const std::size_t scanners =
        std::max<std::size_t>(1, std::min<std::size_t>(wanted, std::thread::hardware_concurrency()));
    for (std::size_t i = 0; i < scanners; ++i) {
      std::shared_ptr<BtrvConnection> reader;
      if (int status = file_.OpenConnection(reader)) return status;
      readers_.push_back(std::move(reader));
    }
    return BTRV_STATUS_SUCCESS;
  }

  bool StopAsked() const { return registration_.StopAsked(); }
  std::size_t EntrySize() const { return plan_.key.Length() + kIdBytes; }

  // A new phase goes out at once; a count, once the interval has passed since the last one.
  bool PublicationDue(const BtrvBuildStanding& standing) const {
    return settings_.publication.count() > 0 &&
           (standing.phase != publishedPhase_ || Clock::now() - lastPublication_ >= settings_.publication);
  }

  // Inside a chunk: the standing goes out with the chunk's commit.
  int PublishInChunk(const BtrvBuildStanding& standing) REQUIRES(writer_.Mutex()) {
    if (!PublicationDue(standing)) return BTRV_STATUS_SUCCESS;
    lastPublication_ = Clock::now();
    publishedPhase_ = standing.phase;
    return writer_.PublishBuild(standing);
  }

  int PublishAlone(const BtrvBuildStanding& standing) REQUIRES(writer_.Mutex()) {
    if (!PublicationDue(standing)) return BTRV_STATUS_SUCCESS;
    if (int status = writer_.BeginBuildChunk()) return status;
    if (int status = PublishInChunk(standing)) {
      writer_.AbortBuildChunk();
      return status;
    }
    return writer_.CommitBuildChunk();
  }

  // True when the chunk that began at `start` should give the turn up now.
  bool TurnIsOver(Clock::time_point start) const {
    const auto held = Clock::now() - start;
    if (held >= kLongestTurn) return true;
    return held >= kShortestTurn && (!writer_.HasGate() || writer_.WritersWait());
  }

  // Phase 2: the scanners read their spans of ids, the orchestrating thread publishes.
  int Scan() REQUIRES(writer_.Mutex()) {
    const std::size_t scanners = readers_.size();
    runs_ = std::make_unique<BtrvEntryRuns>(EntrySize(), scanners, settings_.memory);
    std::atomic<std::int64_t> scanned{0};
    std::atomic<std::size_t> sorting{0};  // scanners that read their last record
    std::atomic<bool> quit{false};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t finished = 0;  // guarded by `mutex`
    std::vector<int> statuses(scanners, BTRV_STATUS_SUCCESS);
    const std::int64_t span = plan_.lastId - plan_.firstId + 1;
    const std::int64_t share = (span + static_cast<std::int64_t>(scanners) - 1) /
                               static_cast<std::int64_t>(scanners);
    std::vector<std::thread> threads;
    int status = BTRV_STATUS_SUCCESS;
    try {
      for (std::size_t i = 0; i < scanners; ++i) {
        const std::int64_t first = plan_.firstId + static_cast<std::int64_t>(i) * share;
        const std::int64_t last = std::min(plan_.lastId, first + share - 1);
        threads.emplace_back([&, i, first, last] {
          statuses[i] = ScanSpan(i, first, last, scanned, sorting, quit);
          std::lock_guard<std::mutex> lock(mutex);
          ++finished;
          ended.notify_one();
        });
      }
    } catch (...) {  // a thread that could not start: those that did stop
      status = BTRV_STATUS_IO_ERROR;
      quit = true;
      for (std::thread& thread : threads) thread.join();
      return status;
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, kWatch, [&] { return finished == scanners; })) break;
      }
      if (status == BTRV_STATUS_SUCCESS && StopAsked()) status = BTRV_STATUS_BUILD_STOPPED;
      if (status == BTRV_STATUS_SUCCESS) {
        status = sorting.load() < scanners
                     ? PublishAlone({BTRV_BUILD_SCANNING, std::min(scanned.load(), plan_.records), plan_.records})
                     : PublishAlone({BTRV_BUILD_SORTING, 0, 0});
      }
      if (status != BTRV_STATUS_SUCCESS) quit = true;
    }
    for (std::thread& thread : threads) thread.join();
    for (int scannerStatus : statuses) {
      if (status == BTRV_STATUS_SUCCESS) status = scannerStatus;
    }
    return status;
  }

  // One scanner: its span of ids, on its reader, into its share of the runs.
  int ScanSpan(std::size_t scanner, std::int64_t first, std::int64_t last, std::atomic<std::int64_t>& scanned,
               std::atomic<std::size_t>& sorting, const std::atomic<bool>& quit) {
    BtrvConnection& reader = *readers_[scanner];
    VMutex::Hold hold(reader.Mutex());
    int status = BTRV_STATUS_SUCCESS;
    try {
      std::vector<unsigned char> entry(EntrySize());
      const std::size_t length = plan_.key.Length();
      std::int64_t uncounted = 0;
      status = reader.ScanRecords(first, last,
                                  [&](std::int64_t id, const unsigned char* record, std::size_t size) -> int {
                                    if (quit.load(std::memory_order_relaxed)) return BTRV_STATUS_BUILD_STOPPED;
                                    plan_.key.OrderRecord(record, size, entry.data());
                                    PutId(id, entry.data() + length);
                                    if (++uncounted == kCountEvery) {
                                      scanned.fetch_add(uncounted, std::memory_order_relaxed);
                                      uncounted = 0;
                                    }
                                    return runs_->Add(scanner, entry.data());
                                  });
      scanned.fetch_add(uncounted, std::memory_order_relaxed);
      sorting.fetch_add(1);
      if (status == BTRV_STATUS_SUCCESS) runs_->Seal(scanner);
    } catch (...) {
      status = BTRV_STATUS_IO_ERROR;
    }
    return status;
  }

  // Phase 3: the merged runs into the entries table, in chunks; the merge runs ahead on a
  // thread of its own (BtrvEntryFeed), so that a chunk holds the turn only to write.
  int Write() REQUIRES(writer_.Mutex()) {
    const std::size_t size = EntrySize();
    const std::size_t length = plan_.key.Length();
    const bool unique = !plan_.key.AllowsDuplicates();
    const auto total = static_cast<std::int64_t>(runs_->Count());
    std::vector<unsigned char> previous(size);
    bool havePrevious = false;
    std::int64_t written = 0;
    int status = BTRV_STATUS_SUCCESS;
    {
      BtrvEntryFeed feed(*runs_, BtrvBuildTables::kEntriesPerStatement, kBatchesAhead);
      const unsigned char* entries = nullptr;
      std::size_t count = 0;
      status = feed.Next(entries, count);
      while (status == BTRV_STATUS_SUCCESS && count > 0) {
        if (StopAsked()) return BTRV_STATUS_BUILD_STOPPED;
        if ((status = writer_.BeginBuildChunk())) break;
        const Clock::time_point start = Clock::now();
        while (status == BTRV_STATUS_SUCCESS && count > 0) {
          for (std::size_t i = 0; unique && i < count && status == BTRV_STATUS_SUCCESS; ++i) {
            const unsigned char* entry = entries + i * size;
            if (havePrevious && std::memcmp(previous.data(), entry, length) == 0)
              status = CheckScannedTwice(previous.data(), entry);
            std::memcpy(previous.data(), entry, size);
            havePrevious = true;
          }
          if (status == BTRV_STATUS_SUCCESS) status = writer_.AppendBuildEntries(entries, count, size);
          written += static_cast<std::int64_t>(count);
          if (status == BTRV_STATUS_SUCCESS && StopAsked()) status = BTRV_STATUS_BUILD_STOPPED;
          if (status == BTRV_STATUS_SUCCESS) status = feed.Next(entries, count);
          if (TurnIsOver(start)) break;
        }
        if (status == BTRV_STATUS_SUCCESS) status = PublishInChunk({BTRV_BUILD_WRITING, written, total});
        if (status != BTRV_STATUS_SUCCESS) {
          writer_.AbortBuildChunk();
          return status;
        }
        status = writer_.CommitBuildChunk();
      }
    }
    runs_.reset();  // its memory and spill files go before the last phases
    return status;
  }

  // A value that the scan met in two records: 5 when both hold it still; otherwise a change
  // came between their reads, and the log decides (the value is looked at again at the end).
  int CheckScannedTwice(const unsigned char* first, const unsigned char* second) REQUIRES(writer_.Mutex()) {
    const std::size_t length = plan_.key.Length();
    bool share = false;
    if (int status = writer_.RecordsShareValue(IdOf(first), IdOf(second), share)) return status;
    if (share) return BTRV_STATUS_DUPLICATE_KEY;
    suspects_.insert(std::vector<unsigned char>(first, first + length));
    return BTRV_STATUS_SUCCESS;
  }

  std::int64_t IdOf(const unsigned char* entry) const {
    std::uint64_t id = 0;
    for (std::size_t i = plan_.key.Length(); i < EntrySize(); ++i) id = id << 8 | entry[i];
    return static_cast<std::int64_t>(id);
  }

  // Applies the logged changes after `sequence_` until none is left, or (unless `untilEmpty`)
  // the turn is over; `drained` tells whether the last read found fewer than it asked for.
  int ApplyChanges(Clock::time_point start, bool untilEmpty, std::size_t& applied, bool& drained)
      REQUIRES(writer_.Mutex()) {
    std::vector<BtrvBuildChange> changes;
    applied = 0;
    for (;;) {
      if (int status = writer_.ReadBuildChanges(sequence_, kChangesPerRead, changes)) return status;
      for (const BtrvBuildChange& change : changes) {
        if (int status = writer_.ApplyBuildChange(change)) return status;
        sequence_ = change.sequence;
        if (change.hasNew && !plan_.key.AllowsDuplicates()) added_.push_back(change.newValue);
      }
      applied += changes.size();
      drained = changes.size() < static_cast<std::size_t>(kChangesPerRead);
      if (drained || (!untilEmpty && TurnIsOver(start))) return BTRV_STATUS_SUCCESS;
    }
  }

  // The values a unique key got from the changes applied since the last look that now more
  // than one record holds: they fail the build unless later changes undo them.
  int NoteDuplicates() REQUIRES(writer_.Mutex()) {
    for (const std::vector<unsigned char>& value : added_) {
      int count = 0;
      if (int status = writer_.CountBuildEntries(value.data(), value.size(), count)) return status;
      if (count > 1) suspects_.insert(value);
    }
    added_.clear();
    return BTRV_STATUS_SUCCESS;
  }

  // Phase 4: chunks of changes until a chunk finds few left.
  int CatchUp() REQUIRES(writer_.Mutex()) {
    for (;;) {
      if (StopAsked()) return BTRV_STATUS_BUILD_STOPPED;
      if (int status = writer_.BeginBuildChunk()) return status;
      std::size_t applied = 0;
      bool drained = false;
      int status = ApplyChanges(Clock::now(), false, applied, drained);
      if (status == BTRV_STATUS_SUCCESS) status = NoteDuplicates();
      const bool last = drained && applied <= kFewChangesLeft;
      if (status == BTRV_STATUS_SUCCESS)
        status = PublishInChunk({last ? BTRV_BUILD_FINISHING : BTRV_BUILD_CATCHING_UP, 0, 0});
      if (status != BTRV_STATUS_SUCCESS) {
        writer_.AbortBuildChunk();
        return status;
      }
      if (int committed = writer_.CommitBuildChunk()) return committed;
      if (last) return BTRV_STATUS_SUCCESS;
    }
  }

  // Phase 5: the rest of the changes, the last check of a unique key, the key made valid.
  int Finish() REQUIRES(writer_.Mutex()) {
    // What the chunks wrote without a flush is flushed now, outside the turn: the last commit
    // then flushes only itself.
    writer_.CheckpointBuild();
    writer_.SetBuildDurability(true);
    if (int status = writer_.BeginBuildChunk()) return status;
    std::size_t applied = 0;
    bool drained = false;
    int status = ApplyChanges(Clock::now(), true, applied, drained);
    if (status == BTRV_STATUS_SUCCESS) status = NoteDuplicates();
    for (const std::vector<unsigned char>& value : suspects_) {
      int count = 0;
      if (status == BTRV_STATUS_SUCCESS) status = writer_.CountBuildEntries(value.data(), value.size(), count);
      if (status == BTRV_STATUS_SUCCESS && count > 1) status = BTRV_STATUS_DUPLICATE_KEY;
    }
    if (status == BTRV_STATUS_SUCCESS) status = writer_.FinishBuild();
    if (status != BTRV_STATUS_SUCCESS) {
      writer_.AbortBuildChunk();
      return status;
    }
    return writer_.CommitBuildChunk();
  }

  const BtrvDataFile& file_;
  BtrvConnection& writer_;
  const BtrvBuildRegistry::Registration& registration_;
  const Settings settings_;
  std::vector<std::shared_ptr<BtrvConnection>> readers_;
  BtrvBuildPlan plan_;
  std::unique_ptr<BtrvEntryRuns> runs_;
  Clock::time_point lastPublication_;
  int publishedPhase_ = BTRV_BUILD_SCANNING;       // the start's row says scanning
  std::int64_t sequence_ = 0;                      // the last change applied
  std::vector<std::vector<unsigned char>> added_;  // values applied since the last look
  std::set<std::vector<unsigned char>> suspects_;  // values that two records held at a look
};

// Runs `build` on `writer`, the connection it was made with, whose mutex the caller holds:
// the analysis cannot tell that the build's member names that same connection.
int RunBuild(Build& build, const BtrvKey& key, int keyNumber) NO_THREAD_SAFETY_ANALYSIS {
  return build.Run(key, keyNumber);
}

}  // namespace

BtrvBuildOrigin BtrvOnlineBuild::Origin() {
  BtrvBuildOrigin origin;
  char machine[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof machine;
  if (GetComputerNameA(machine, &size)) origin.machine = machine;
  char user[UNLEN + 1] = {};
  size = sizeof user;
  if (GetUserNameA(user, &size)) origin.user = user;
  struct timespec now {};
  SystemCalls::ClockGettime(CLOCK_REALTIME, &now);
  origin.started = now.tv_sec;
  return origin;
}

int BtrvOnlineBuild::Run(const BtrvDataFile& file, BtrvConnection& writer, const unsigned char* blocks,
                         std::size_t length, int keyNumber) {
  if (writer.InTransaction()) return BTRV_STATUS_NOT_IN_TRANSACTION;
  BtrvKey key;
  std::size_t consumed = 0;
  if (int status = BtrvKey::Parse(blocks, blocks ? length : 0, writer.RecordLength(), key, consumed)) return status;
  const auto registration = BtrvBuildRegistry::Register(file.Identity());
  if (!registration) return BTRV_STATUS_FILE_LOCKED;
  BtrvLockDescriptor lock(file.LockDescriptors());
  if (lock.Get() < 0) return BTRV_STATUS_IO_ERROR;
  if (!TryLockByte(lock.Get(), F_WRLCK, BtrvFileSystem::kBuildLockByte))
    return IsLockRefusal(errno) ? BTRV_STATUS_FILE_LOCKED : BTRV_STATUS_IO_ERROR;
  int status = BTRV_STATUS_IO_ERROR;
  try {
    Build build(file, writer, *registration);
    status = RunBuild(build, key, keyNumber);
  } catch (...) {
    writer.AbortBuildChunk();
    writer.AbandonBuild();
    writer.EndBuild();
  }
  TryLockByte(lock.Get(), F_UNLCK, BtrvFileSystem::kBuildLockByte);
  return status;
}
