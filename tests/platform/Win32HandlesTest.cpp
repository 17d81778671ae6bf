/*
 * Registers an object that counts its own destruction, then closes its handle. The first close
 * destroys it, and afterwards stale, null and INVALID_HANDLE_VALUE handles are refused without a
 * second destruction.
 */
#include "platform/win32/Win32Handles.h"

#include <gtest/gtest.h>

#include "platform/win32/Win32Errors.h"

namespace {

struct CountingObject : KernelObject {
  explicit CountingObject(int& destroyed) : destroyed_(destroyed) {}
  ~CountingObject() override { ++destroyed_; }
  // Refers to a counter outside the object, so the count stays readable after deletion.
  int& destroyed_;
};

TEST(Win32Handles, CloseDestroysOnceAndRejectsStaleOrBogusHandles) {
  int destroyed = 0;
  HANDLE handle = RegisterKernelObject(new CountingObject(destroyed));
  EXPECT_NE(FindKernelObjectAs<CountingObject>(handle), nullptr);
  EXPECT_EQ(CloseHandle(handle), TRUE);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FindKernelObject(handle), nullptr);
  EXPECT_EQ(CloseHandle(handle), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), FALSE);
  EXPECT_EQ(CloseHandle(nullptr), FALSE);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
