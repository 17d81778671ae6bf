#include "platform/win32/AtomicFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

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
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string octal;
      status >> octal;
      return static_cast<mode_t>(std::strtoul(octal.c_str(), nullptr, 8));
    }
  }
  return 022;
}

bool WriteAll(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Flushes the folder so that a rename in it survives a crash. Some file systems refuse fsync
// on a folder (EINVAL); the rename is then as durable as they make it.
bool SyncFolder(const std::string& folder, std::string& error) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    error = Failure("cannot open the folder", folder);
    return false;
  }
  const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
  const int cause = errno;
  if (!synced) error = Failure("cannot flush the folder", folder);
  ::close(descriptor);
  errno = cause;
  return synced;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error) {
  const std::string folder = FolderOf(path);
  std::string temporaryName = folder + "/." + NameOf(path) + ".XXXXXX";
  const int descriptor = ::mkostemp(temporaryName.data(), O_CLOEXEC);
  if (descriptor < 0) {
    error = Failure("cannot create a temporary file beside", path);
    return false;
  }
  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
  bool written = ::fchmod(descriptor, mode) == 0 && WriteAll(descriptor, content) && ::fsync(descriptor) == 0;
  if (!written) error = Failure("cannot write", temporaryName);
  if (::close(descriptor) != 0 && written) {
    error = Failure("cannot write", temporaryName);
    written = false;
  }
  if (written && ::rename(temporaryName.c_str(), path.c_str()) != 0) {
    error = Failure("cannot rename the temporary file over", path);
    written = false;
  }
  if (!written) {
    const int cause = errno;
    ::unlink(temporaryName.c_str());
    errno = cause;
    return false;
  }
  return SyncFolder(folder, error);
}
