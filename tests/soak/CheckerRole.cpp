// The soak's checker process ("soak-checker"): every few seconds, on one data file small
// enough to walk in a few seconds, it takes the file's lock (no build, no drop runs meanwhile)
// and a transaction (no writer runs meanwhile), and walks every key of the file against a
// sorted scan (SoakChecks.h); and it reads every stamp file. Each finding is a violation.

#include <thread>

#include "coordination/VIxLock.h"
#include "platform/btrieve/btrcall.h"
#include "tests/soak/SoakChecks.h"
#include "tests/soak/SoakChild.h"
#include "tests/soak/SoakDossier.h"
#include "tests/support/ChildProcess.h"

namespace soak {
namespace {

void CheckOnce(SoakChild& child, const std::vector<int>& walkable) {
  DiskCheck check;
  for (int file = 0; file < child.Files(); ++file) CheckStampFile(StampFile(child.Folder(), file), check);
  child.Count("checks.stamp_lines", check.stampLines);
  if (!walkable.empty()) {
    const int file = walkable[child.Below(static_cast<unsigned>(walkable.size()))];
    const std::string path = DataFile(child.Folder(), file);
    VIxLock lock(Chaine(path.c_str()));
    if (!lock.Lock()) {
      child.Count("checks.lock_busy");
    } else {
      unsigned char none[BTRV_POSITION_BLOCK_SIZE] = {};
      if (BTRCALL(BTRV_OP_BEGIN_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0) == 0) {
        CheckKeyOrder(path, check);
        BTRCALL(BTRV_OP_END_TRANSACTION, none, nullptr, nullptr, nullptr, 0, 0);
      }
      lock.Unlock();
      child.Count("checks.keys_walked", check.keys);
      child.Count("checks.records_walked", check.records);
    }
  }
  for (const std::string& fault : check.faults) child.Violation("disk-check", fault);
}

int CheckerRole(const std::vector<std::string>& args) {
  SoakChild child;
  if (!child.SetUp(args)) return 2;
  std::vector<int> walkable;
  for (int file = 0; file < child.Files(); ++file)
    if (child.Order("walk" + std::to_string(file)) == "1") walkable.push_back(file);
  while (!child.StopAsked()) {
    CheckOnce(child, walkable);
    for (int waited = 0; waited < 40 && !child.StopAsked(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      child.Tick();
    }
  }
  child.Tick(true);
  TellParent("end");
  return 0;
}
const bool kCheckerRole = RegisterChildRole("soak-checker", &CheckerRole);

}  // namespace
}  // namespace soak
