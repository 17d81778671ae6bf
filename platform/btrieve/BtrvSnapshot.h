#pragma once
// Holds one read snapshot of a connection for the length of an operation: the generation
// statement stays stepped, so every statement run meanwhile sees the same committed state, and
// the cached keys are read again first when that state has other keys than the cache.
// Thread-safety: used by the thread that uses the connection.

class BtrvConnection;

class BtrvSnapshot {
 public:
  explicit BtrvSnapshot(BtrvConnection& connection);
  BtrvSnapshot(const BtrvSnapshot&) = delete;
  BtrvSnapshot& operator=(const BtrvSnapshot&) = delete;
  ~BtrvSnapshot() { End(); }

  int Status() const { return status_; }
  void End();

 private:
  BtrvConnection& connection_;
  int status_ = 0;
};
