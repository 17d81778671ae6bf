#pragma once
// VIxFlagScope: sets a flag for its life and clears it however the scope ends, a callback that
// throws included. It marks a delivery under way, which callbacks that re-enter the library
// must be able to see.
//
// Thread-safety: the flag is the caller's, guarded as the caller guards it. The writes go
// through the reference, where the thread-safety analysis does not follow them; it checks the
// scope's making instead: passing a guarded flag by reference requires holding its guard.

class VIxFlagScope {
 public:
  explicit VIxFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~VIxFlagScope() { flag_ = false; }
  VIxFlagScope(const VIxFlagScope&) = delete;
  VIxFlagScope& operator=(const VIxFlagScope&) = delete;

 private:
  bool& flag_;
};
