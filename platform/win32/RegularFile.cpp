/*
 * Opens a path only as a regular file, and reads such a file whole into a string within a limit.
 * ReadRegularFile gets its descriptor from OpenRegularFile, which hands one over only after
 * KeepIfRegular has checked it, and closes it itself on both success and failure.
 */
#include "platform/win32/RegularFile.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/win32/FullTransfer.h"
#include "platform/win32/SystemCalls.h"

namespace {

// Refuses what is not a regular file, then makes the descriptor blocking again.
bool KeepIfRegular(int descriptor, struct stat& status) noexcept {
  if (SystemCalls::Fstat(descriptor, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
    return false;
  }
  const int flags = SystemCalls::Fcntl(descriptor, F_GETFL, 0);
  return flags >= 0 && SystemCalls::Fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat& status) noexcept {
  const int descriptor = SystemCalls::Open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (descriptor < 0) return -1;
  if (KeepIfRegular(descriptor, status)) return descriptor;
  // Saved because the close may overwrite errno, and the caller needs the reason for the refusal.
  const int cause = errno;
  SystemCalls::Close(descriptor);
  errno = cause;
  return -1;
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& content) {
  struct stat status {};
  const int descriptor = OpenRegularFile(path.c_str(), O_RDONLY, 0, status);
  if (descriptor < 0) return false;
  std::string read;
  bool whole = static_cast<std::size_t>(status.st_size) <= limit;
  if (!whole) errno = EFBIG;
  // Read to the end: the file may have grown since fstat, and files of /proc report no size.
  char buffer[65536];
  // A full buffer leaves the end unproven: a file of exactly 65536 bytes takes a second round,
  // which gets 0 bytes and stops the loop.
  for (std::size_t got = sizeof buffer; whole && got == sizeof buffer;) {
    whole = ReadFully(descriptor, buffer, sizeof buffer, got);
    read.append(buffer, got);
    if (whole && read.size() > limit) {
      errno = EFBIG;
      whole = false;
    }
  }
  const int cause = errno;
  SystemCalls::Close(descriptor);
  errno = cause;
  if (whole) content = std::move(read);
  return whole;
}
