/*
 * Holds one process-wide map from data file to the stop flag of its running build: Register adds
 * the entry, Stop sets the flag, and the registration's destructor erases the entry under the same
 * mutex.
 */
#include "platform/btrieve/BtrvBuildRegistry.h"

#include <map>

#include "foundation/VMutex.h"

namespace {

struct Builds {
  VMutex mutex;
  std::map<BtrvFileIdentity, std::shared_ptr<std::atomic<bool>>> running GUARDED_BY(mutex);
};

Builds& Running() {
  static auto* builds = new Builds;  // lives until exit: threads may outlive statics
  return *builds;
}

}  // namespace

BtrvBuildRegistry::Registration::~Registration() {
  Builds& builds = Running();
  VMutex::Hold hold(builds.mutex);
  builds.running.erase(file_);
}

std::unique_ptr<BtrvBuildRegistry::Registration> BtrvBuildRegistry::Register(const BtrvFileIdentity& file) {
  Builds& builds = Running();
  VMutex::Hold hold(builds.mutex);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // emplace leaves an existing entry as it is, and returning before a Registration exists keeps
  // its destructor from erasing the first build's entry.
  if (!builds.running.emplace(file, stop).second) return nullptr;
  return std::make_unique<Registration>(file, stop);
}

bool BtrvBuildRegistry::Stop(const BtrvFileIdentity& file) {
  Builds& builds = Running();
  VMutex::Hold hold(builds.mutex);
  auto found = builds.running.find(file);
  if (found == builds.running.end()) return false;
  found->second->store(true, std::memory_order_relaxed);
  return true;
}
