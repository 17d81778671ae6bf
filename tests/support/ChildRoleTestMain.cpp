// The entry of a test program whose tests run children (tests/support/ChildProcess.h): a child
// run plays its role, the test run runs the tests.
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  if (RunChildRoleIfAsked(argc, argv, exitCode)) return exitCode;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
