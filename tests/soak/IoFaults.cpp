#include "tests/soak/IoFaults.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "tests/support/ScopedSystemCall.h"

namespace {

unsigned g_writeOdds = 0;
unsigned g_flushOdds = 0;
std::atomic<std::uint64_t> g_fullDisks{0};
std::atomic<std::uint64_t> g_flushErrors{0};

// With odds of 4, about one draw in four leaves remainder 0 and fails the call; odds of 0 never
// fail one.
bool Draw(unsigned odds) {
  thread_local std::minstd_rand random(std::random_device{}());
  return odds != 0 && random() % odds == 0;
}

ssize_t FaultyWrite(int descriptor, const void* buffer, std::size_t size) {
  if (Draw(g_writeOdds)) {
    ++g_fullDisks;
    errno = ENOSPC;
    return -1;
  }
  return ScopedSystemCall::Standard<ssize_t(int, const void*, std::size_t)>("write")(descriptor, buffer, size);
}

ssize_t FaultyPwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
  if (Draw(g_writeOdds)) {
    ++g_fullDisks;
    errno = ENOSPC;
    return -1;
  }
  return ScopedSystemCall::Standard<ssize_t(int, const void*, std::size_t, off_t)>("pwrite")(descriptor, buffer,
                                                                                             size, offset);
}

// The table holds plain function pointers, which carry no name, so each name gets its own
// instantiation.
template <const char* kName>
int FaultyFlush(int descriptor) {
  if (Draw(g_flushOdds)) {
    ++g_flushErrors;
    errno = EIO;
    return -1;
  }
  return ScopedSystemCall::Standard<int(int)>(kName)(descriptor);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kFsync[] = "fsync";
constexpr char kFdatasync[] = "fdatasync";

}  // namespace

void InjectIoFaults(unsigned writeOdds, unsigned flushOdds) {
  g_writeOdds = writeOdds;
  g_flushOdds = flushOdds;
  SystemCalls::Set("write", reinterpret_cast<SystemCallPointer>(&FaultyWrite));
  SystemCalls::Set("pwrite", reinterpret_cast<SystemCallPointer>(&FaultyPwrite));
  SystemCalls::Set("fsync", reinterpret_cast<SystemCallPointer>(&FaultyFlush<kFsync>));
  SystemCalls::Set("fdatasync", reinterpret_cast<SystemCallPointer>(&FaultyFlush<kFdatasync>));
}

std::uint64_t FullDisks() { return g_fullDisks; }
std::uint64_t FlushErrors() { return g_flushErrors; }
