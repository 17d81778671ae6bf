/*
 * Provides scratch storage on disk through a single descriptor: create, append, rewind, then read
 * in order. Writing and reading share the descriptor's file position, so Rewind has to come
 * between them, and an Append right after it would overwrite from the start.
 */
#include "platform/btrieve/BtrvSpillFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/btrieve/btrcall.h"
#include "platform/win32/FullTransfer.h"
#include "platform/win32/SystemCalls.h"

namespace {

constexpr int kNameAttempts = 16;

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  struct stat info;
  // A relative TMPDIR is passed over, as is one that names no existing folder.
  if (folder && *folder == '/' && SystemCalls::Stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) return folder;
  return "/tmp";
}

int StatusOfError(int error) {
  return error == ENOSPC || error == EDQUOT ? BTRV_STATUS_DISK_FULL : BTRV_STATUS_IO_ERROR;
}

// A file with a name that nobody else can have opened yet, and that it loses at once.
int OpenNamed(const std::string& folder) {
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = folder + "/btrv-spill-" + std::to_string(getpid()) + "-" + std::to_string(random());
    const int descriptor = SystemCalls::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      // The open descriptor keeps the file usable after its name is gone.
      SystemCalls::Unlink(path.c_str());
      return descriptor;
    }
    // Only a name already taken is worth another try; errno is left for Create to turn into a
    // status.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

BtrvSpillFile::~BtrvSpillFile() {
  if (descriptor_ >= 0) SystemCalls::Close(descriptor_);
}

int BtrvSpillFile::Create() {
  const std::string folder = TemporaryFolder();
  descriptor_ = SystemCalls::Open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // These errors are taken to mean that the folder cannot hold an unnamed file; others, such as a
  // full disk, are reported without trying a name.
  if (descriptor_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    descriptor_ = OpenNamed(folder);
  return descriptor_ >= 0 ? BTRV_STATUS_SUCCESS : StatusOfError(errno);
}

int BtrvSpillFile::Append(const void* bytes, std::size_t size) {
  std::size_t done = 0;
  return WriteFully(descriptor_, bytes, size, done) ? BTRV_STATUS_SUCCESS : StatusOfError(errno);
}

int BtrvSpillFile::Rewind() {
  return SystemCalls::Lseek(descriptor_, 0, SEEK_SET) == 0 ? BTRV_STATUS_SUCCESS : BTRV_STATUS_IO_ERROR;
}

int BtrvSpillFile::Read(void* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  return ReadFully(descriptor_, buffer, size, read) ? BTRV_STATUS_SUCCESS : BTRV_STATUS_IO_ERROR;
}
