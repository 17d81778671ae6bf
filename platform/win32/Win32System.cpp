#include "platform/win32/Win32System.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32ProcessAnchor.h"
#include "platform/win32/Win32Wait.h"

namespace {

// The Windows-1252 form of a UTF-8 name: a malformed byte and a character the code page lacks
// become '?'.
std::string Windows1252Of(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  std::u16string wide(utf8.size(), u'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  std::string narrow(static_cast<size_t>(units), '\0');
  int length = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide.data(), units, narrow.data(),
                                   static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(static_cast<size_t>(length));
  return narrow;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::string host(name, std::strcspn(name, "."));
  for (char& c : host)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return host;
}

std::string LoginName() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  for (const char* variable : {"USER", "LOGNAME"})
    if (const char* value = std::getenv(variable); value != nullptr) return value;
  return {};
}

// The one generator state of the process. Made, and seeded, by the first draw of the process;
// afterwards each draw is one compare-and-swap.
struct RuntimeRandomState {
  RuntimeRandomState() {
    struct timespec now;
    SystemCalls::ClockGettime(CLOCK_MONOTONIC, &now);
    state.store(static_cast<std::uint32_t>(getpid()) * 2654435761u ^ static_cast<std::uint32_t>(now.tv_nsec) ^
                static_cast<std::uint32_t>(now.tv_sec));
  }
  std::atomic<std::uint32_t> state;
};

RuntimeRandomState& RandomState() { return ProcessWideObject<RuntimeRandomState>(ProcessSlot::kRuntimeRandom); }

}  // namespace

namespace {

// The common part of GetComputerNameA and GetUserNameA, which differ only where Windows makes
// them differ: the error of a buffer too small (`tooSmall`), and whether the size given back on
// success counts the terminating zero.
BOOL CopyName(const std::string& name, LPSTR buffer, LPDWORD size, DWORD tooSmall, bool sizeCountsTerminator) {
  const DWORD needed = static_cast<DWORD>(name.size()) + 1;
  if (*size < needed) {
    *size = needed;
    SetLastError(tooSmall);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), needed);
  *size = sizeCountsTerminator ? needed : needed - 1;
  return TRUE;
}

bool ValidNameBuffer(LPSTR buffer, LPDWORD size) {
  if (size == nullptr || (buffer == nullptr && *size > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (!ValidNameBuffer(buffer, size)) return FALSE;
  return CopyName(Windows1252Of(HostName()).substr(0, MAX_COMPUTERNAME_LENGTH), buffer, size, ERROR_BUFFER_OVERFLOW,
                  false);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  if (!ValidNameBuffer(buffer, size)) return FALSE;
  return CopyName(Windows1252Of(LoginName()).substr(0, UNLEN), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  struct timespec remaining = {static_cast<time_t>(milliseconds / 1000),
                               static_cast<long>(milliseconds % 1000) * 1000000L};
  while (SystemCalls::Nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  long long quotient = product / denominator;
  const long long remainder = product % denominator;
  // Round halves away from zero: compare twice the remainder with the divisor, in magnitude.
  if (2 * std::llabs(remainder) >= std::llabs(static_cast<long long>(denominator)))
    quotient += (product < 0) == (denominator < 0) ? 1 : -1;
  if (quotient > 0x7FFFFFFFLL || quotient < -0x80000000LL) return -1;
  return static_cast<int>(quotient);
}

int RuntimeRand() noexcept {
  std::atomic<std::uint32_t>& state = RandomState().state;
  std::uint32_t current = state.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = current * 1103515245u + 12345u;
  } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return static_cast<int>(next / 65536 % 32768);
}

void RuntimeSrand(unsigned int seed) noexcept { RandomState().state.store(seed, std::memory_order_relaxed); }
