#include "platform/dictionary/OpenerRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/VTimeZone.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DDicoOpeners.h"
#include "platform/dictionary/DossierPath.h"
#include "platform/win32/FullTransfer.h"
#include "platform/win32/LockByte.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Process.h"
#include "platform/win32/Win32System.h"

namespace {

// A record holds four short lines; anything larger is not one.
constexpr std::size_t kMaximumRecordSize = 4096;

std::string MachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name) : std::string();
}

std::string UserName() {
  char name[UNLEN + 1] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

std::string RecordText(const std::string& machine, unsigned long processId) {
  VTimeStamp now;
  now.Set(VTimeStamp::eNow);
  const Chaine since = now.FormatIso8601(VTimeZone(VTimeZone::kUtcId));
  return "MACHINE=" + machine + "\r\nUSER=" + UserName() + "\r\nPID=" + std::to_string(processId) +
         "\r\nSINCE=" + static_cast<const char*>(since) + "\r\n";
}

// The record's lines: "NAME=value", CR LF or LF, names as written.
DDicoOpener ParseRecord(std::string_view text) {
  DDicoOpener opener;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    const std::string value(line.substr(equals + 1));
    if (name == "MACHINE") opener.machine = Chaine(value.c_str());
    if (name == "USER") opener.user = Chaine(value.c_str());
    if (name == "PID") opener.processId = std::strtoul(value.c_str(), nullptr, 10);
    if (name == "SINCE") opener.since.ParseIso8601(value.c_str(), VTimeZone(VTimeZone::kUtcId));
  }
  return opener;
}

bool ReadRecord(int descriptor, DDicoOpener& opener) {
  char buffer[kMaximumRecordSize];
  std::size_t got = 0;
  if (SystemCalls::Lseek(descriptor, 0, SEEK_SET) != 0 || !ReadFully(descriptor, buffer, sizeof buffer, got)) {
    return false;
  }
  opener = ParseRecord(std::string_view(buffer, got));
  return true;
}

// A record nobody holds: its process died. Removed while locked, and only when the path
// still names the inode locked, so a newer record of the same name stays.
void RemoveStale(const std::string& path) {
  struct stat status {};
  const int descriptor = OpenRegularFile(path.c_str(), O_RDWR, 0, status);
  if (descriptor < 0) return;
  if (LockByteOfPath(descriptor, path.c_str(), F_WRLCK, status) == PathLock::kHeld) {
    SystemCalls::Unlink(path.c_str());
  }
  SystemCalls::Close(descriptor);
}

void Report(Chaine* error, const std::string& message) {
  if (error != nullptr) *error = Chaine(message.c_str());
}

struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

// Calls visit(opener) for each live record of `folder` (an operating-system path ending with
// '/') and removes the records of dead processes. False, with errno, when the folder cannot be
// listed.
template <class Visit>
bool VisitRecords(const std::string& folder, Visit&& visit) {
  std::unique_ptr<DIR, FolderCloser> listing(opendir(folder.c_str()));
  if (listing == nullptr) return false;
  const std::string_view prefix = DDicoOpeners::kRecordPrefix;
  while (const dirent* entry = readdir(listing.get())) {
    if (std::string_view(entry->d_name).substr(0, prefix.size()) != prefix) continue;
    const std::string record = folder + entry->d_name;
    struct stat status {};
    const int descriptor = OpenRegularFile(record.c_str(), O_RDONLY, 0, status);
    if (descriptor < 0) continue;
    DDicoOpener opener;
    const bool alive = OthersHoldByte(descriptor, kLockByte);
    if (alive && ReadRecord(descriptor, opener)) visit(opener);
    SystemCalls::Close(descriptor);
    if (!alive) RemoveStale(record);
  }
  return true;
}

}  // namespace

bool OpenerRecord::Write(const std::string& folder) noexcept {
  try {
    Remove();
    // Records of processes that died are swept here too, so they do not pile up in a folder
    // nobody lists.
    VisitRecords(folder, [](const DDicoOpener&) {});
    const std::string machine = MachineName();
    const unsigned long processId = GetCurrentProcessId();
    const std::string path = folder + DDicoOpeners::kRecordPrefix + machine + "-" + std::to_string(processId);
    for (int attempt = 0; attempt < kLockByteAttempts; ++attempt) {
      struct stat status {};
      const int descriptor = OpenRegularFile(path.c_str(), O_RDWR | O_CREAT, 0666, status);
      if (descriptor < 0) return false;
      const PathLock lock = LockByteOfPath(descriptor, path.c_str(), F_WRLCK, status);
      if (lock != PathLock::kHeld) {
        SystemCalls::Close(descriptor);
        // Refused: a sweep of another process is looking at a dead record of the same name.
        if (lock == PathLock::kReplaced || lock == PathLock::kRefused) continue;
        return false;
      }
      const std::string text = RecordText(machine, processId);
      std::size_t written = 0;
      if (SystemCalls::Ftruncate(descriptor, 0) != 0 || !WriteFully(descriptor, text.data(), text.size(), written)) {
        SystemCalls::Unlink(path.c_str());
        SystemCalls::Close(descriptor);
        return false;
      }
      descriptor_ = descriptor;
      path_ = path;
      return true;
    }
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void OpenerRecord::Remove() noexcept {
  if (descriptor_ < 0) return;
  SystemCalls::Unlink(path_.c_str());
  SystemCalls::Close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

bool DDicoOpeners::List(const char* path, std::vector<DDicoOpener>& openers, Chaine* error) {
  try {
    openers.clear();
    DossierPath where;
    std::string message;
    if (!where.Resolve(path, DDicoHandler::kFileName, message)) {
      Report(error, message);
      return false;
    }
    if (!VisitRecords(where.Folder(), [&](const DDicoOpener& opener) { openers.push_back(opener); })) {
      Report(error, where.FolderText() + ": " + std::strerror(errno));
      return false;
    }
    std::sort(openers.begin(), openers.end(), [](const DDicoOpener& a, const DDicoOpener& b) {
      const int machines = std::strcmp(a.machine, b.machine);
      if (a.since != b.since) return a.since < b.since;
      return machines != 0 ? machines < 0 : a.processId < b.processId;
    });
    return true;
  } catch (const std::bad_alloc&) {
    Report(error, "not enough memory to list the openers");
    return false;
  }
}
