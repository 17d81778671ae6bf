#include "platform/btrieve/BtrvLeftovers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "platform/btrieve/BtrvTemporaryFile.h"

namespace {

constexpr std::chrono::minutes kOpenSweepInterval{1};

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

void BtrvLeftovers::RemoveIn(const std::string& folder) {
  DIR* directory = opendir(folder.c_str());
  if (!directory) return;
  std::set<std::string> temporaries;
  std::set<std::string> journaled;  // temporary files named by a journal
  while (const dirent* entry = readdir(directory)) {
    std::string temporary;
    const std::string name = entry->d_name;
    if (!BtrvTemporaryFile::IsTemporaryName(name, temporary)) continue;
    (temporary == name ? temporaries : journaled).insert(temporary);
  }
  closedir(directory);
  for (const std::string& name : temporaries) BtrvTemporaryFile::RemoveIfAbandoned(Join(folder, name));
  for (const std::string& name : journaled) {
    struct stat info;
    const std::string path = Join(folder, name);
    if (!temporaries.count(name) && lstat(path.c_str(), &info) != 0) BtrvTemporaryFile::RemoveJournals(path);
  }
}

void BtrvLeftovers::RemoveNowAndThenIn(const std::string& folder) {
  static std::mutex mutex;
  static std::map<std::string, std::chrono::steady_clock::time_point>* swept =
      new std::map<std::string, std::chrono::steady_clock::time_point>();  // guarded by mutex
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = swept->find(folder);
    if (found != swept->end() && now - found->second < kOpenSweepInterval) return;
    (*swept)[folder] = now;
  }
  RemoveIn(folder);
}
