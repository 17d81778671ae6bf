/*
 * Checks the Win32 system calls for names, rounding, sleeping and random numbers against values
 * worked out by hand or asked from the host. Sleep is tested twice, once against the clock and
 * once with nanosleep replaced by a function that records its requests. The random tests check the
 * range in this process, then compare sequences drawn by two child processes running RandomRole.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32System.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedSystemCall.h"

namespace {

TEST(Win32System, ComputerNameIsTheShortHostNameInCapitalsWithinFifteenBytes) {
  char host[256] = {};
  // One byte is held back in the zeroed buffer, so the name is terminated even if it was cut
  // short.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string expected(host, std::string(host).find('.') == std::string::npos ? std::string(host).size()
                                                                              : std::string(host).find('.'));
  for (char& c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // Fifteen characters and a terminator fill the 16-byte buffer below.
  expected = expected.substr(0, 15);

  char name[16];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), expected);
  EXPECT_EQ(size, expected.size());

  DWORD tooSmall = 1;
  EXPECT_FALSE(GetComputerNameA(name, &tooSmall));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  // On success the size leaves out the terminator, but the size asked for after a failure includes
  // it.
  EXPECT_EQ(tooSmall, expected.size() + 1);
}

TEST(Win32System, UserNameCountsItsTerminator) {
  char name[257];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetUserNameA(name, &size));
  EXPECT_GT(size, 1u);
  EXPECT_EQ(size, std::string(name).size() + 1);
  DWORD tooSmall = 1;
  EXPECT_FALSE(GetUserNameA(name, &tooSmall));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tooSmall, size);
}

TEST(Win32System, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  // 16383 * 90 / 32767 is about 44.999 and rounds to 45; 3 / -2 is -1.5 and becomes -2. A zero
  // divisor or a result too large for an int gives -1. The row of INT_MAX values needs a product
  // wider than 32 bits.
  for (const Case& m : {Case{0, 90, 32767, 0}, Case{32767, 90, 32767, 90}, Case{16383, 90, 32767, 45},
                        Case{1, 1, 2, 1}, Case{-1, 1, 2, -1}, Case{3, 1, -2, -2}, Case{5, 3, 0, -1},
                        Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, Case{INT_MAX, 2, 1, -1}}) {
    EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.expected) << m.a << " * " << m.b << " / " << m.c;
  }
}

TEST(Win32System, SleepPausesForAboutTheTimeAsked) {
  auto start = std::chrono::steady_clock::now();
  Sleep(15);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

// Each nanosleep Sleep makes through the system-call table: what it asked for; the first one
// is broken by a signal with a third of the time left.
std::vector<std::pair<long, long>> sleepRequests;

int InterruptedOnce(const struct timespec* wanted, struct timespec* left) {
  sleepRequests.emplace_back(wanted->tv_sec, wanted->tv_nsec);
  if (sleepRequests.size() > 1) return 0;
  // Seconds and nanoseconds are divided separately, so 2.5 s leaves 0 s and 166666666 ns.
  left->tv_sec = wanted->tv_sec / 3;
  left->tv_nsec = wanted->tv_nsec / 3;
  errno = EINTR;
  return -1;
}

TEST(Win32System, SleepAsksTheTableForTheTimeAndGoesOnWithWhatASignalLeft) {
  struct Case {
    DWORD milliseconds;
    std::vector<std::pair<long, long>> requests;  // seconds, nanoseconds
  };
  const Case cases[] = {
      {15, {{0, 15'000'000}, {0, 5'000'000}}},
      {2500, {{2, 500'000'000}, {0, 166'666'666}}},
      {0, {{0, 0}, {0, 0}}},
  };
  const ScopedSystemCall interrupted("nanosleep", &InterruptedOnce);
  for (const Case& c : cases) {
    // Clearing the record also rearms the interruption, which depends on this being the first
    // request.
    sleepRequests.clear();
    Sleep(c.milliseconds);
    EXPECT_EQ(sleepRequests, c.requests) << c.milliseconds << " ms";
  }
}

// The lock file's pause between two attempts, as the system computes it.
int PauseMilliseconds() { return MulDiv(rand(), 90, 32767) + 10; }

TEST(Win32System, RandomPausesStayWithinTenToAHundredMilliseconds) {
  static_assert(RAND_MAX == 32767);
  int lowest = RAND_MAX;
  int highest = 0;
  for (int draw = 0; draw < 200000; ++draw) {
    const int value = rand();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    const int pause = PauseMilliseconds();
    ASSERT_GE(pause, 10);
    ASSERT_LE(pause, 100);
  }
  // The whole range is drawn, not a corner of it.
  EXPECT_LT(lowest, 100);
  // Both bounds lie 100 from the ends of the range, which 200000 even draws miss with negligible
  // probability.
  EXPECT_GT(highest, 32667);
}

int RandomRole(const std::vector<std::string>&) {
  std::string values;
  for (int i = 0; i < 4; ++i) values += std::to_string(rand()) + " ";
  TellParent(values);
  return 0;
}
// The name must match the one passed to Start below.
const bool kRandomRole = RegisterChildRole("random", &RandomRole);

TEST(Win32System, EachProcessDrawsItsOwnRandomSequence) {
  ChildProcess first;
  ChildProcess second;
  ASSERT_TRUE(first.Start("random"));
  ASSERT_TRUE(second.Start("random"));
  std::string a = first.ReadLine();
  std::string b = second.ReadLine();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // In C, rand without a seed behaves as after srand(1), so this reproduces the unseeded sequence.
  srand(1);
  std::string unseeded;
  for (int i = 0; i < 4; ++i) unseeded += std::to_string(rand()) + " ";
  EXPECT_NE(a, unseeded) << "not the sequence of an unseeded runtime";
}

}  // namespace
