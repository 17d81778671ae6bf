/*
 * Gives a soak process its settings and its line-based reporting to the driver. SetUp must succeed
 * first, since it fills the orders, the slot and the board that the rest relies on. After that the
 * main thread counts, times its calls and calls Tick and StopAsked regularly, while a separate
 * thread only sends heartbeats.
 */
#include "tests/soak/SoakChild.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "tests/coordination/CoordinationTestSupport.h"
#include "tests/soak/IoFaults.h"
#include "tests/soak/LockWatch.h"
#include "tests/soak/SoakBoard.h"
#include "tests/soak/SoakDossier.h"
#include "tests/support/ChildProcess.h"

namespace soak {

bool SoakChild::SetUp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const std::size_t equal = arg.find('=');
    // An argument without '=' is skipped, and a repeated name keeps its last value.
    if (equal != std::string::npos) orders_[arg.substr(0, equal)] = arg.substr(equal + 1);
  }
  slot_ = std::stoi(Order("slot"));
  folder_ = Order("folder");
  files_ = std::stoi(Order("files"));
  bound_ = std::chrono::seconds(std::stoi(Order("bound")));
  random_.seed(static_cast<unsigned>(std::stoul(Order("seed"))));
  board_ = SoakBoard::Map(Order("board"), false);
  if (board_ == nullptr) return false;
  Count(TakeOwnHostName(Order("host")) ? "processes.own_host_name" : "processes.shared_host_name");
  std::vector<std::string> lockFiles;
  for (int file = 0; file < files_; ++file) lockFiles.push_back(LockFile(folder_, file));
  WatchLockFiles(board_, slot_, lockFiles);
  if (Order("faults") == "1") InjectIoFaults(400, 40);
  // The thread captures nothing and so shares no member with the main thread. It goes on beating
  // while that one waits in a long call.
  std::thread([] {
    for (;;) {
      TellParent("beat");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }).detach();
  lastTick_ = Clock::now();
  return true;
}

const std::string& SoakChild::Order(const std::string& name) const {
  static const std::string kNone;
  const auto found = orders_.find(name);
  return found == orders_.end() ? kNone : found->second;
}

bool SoakChild::StopAsked() {
  if (stopped_) return true;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  // A closed pipe makes poll return at once with a hang-up; the answer is kept in stopped_.
  if (poll(&input, 1, 0) > 0) stopped_ = true;  // the only thing the driver ever does is close it
  return stopped_;
}

void SoakChild::Tick(bool now) {
  if (!now && Clock::now() - lastTick_ < std::chrono::milliseconds(500)) return;
  lastTick_ = Clock::now();
  // These are running totals, so they are assigned, not added. The driver keeps the last value of
  // each name and sums them when the process is gone.
  counters_["locks.taken"] = LocksTaken();
  counters_["locks.suspected_holders"] = HolderSuspicions();
  counters_["faults.disk_full"] = FullDisks();
  counters_["faults.flush_error"] = FlushErrors();
  std::string line = "tick";
  for (const auto& [name, value] : counters_) line += " " + name + "=" + std::to_string(value);
  TellParent(line);
}

// `kind` must be a single word, because the driver reads it up to the next space.
void SoakChild::Violation(const std::string& kind, const std::string& text) {
  TellParent("violation " + kind + " slot " + std::to_string(slot_) + ": " + text);
}

// Called from a destructor in Timed, so a call that throws is measured too. Whole milliseconds
// count: with a bound of 120 s, 120000 ms passes and 120001 ms is a violation.
void SoakChild::Waited(const char* what, Clock::duration took) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took);
  std::uint64_t& longest = counters_["max.wait_ms"];
  longest = std::max<std::uint64_t>(longest, milliseconds.count());
  if (milliseconds > bound_)
    Violation("long-wait", std::string(what) + " took " + std::to_string(milliseconds.count()) + " ms");
}

}  // namespace soak
