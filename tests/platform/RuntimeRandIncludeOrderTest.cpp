// The runtime's rand reached from a translation unit that includes the C library's headers
// both before and after the stand-in's header, as the system's sources may.
#include <cstdlib>

#include "platform/win32/Win32System.h"

#include <stdlib.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

static_assert(RAND_MAX == 32767);

TEST(RuntimeRand, IsTheRuntimesWhateverTheIncludeOrder) {
  int highest = 0;
  for (int draw = 0; draw < 100000; ++draw) {
    const int plain = rand();
    const int qualified = std::rand();
    ASSERT_GE(std::min(plain, qualified), 0);
    ASSERT_LE(std::max(plain, qualified), 32767);
    highest = std::max({highest, plain, qualified});
  }
  EXPECT_GT(highest, 32667);
}

}  // namespace
