#pragma once
// The two extensions beside BTRCALL that serve key builds (btrcall.h): reading the build
// under way on a data file, as its row in the file says, from any process; and asking a build
// of this process to stop.
//
// A build's row is the builder's word; whether the builder lives is the build's lock
// (BtrvFileSystem::kBuildLockByte), which its process holds until the build ends and loses
// when it dies: a row whose lock nobody holds reads as no build.
//
// Thread-safety: both may be called from any thread.

#include <string>

#include "platform/btrieve/btrcall.h"

class BtrvBuildProgress {
 public:
  // Each returns a status, as btrcall.h tells.
  static int Read(const std::string& path, BTRV_BUILD_PROGRESS& progress);
  // Makes `progress` read as no build.
  static void Clear(BTRV_BUILD_PROGRESS& progress);
  static int Stop(const std::string& path);
};
