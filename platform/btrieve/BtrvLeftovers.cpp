/*
 * Sweeps a folder in two stages: one reading of the directory sorts names into temporary files and
 * files that a journal names, and removal starts once the directory is closed. RemoveNowAndThenIn
 * puts a time check, kept per folder under a mutex, in front of the same sweep.
 */
#include "platform/btrieve/BtrvLeftovers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvTemporaryFile.h"

namespace {

constexpr std::chrono::minutes kOpenSweepInterval{1};

// When each folder was last swept by RemoveNowAndThenIn. Lives until exit: threads may
// outlive statics.
struct SweepTimes {
  VMutex mutex;
  std::map<std::string, std::chrono::steady_clock::time_point> last GUARDED_BY(mutex);
};

SweepTimes& Sweeps() {
  static auto* sweeps = new SweepTimes;
  return *sweeps;
}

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
    // A journal's file may have appeared after the listing, so lstat looks again; the journals go
    // when the file was not listed and cannot be found now.
    if (!temporaries.count(name) && lstat(path.c_str(), &info) != 0) BtrvTemporaryFile::RemoveJournals(path);
  }
}

void BtrvLeftovers::RemoveNowAndThenIn(const std::string& folder) {
  SweepTimes& sweeps = Sweeps();
  const auto now = std::chrono::steady_clock::now();
  {
    VMutex::Hold hold(sweeps.mutex);
    auto found = sweeps.last.find(folder);
    if (found != sweeps.last.end() && now - found->second < kOpenSweepInterval) return;
    // Noted before the sweep and under the lock of the test, so of several threads arriving
    // together one sweeps and the others return. A call 59 seconds later returns; one at 60
    // sweeps.
    sweeps.last[folder] = now;
  }
  RemoveIn(folder);
}
