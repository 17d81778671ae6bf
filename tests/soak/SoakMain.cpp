// The soak: many processes on one dossier for a while, each checking what it sees, the driver
// checking the rest, and a count of everything at the end. Usage:
//
//   soak [--seconds N] [--indexers N] [--writers N] [--records N,N,...] [--wait-bound S]
//        [--kill-every S] [--fault-processes N] [--seed N] [--plant-unheld-release]
//
// The driver makes the dossier (one data file per --records entry), then runs the indexer
// processes (IndexerRole.cpp), the writers (WriterRole.cpp) and one checker (CheckerRole.cpp),
// each under a host name of its own where the machine allows it, --fault-processes of the
// indexers with I/O faults (IoFaults.h). It kills a random process now and then (SIGKILL,
// about every --kill-every seconds) and starts it again; the first indexer runs with its clock
// an hour ahead during the middle third of the run. It reads every process's lines: counters,
// violations, and the writes of the writers, whose acknowledged results it keeps. It checks:
// - continuously: what the processes check (LockWatch.h, the roles); a killed writer's last
//   write is either done or not, and its other acknowledged writes are all in the files; no
//   process goes silent (kSilence without even its heartbeat), or ends by itself;
// - at the end, once every process has stopped: every key of every file orders its records
//   (SoakChecks.h); every acknowledged write is there and nothing else; every stamp file
//   parses; no lock file, stamp file or dossier folder is held; nobody waited longer than the
//   bound.
// It exits 0 when it found no violation. With --plant-unheld-release, one indexer also deletes
// lock files it does not hold (a faulty release, which only this option of the soak makes):
// the soak must catch two holders of one lock, and exits 0 only when it did (it stops as soon as
// it has).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "coordination/VIxLock.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/utils/VIniFile.h"
#include "tests/btrieve/BtrvTestSupport.h"
#include "tests/soak/SoakBoard.h"
#include "tests/soak/SoakChecks.h"
#include "tests/soak/SoakChild.h"
#include "tests/soak/SoakDossier.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeTimeChild.h"
#include "tests/support/ScratchFolder.h"

namespace soak {
namespace {

struct Options {
  int seconds = 60;
  int indexers = 10;
  int writers = 3;
  std::vector<unsigned> records = {100000, 200000, 500000, 1000000};
  // The longest any call may wait. A writer waits behind the checker's walk of a file and a
  // drop of a large key; a call that takes a file's index lock waits for whoever holds it.
  int waitBound = 120;
  double killEvery = 3;
  int faultProcesses = 2;
  unsigned seed = std::random_device{}();
  bool plant = false;
  // Files the checker walks during the run (at most this many records).
  unsigned walkLimit = 200000;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (name == "--seconds") {
      options.seconds = std::stoi(value());
    } else if (name == "--indexers") {
      options.indexers = std::stoi(value());
    } else if (name == "--writers") {
      options.writers = std::stoi(value());
    } else if (name == "--records") {
      options.records.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) options.records.push_back(std::stoul(item));
    } else if (name == "--wait-bound") {
      options.waitBound = std::stoi(value());
    } else if (name == "--kill-every") {
      options.killEvery = std::stod(value());
    } else if (name == "--fault-processes") {
      options.faultProcesses = std::stoi(value());
    } else if (name == "--seed") {
      options.seed = static_cast<unsigned>(std::stoul(value()));
    } else if (name == "--plant-unheld-release") {
      options.plant = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return false;
    }
  }
  const int processes = options.indexers + options.writers + 1;
  return processes <= kMaxSlots && !options.records.empty() && options.records.size() <= kMaxFiles &&
         options.writers <= 26;
}

// A process that says nothing for this long, not even its heartbeat, has ended or is frozen.
constexpr auto kSilence = std::chrono::seconds(20);

// A write announced by a writer and not yet answered.
struct PendingWrite {
  int file;
  std::string code;
  long from;  // the version before, -1 for none
  long to;    // the version after, -1 for none
};

// One process of the soak, across its lives.
struct Member {
  std::string role;
  int slot = 0;
  int writer = -1;
  bool faults = false;
  bool plant = false;
  bool fakeTime = false;
  std::unique_ptr<ChildProcess> child;
  Clock::time_point restartAt;
  Clock::time_point lastHeard;
  std::map<std::string, std::uint64_t> lastTick;
  std::optional<PendingWrite> pending;
  bool ended = false;
  int lives = 0;
};

class Driver {
 public:
  explicit Driver(const Options& options) : options_(options), random_(options.seed) {}

  int Run() {
    std::printf("soak: seed %u, %d s, %d indexers, %d writers, 1 checker, wait bound %d s%s\n", options_.seed,
                options_.seconds, options_.indexers, options_.writers, options_.waitBound,
                options_.plant ? ", planted fault: lock releases without the lock" : "");
    std::fflush(stdout);
    if (!SetUp()) return 2;
    Soak();
    Stop();
    FinalChecks();
    Report();
    if (options_.plant) return board_->doubleHolders > 0 ? 0 : 1;
    return violationCount_ == 0 ? 0 : 1;
  }

 private:
  bool SetUp() {
    dossier_ = folder_.Path() + "/dossier";
    ::mkdir(dossier_.c_str(), 0777);
    const Clock::time_point start = Clock::now();
    std::string error;
    if (!MakeDossier(dossier_, options_.records, error)) {
      std::fprintf(stderr, "soak: %s\n", error.c_str());
      return false;
    }
    std::printf("soak: dossier of %zu files made in %.1f s\n", options_.records.size(),
                Seconds(Clock::now() - start));
    std::fflush(stdout);
    board_ = SoakBoard::Map(folder_.File("board"), true);
    if (board_ == nullptr) return false;
    models_.resize(options_.records.size());
    for (int i = 0; i < options_.indexers; ++i) {
      Member member;
      member.role = "soak-indexer";
      member.slot = i;
      member.faults = i >= options_.indexers - options_.faultProcesses;
      member.plant = options_.plant && i == 1;
      members_.push_back(std::move(member));
    }
    for (int i = 0; i < options_.writers; ++i) {
      Member member;
      member.role = "soak-writer";
      member.slot = options_.indexers + i;
      member.writer = i;
      members_.push_back(std::move(member));
    }
    Member checker;
    checker.role = "soak-checker";
    checker.slot = options_.indexers + options_.writers;
    members_.push_back(std::move(checker));
    for (Member& member : members_) Start(member);
    return true;
  }

  std::vector<std::string> OrdersOf(const Member& member) {
    std::vector<std::string> orders = {"board=" + folder_.File("board"),
                                       "slot=" + std::to_string(member.slot),
                                       "folder=" + dossier_,
                                       "files=" + std::to_string(options_.records.size()),
                                       "bound=" + std::to_string(options_.waitBound),
                                       "seed=" + std::to_string(random_()),
                                       "host=SOAK" + std::to_string(member.slot),
                                       "faults=" + std::string(member.faults ? "1" : "0"),
                                       "plant=" + std::string(member.plant ? "1" : "0"),
                                       "writer=" + std::to_string(member.writer)};
    for (std::size_t file = 0; file < options_.records.size(); ++file)
      if (options_.records[file] <= options_.walkLimit) orders.push_back("walk" + std::to_string(file) + "=1");
    return orders;
  }

  void Start(Member& member) {
    member.child = std::make_unique<ChildProcess>();
    const bool started = member.fakeTime ? StartWithFakeTime(*member.child, "+1h", member.role, OrdersOf(member))
                                         : member.child->Start(member.role, OrdersOf(member));
    if (!started) Violation("start", member.role + " " + std::to_string(member.slot) + " cannot start");
    member.lastHeard = Clock::now();
    member.lastTick.clear();
    member.ended = false;
    ++member.lives;
    ++counts_["processes.started"];
    if (member.fakeTime) ++counts_["processes.started_clock_ahead"];
  }

  void Soak() {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(options_.seconds);
    const auto third = std::chrono::seconds(options_.seconds) / 3;
    bool aheadStarted = false;
    bool aheadEnded = false;
    const bool canFakeTime = kFakeTimeUsable && FakeTimeInstalled();
    if (!canFakeTime) std::printf("soak: libfaketime is not usable here: no clock runs ahead\n");
    Clock::time_point nextKill = start + NextKillPause();
    Clock::time_point nextReport = start + std::chrono::seconds(60);
    // The negative control ends once its planted fault is caught.
    while (Clock::now() < end && !(options_.plant && board_->doubleHolders > 0)) {
      ReadAll();
      const Clock::time_point now = Clock::now();
      if (canFakeTime && !aheadStarted && now > start + third) {
        aheadStarted = true;
        Restart(members_[0], true);
      }
      if (canFakeTime && !aheadEnded && now > start + 2 * third) {
        aheadEnded = true;
        Restart(members_[0], false);
      }
      if (options_.killEvery > 0 && now > nextKill) {
        Member& victim = members_[random_() % members_.size()];
        if (victim.child) {
          Kill(victim);
          victim.restartAt = now + std::chrono::milliseconds(200 + random_() % 1500);
        }
        nextKill = now + NextKillPause();
      }
      for (Member& member : members_) {
        if (!member.child && now > member.restartAt) Start(member);
        if (member.child && now - member.lastHeard > kSilence) Silent(member);
      }
      if (now > nextReport) {
        nextReport = now + std::chrono::seconds(60);
        std::printf("soak: %.0f s, %llu kills, %llu violations\n", Seconds(now - start),
                    static_cast<unsigned long long>(counts_["kills"]),
                    static_cast<unsigned long long>(violationCount_));
        std::fflush(stdout);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Clock::duration NextKillPause() {
    std::exponential_distribution<double> pause(1.0 / options_.killEvery);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause(random_)));
  }

  void Restart(Member& member, bool fakeTime) {
    if (member.child) Kill(member);
    member.fakeTime = fakeTime;
    Start(member);
  }

  void ReadAll() {
    for (Member& member : members_) {
      if (!member.child) continue;
      for (std::string line = member.child->ReadLine(0); !line.empty(); line = member.child->ReadLine(0)) {
        member.lastHeard = Clock::now();
        Handle(member, line);
      }
    }
  }

  void Handle(Member& member, const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "beat") return;
    if (word == "tick") {
      for (std::string item; words >> item;) {
        const std::size_t equal = item.find('=');
        member.lastTick[item.substr(0, equal)] = std::stoull(item.substr(equal + 1));
      }
    } else if (word == "violation") {
      std::string kind;
      words >> kind;
      Violation(kind, line.substr(line.find(kind) + kind.size() + 1));
    } else if (word == "write") {
      PendingWrite write;
      words >> write.file >> write.code >> write.from >> write.to;
      member.pending = write;
    } else if (word == "ack" || word == "nak") {
      if (word == "ack" && member.pending) Apply(*member.pending);
      member.pending.reset();
    } else if (word == "end") {
      member.ended = true;
    }
  }

  void Apply(const PendingWrite& write) {
    if (write.to < 0) {
      models_[write.file].erase(write.code);
    } else {
      models_[write.file][write.code] = static_cast<unsigned>(write.to);
    }
  }

  // The life's counters join the totals; the slot's marks go (its locks went with it).
  void Reaped(Member& member) {
    for (const auto& [name, value] : member.lastTick) {
      std::uint64_t& total = totals_[name];
      total = name.starts_with("max.") ? std::max(total, value) : total + value;
    }
    member.lastTick.clear();
    member.child.reset();
    board_->ClearSlot(member.slot);
    if (member.writer >= 0) WriterReaped(member);
  }

  void Kill(Member& member) {
    ReadAll();
    member.child->Kill();
    const int status = member.child->Wait();
    ++counts_["kills"];
    if (status != 128 + SIGKILL)
      Violation("ended-by-itself", member.role + " slot " + std::to_string(member.slot) + " ended with status " +
                                       std::to_string(status) + " before it was killed");
    Reaped(member);
  }

  void Silent(Member& member) {
    member.child->Kill();
    const int status = member.child->Wait();
    Violation(status == 128 + SIGKILL ? "silent" : "ended-by-itself",
              member.role + " slot " + std::to_string(member.slot) + " went silent, status " +
                  std::to_string(status));
    Reaped(member);
    member.restartAt = Clock::now();
  }

  // A killed writer's last write is done or not, nothing between; then every acknowledged
  // write of that writer is in the files.
  void WriterReaped(Member& member) {
    if (member.pending) {
      const PendingWrite& write = *member.pending;
      const long found = VersionInFile(write.file, write.code);
      if (found == write.from || found == write.to) {
        if (found == write.to) Apply(write);
        ++counts_["writes.in_flight_at_kill"];
      } else {
        Violation("torn-write", write.code + " in F" + std::to_string(write.file) + " reads version " +
                                    std::to_string(found) + ", neither " + std::to_string(write.from) + " nor " +
                                    std::to_string(write.to));
      }
      member.pending.reset();
    }
    for (std::size_t file = 0; file < models_.size(); ++file)
      CompareWriter(static_cast<int>(file), WriterPrefix(member.writer));
  }

  // The version of the record `code` in the file, -2 for content that is no version of it,
  // -1 for no record.
  long VersionInFile(int file, const std::string& code) {
    OpenedFile data;
    std::string key = code;
    std::string record;
    if (data.Open(DataFile(dossier_, file), BTRV_OPEN_READ_ONLY) != 0) return -3;
    if (data.Get(BTRV_OP_GET_EQUAL, 0, key, record) != 0) return -1;
    const unsigned version = VersionOf(record);
    return record == RecordOf(code, version) ? static_cast<long>(version) : -2;
  }

  // The records whose code starts with `prefix` are exactly those the acknowledged writes left.
  void CompareWriter(int file, const std::string& prefix) {
    OpenedFile data;
    if (data.Open(DataFile(dossier_, file), BTRV_OPEN_READ_ONLY) != 0) {
      Violation("writes-unreadable", "F" + std::to_string(file) + " does not open");
      return;
    }
    std::map<std::string, unsigned> expected;
    const std::map<std::string, unsigned>& model = models_[file];
    for (auto it = model.lower_bound(prefix); it != model.end() && it->first.starts_with(prefix); ++it)
      expected.insert(*it);
    std::string key = prefix;
    std::string record;
    for (short status = data.Get(BTRV_OP_GET_GREATER_OR_EQUAL, 0, key, record);
         status == 0 && record.compare(0, prefix.size(), prefix) == 0;
         status = data.Get(BTRV_OP_GET_NEXT, 0, key, record)) {
      const std::string code = record.substr(0, 9);
      const auto wanted = expected.find(code);
      if (wanted == expected.end()) {
        Violation("unacknowledged-record",
                  code + " is in F" + std::to_string(file) + " without a write that made it");
      } else if (record != RecordOf(code, wanted->second)) {
        Violation("lost-write",
                  code + " in F" + std::to_string(file) + " is not at version " + std::to_string(wanted->second));
      }
      if (wanted != expected.end()) expected.erase(wanted);
      ++counts_["writes.records_compared"];
    }
    for (const auto& [code, version] : expected)
      Violation("lost-record",
                code + " (version " + std::to_string(version) + ") is missing from F" + std::to_string(file));
  }

  void Stop() {
    for (Member& member : members_)
      if (member.child) member.child->CloseInput();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options_.waitBound + 30);
    for (Member& member : members_) {
      if (!member.child) continue;
      while (!member.ended && Clock::now() < deadline) {
        const std::string line = member.child->ReadLine(100);
        if (!line.empty()) Handle(member, line);
      }
      if (!member.ended) {
        Violation("no-end", member.role + " slot " + std::to_string(member.slot) + " did not stop in time");
        member.child->Kill();
      }
      const int status = member.child->Wait();
      if (member.ended && status != 0)
        Violation("end-status", member.role + " slot " + std::to_string(member.slot) + " ended with status " +
                                    std::to_string(status));
      member.pending.reset();  // a writer that stopped has answered its last write
      Reaped(member);
    }
  }

  void FinalChecks() {
    DiskCheck check;
    for (std::size_t file = 0; file < options_.records.size(); ++file) {
      const int number = static_cast<int>(file);
      CheckKeyOrder(DataFile(dossier_, number), check);
      CheckStampFile(StampFile(dossier_, number), check);
      for (int writer = 0; writer < options_.writers; ++writer) CompareWriter(number, WriterPrefix(writer));
      CheckInitialRecords(number);
      CheckFree(number);
    }
    for (const std::string& fault : check.faults) Violation("final-disk-check", fault);
    counts_["final.keys_walked"] = check.keys;
    counts_["final.records_walked"] = check.records;
    counts_["final.stamp_lines"] = check.stampLines;
    DDicoHandler handler;
    if (!handler.Open(dossier_.c_str()) || !handler.SetExclusive(true))
      Violation("left-locked", "the dossier folder cannot be had exclusively");
    handler.Close();
    if (totals_["locks.taken"] == 0) Violation("watch-blind", "the lock watch saw no lock taken");
    if (totals_["max.wait_ms"] > static_cast<std::uint64_t>(options_.waitBound) * 1000)
      Violation("long-wait", "a call waited " + std::to_string(totals_["max.wait_ms"]) + " ms");
  }

  // The initial records are never written: each is still there as it was made.
  void CheckInitialRecords(int file) {
    OpenedFile data;
    std::string key;
    std::string record;
    unsigned found = 0;
    data.Open(DataFile(dossier_, file), BTRV_OPEN_READ_ONLY);
    for (short status = data.Get(BTRV_OP_GET_FIRST, 0, key, record); status == 0 && record[0] != 'W';
         status = data.Get(BTRV_OP_GET_NEXT, 0, key, record)) {
      if (record != RecordOf(InitialCode(found), 0)) {
        Violation("initial-record", "F" + std::to_string(file) + " record " + record.substr(0, 9) + " changed");
        return;
      }
      ++found;
    }
    if (found != options_.records[file])
      Violation("initial-record", "F" + std::to_string(file) + " holds " + std::to_string(found) + " of its " +
                                      std::to_string(options_.records[file]) + " initial records");
  }

  // Once everybody has stopped, nobody holds the file's lock or its stamp file.
  void CheckFree(int file) {
    VIxLock lock(Chaine(DataFile(dossier_, file).c_str()));
    if (lock.IsLockedByAnyone()) Violation("left-locked", "the lock of F" + std::to_string(file) + " is held");
    VIniFile stamp(StampFile(dossier_, file).c_str());
    if (!stamp.Open(false, false))
      Violation("left-locked", "the stamp file of F" + std::to_string(file) + " is held");
    stamp.Close();
  }

  void Violation(const std::string& kind, const std::string& text) {
    ++violationCount_;
    ++violations_[kind];
    if (violationCount_ <= 40) std::printf("VIOLATION %s: %s\n", kind.c_str(), text.c_str());
    std::fflush(stdout);
  }

  void Report() {
    for (const auto& [name, value] : counts_) totals_[name] += value;
    std::printf("soak: counts\n");
    for (const auto& [name, value] : totals_)
      std::printf("  %-44s %llu\n", name.c_str(), static_cast<unsigned long long>(value));
    std::printf("  %-44s %u\n", "board.double_holders", board_->doubleHolders.load());
    std::printf("soak: %llu violations\n", static_cast<unsigned long long>(violationCount_));
    for (const auto& [kind, count] : violations_)
      std::printf("  %-44s %llu\n", kind.c_str(), static_cast<unsigned long long>(count));
    if (options_.plant) std::printf("soak: planted fault %s\n", board_->doubleHolders > 0 ? "caught" : "NOT CAUGHT");
  }

  static double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

  const Options options_;
  std::mt19937 random_;
  ScratchFolder folder_{"vormak-soak"};
  std::string dossier_;
  SoakBoard* board_ = nullptr;
  std::vector<Member> members_;
  // Per file, the version of every record a writer's acknowledged writes left.
  std::vector<std::map<std::string, unsigned>> models_;
  std::map<std::string, std::uint64_t> totals_;
  std::map<std::string, std::uint64_t> counts_;
  std::map<std::string, std::uint64_t> violations_;
  std::uint64_t violationCount_ = 0;
};

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
  int exitCode = 0;
  if (RunChildRoleIfAsked(argc, argv, exitCode)) return exitCode;
  soak::Options options;
  bool parsed = false;
  try {
    parsed = soak::ParseOptions(argc, argv, options);
  } catch (const std::exception&) {  // a number that is none
  }
  if (!parsed) {
    std::fprintf(stderr, "usage: see tests/soak/SoakMain.cpp\n");
    return 2;
  }
  return soak::Driver(options).Run();
}
