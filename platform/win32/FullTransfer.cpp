/*
 * Both loops advance done by what each call moved and request only the rest, so done stays exact
 * on an early exit.
 */
#include "platform/win32/FullTransfer.h"

#include <cerrno>

#include "platform/win32/SystemCalls.h"

bool ReadFully(int descriptor, void* buffer, std::size_t size, std::size_t& done) noexcept {
  done = 0;
  while (done < size) {
    const ssize_t got = SystemCalls::Read(descriptor, static_cast<char*>(buffer) + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // Still a success: a 10-byte file read with size 16 returns true with done at 10.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFully(int descriptor, const void* buffer, std::size_t size, std::size_t& done) noexcept {
  done = 0;
  while (done < size) {
    const ssize_t put = SystemCalls::Write(descriptor, static_cast<const char*>(buffer) + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      // A zero-byte write sets no errno, and retrying it could loop forever.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}
