#pragma once
// VIxManagerTestHook: what a test needs of the manager beyond what an application calls: to
// wait until the background work has reached a point, instead of guessing from the clock or
// from the files it writes. Internal: not installed, not exported (the tests link the
// library's objects).
//
// Both waits hold the manager's guard while they wait and take no guard of a file thread, so
// a worker always gets on; a file thread whose delivery is on the calling thread's stack (the
// call comes from inside a callback) is not waited for: its worker may need that delivery's
// guard to go on. They deliver nothing.
//
// REQUIRES (both): the calling thread holds no dictionary lock that a build needs, and nothing
// keeps the builds waiting for ever (a long write of the application that never ends).
//
// Thread-safety: the application's thread, as every operation of the manager.

#include "indexing/VIxManager.h"

class VIxManagerTestHook {
 public:
  // Returns once each file thread's worker runs the first of its tasks not done (the others
  // wait their turn), or has none left: a request just made is under way.
  static void WaitUntilStarted(VIxManager& manager = VIxManager::Default());
  // Returns once every task of the manager is done: its outcome stored (and so its stamp
  // written), waiting for Notify, its worker past the build.
  static void WaitUntilDone(VIxManager& manager = VIxManager::Default());

 private:
  template <class Wait>
  static void ForEachFileThread(VIxManager& manager, Wait&& wait);
};
