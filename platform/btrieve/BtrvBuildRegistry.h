#pragma once
// The key builds under way in this process, by data file, so that another thread can ask one
// to stop (BTRVSTOPBUILD) and a second build of the same file in the process is refused.
//
// Thread-safety: every member may be called from any thread; a registration's stop flag is
// atomic (relaxed: a build reads it often and only needs to see it soon).

#include <atomic>
#include <memory>

#include "platform/btrieve/BtrvFileSystem.h"

class BtrvBuildRegistry {
 public:
  // A build's place in the registry, for its life.
  class Registration {
   public:
    Registration(const BtrvFileIdentity& file, std::shared_ptr<std::atomic<bool>> stop)
        : file_(file), stop_(std::move(stop)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

    bool StopAsked() const { return stop_->load(std::memory_order_relaxed); }

   private:
    BtrvFileIdentity file_;
    std::shared_ptr<std::atomic<bool>> stop_;
  };

  // Registers a build of `file`; null when one is registered already.
  static std::unique_ptr<Registration> Register(const BtrvFileIdentity& file);
  // Asks the build of `file` to stop; false when none is registered.
  static bool Stop(const BtrvFileIdentity& file);
};
