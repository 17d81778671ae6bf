#pragma once
// VIxFlagScope: sets a flag for its life and clears it however the scope ends, a callback that
// throws included. It marks a delivery under way, which callbacks that re-enter the library
// must be able to see.
//
// Thread-safety: the flag is the caller's, guarded as the caller guards it.

class VIxFlagScope {
 public:
  explicit VIxFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~VIxFlagScope() { flag_ = false; }
  VIxFlagScope(const VIxFlagScope&) = delete;
  VIxFlagScope& operator=(const VIxFlagScope&) = delete;

 private:
  bool& flag_;
};
