#include "platform/win32/SystemCalls.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Find.h"
#include "platform/win32/Win32Handles.h"
#include "tests/support/ScopedSystemCall.h"

namespace {

TEST(SystemCalls, TheTableHoldsEveryCallByItsPosixName) {
  const std::vector<std::string> expected = {"open",     "close",  "read",      "write",         "pread",
                                             "pwrite",   "lseek",  "fcntl",     "flock",         "fstat",
                                             "stat",     "lstat",  "ftruncate", "fsync",         "fdatasync",
                                             "fchmod",   "rename", "unlink",    "link",          "statfs",
                                             "mmap",     "munmap", "msync",     "posix_fadvise", "clock_gettime",
                                             "nanosleep"};
  std::vector<std::string> walked;
  // Next takes the previous name: null starts the walk, and the last name gives null.
  for (const char* name = SystemCalls::Next(nullptr); name != nullptr; name = SystemCalls::Next(name)) {
    walked.emplace_back(name);
    EXPECT_NE(SystemCalls::Default(name), nullptr) << name;
    EXPECT_EQ(SystemCalls::Get(name), SystemCalls::Default(name)) << name;
  }
  EXPECT_EQ(walked, expected);
  const auto unused = +[](int) -> int { return 0; };
  // Set refuses a name the table does not hold, and the refused name stays unknown to Get and
  // Next.
  EXPECT_FALSE(SystemCalls::Set("creat", reinterpret_cast<SystemCallPointer>(unused)));
  EXPECT_EQ(SystemCalls::Get("creat"), nullptr);
  EXPECT_EQ(SystemCalls::Next("creat"), nullptr);
}

int statCalls = 0;

int FailingStat(const char*, struct stat*) {
  ++statCalls;
  errno = EIO;
  return -1;
}

TEST(SystemCalls, AReplacementServesTheStandInsUntilTheStandardCallIsBack) {
  const auto standard = SystemCalls::Default("stat");
  WIN32_FIND_DATAA found;
  {
    ScopedSystemCall failing("stat", &FailingStat);
    EXPECT_EQ(SystemCalls::Get("stat"), reinterpret_cast<SystemCallPointer>(&FailingStat));
    EXPECT_EQ(FindFirstFileA("/", &found), INVALID_HANDLE_VALUE);
    // The EIO set by FailingStat comes out as this Win32 error.
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
    EXPECT_EQ(statCalls, 1);
  }
  EXPECT_EQ(SystemCalls::Get("stat"), standard);
  HANDLE search = FindFirstFileA("/", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  // Still 1, so the second search ran on the standard stat.
  EXPECT_EQ(statCalls, 1);

  ASSERT_TRUE(SystemCalls::Set("stat", reinterpret_cast<SystemCallPointer>(&FailingStat)));
  // With two calls replaced, ResetAll has to restore more than the last one set.
  ASSERT_TRUE(SystemCalls::Set("fsync", reinterpret_cast<SystemCallPointer>(+[](int) -> int { return -1; })));
  SystemCalls::ResetAll();
  EXPECT_EQ(SystemCalls::Get("stat"), standard);
  EXPECT_EQ(SystemCalls::Get("fsync"), SystemCalls::Default("fsync"));
}

}  // namespace
