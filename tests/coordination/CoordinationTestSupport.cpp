/*
 * Supplies the coordination tests with a dictionary on disk, the names a lock holder writes, and
 * roles that run in child processes. Static initialisers register each role under a name. A test
 * starts one by that name and the two sides then exchange single lines through TellParent and
 * ReadFromParent. FolderHeldExclusively uses such a child itself, because its answer depends on
 * whether a different process can open the dictionary.
 */
#include "tests/coordination/CoordinationTestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "coordination/VIxLock.h"
#include "platform/dictionary/DDicoBuilder.h"
#include "platform/dictionary/DDicoHandler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LockHolderNames.h"

bool TakeOwnHostName(const std::string& name) {
  // The new namespace must exist before the name is set, otherwise sethostname would rename the
  // whole machine.
  if (geteuid() != 0 || unshare(CLONE_NEWUTS) != 0) return false;
  return sethostname(name.c_str(), name.size()) == 0;
}

std::string HolderNames() {
  const LockHolderNames names = LockHolderNames::OfThisProcess();
  return names.machine + "\t" + names.user;
}

std::string ExpectedLockFileText() { return LockHolderNames::OfThisProcess().LockFileText(); }

void WriteDossier(const std::string& folder, const std::vector<DossierTable>& tables, bool withOtherRubrics) {
  DDicoBuilder builder;
  int rubric = 0;
  for (const DossierTable& table : tables) {
    builder.AddTable(table.name, table.fileName, 10, table.flags);
    if (withOtherRubrics) builder.AddRubric(("NOTES" + std::to_string(++rubric)).c_str());
  }
  Chaine error;
  // A fatal assertion in a helper leaves only the helper, so the calling test runs on after a
  // failed save.
  ASSERT_TRUE(builder.Save(folder.c_str(), &error)) << static_cast<const char*>(error);
}

bool FolderHeldExclusively(const std::string& folder) {
  ChildProcess child;
  return child.Start("try-open-dictionary", {folder}) && child.Wait() != 0;
}

namespace {

int HoldLockRole(const std::vector<std::string>& args) {
  // The result is dropped on purpose: without a name of its own the child still takes the lock,
  // and the parent learns the names really in use from the "held" line.
  if (args[1] != "-") TakeOwnHostName(args[1]);
  VIxLock lock(args[0].c_str());
  TellParent(lock.Lock() ? "held\t" + HolderNames() : "refused");
  for (std::string order = ReadFromParent(); !order.empty(); order = ReadFromParent()) {
    if (order == "unlock") {
      lock.Unlock();
      TellParent("unlocked");
    }
  }
  return 0;
}
const bool kHoldLockRole = RegisterChildRole("hold-lock", &HoldLockRole);

int HoldDictionaryRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  TellParent(handler.Open(args[0].c_str()) ? "opened" : "refused");
  ReadFromParent();
  return 0;
}
const bool kHoldDictionaryRole = RegisterChildRole("hold-dictionary", &HoldDictionaryRole);

int TryOpenDictionaryRole(const std::vector<std::string>& args) {
  DDicoHandler handler;
  return handler.Open(args[0].c_str()) ? 0 : 1;
}
const bool kTryOpenDictionaryRole = RegisterChildRole("try-open-dictionary", &TryOpenDictionaryRole);

}  // namespace
