#include "platform/win32/AtomicFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/ClaimedFiles.h"
#include "platform/win32/FullTransfer.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

namespace {

constexpr char kTemporaryMark[] = ".partial-";
constexpr std::size_t kSuffixLength = 6;
constexpr char kSuffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

std::string Failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask() {
  std::string status;
  if (!ReadRegularFile("/proc/self/status", 1 << 16, status)) return 022;
  const std::size_t line = status.find("\nUmask:");
  if (line == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.c_str() + line + 7, nullptr, 8));
}

// The permission bits the new file takes: the old file's, or 0666 less the umask when there is
// none. False with errno when the path names what is not a regular file: a symbolic link
// (ELOOP: the rename would replace the link, and the mode would be that of what it names), a
// folder (EISDIR) or any other kind (ENXIO).
bool ModeOfTarget(const std::string& path, mode_t& mode) {
  struct stat existing {};
  if (SystemCalls::Lstat(path.c_str(), &existing) != 0) {
    if (errno != ENOENT) return false;
    mode = 0666 & ~CurrentUmask();
    return true;
  }
  if (S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
    return true;
  }
  errno = S_ISLNK(existing.st_mode) ? ELOOP : S_ISDIR(existing.st_mode) ? EISDIR : ENXIO;
  return false;
}

// Six characters that no other writer of the folder, on this machine or another, is likely
// to pick at the same moment; a taken name is met by picking again.
std::string UniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  SystemCalls::ClockGettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed = (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                        counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
  mixed ^= mixed >> 31;
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) {
    c = kSuffixCharacters[mixed % (sizeof kSuffixCharacters - 1)];
    mixed /= sizeof kSuffixCharacters - 1;
  }
  return suffix;
}

// True for the name of a temporary file of WriteFileAtomically.
bool IsAtomicWriteTemporary(const char* name) noexcept {
  const std::size_t length = std::strlen(name);
  const std::size_t markLength = sizeof kTemporaryMark - 1;
  if (name[0] != '.' || length < 1 + markLength + kSuffixLength) return false;
  const char* suffix = name + length - kSuffixLength;
  if (std::strncmp(suffix - markLength, kTemporaryMark, markLength) != 0) return false;
  for (std::size_t i = 0; i < kSuffixLength; ++i)
    if (std::strchr(kSuffixCharacters, suffix[i]) == nullptr) return false;
  return true;
}

// A new temporary file beside `name` in folder, claimed by the returned descriptor.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& temporary) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = folder + "/." + name + kTemporaryMark + UniqueSuffix();
    const int descriptor = CreateClaimedFile(temporary.c_str(), 0600);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// Flushes the folder so that a rename in it survives a crash. Some file systems refuse fsync
// on a folder (EINVAL); the rename is then as durable as they make it.
bool SyncFolder(const std::string& folder, std::string& error) {
  const int descriptor = SystemCalls::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    error = Failure("cannot open the folder", folder);
    return false;
  }
  const bool synced = SystemCalls::Fsync(descriptor) == 0 || errno == EINVAL;
  const int cause = errno;
  if (!synced) error = Failure("cannot flush the folder", folder);
  SystemCalls::Close(descriptor);
  errno = cause;
  return synced;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error,
                         WriteDurability durability) {
  const bool durable = durability == WriteDurability::kDurable;
  mode_t mode = 0;
  if (!ModeOfTarget(path, mode)) {
    error = Failure("cannot replace what is not a regular file:", path);
    return false;
  }
  const std::string folder = FolderOf(path);
  RemoveUnclaimedFiles(folder, IsAtomicWriteTemporary);
  std::string temporary;
  const int descriptor = CreateTemporary(folder, NameOf(path), temporary);
  if (descriptor < 0) {
    error = Failure("cannot create a temporary file beside", path);
    return false;
  }
  std::size_t written = 0;
  bool replaced = SystemCalls::Fchmod(descriptor, mode) == 0 &&
                  WriteFully(descriptor, content.data(), content.size(), written) &&
                  (!durable || SystemCalls::Fsync(descriptor) == 0);
  if (!replaced) error = Failure("cannot write", temporary);
  if (replaced && SystemCalls::Rename(temporary.c_str(), path.c_str()) != 0) {
    error = Failure("cannot rename the temporary file over", path);
    replaced = false;
  }
  const int cause = errno;
  // Removed while still claimed, so no other writer's removal races with this one.
  if (!replaced) SystemCalls::Unlink(temporary.c_str());
  // The claim ends only now, on the temporary file or on the file it became: a removal never
  // takes a temporary file between its write and its rename. The content is the system's
  // already (and on disk for a durable write), so the close cannot lose it.
  SystemCalls::Close(descriptor);
  errno = cause;
  return replaced && (!durable || SyncFolder(folder, error));
}
