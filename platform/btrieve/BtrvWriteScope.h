#pragma once
// One write operation's transaction on a connection, unless the caller's transaction already
// spans it. Rolled back unless committed; the commit writes the record count change with the
// records.
// Thread-safety: used by the thread that uses the connection.

class BtrvConnection;

class BtrvWriteScope {
 public:
  explicit BtrvWriteScope(BtrvConnection& connection);
  BtrvWriteScope(const BtrvWriteScope&) = delete;
  BtrvWriteScope& operator=(const BtrvWriteScope&) = delete;
  ~BtrvWriteScope();

  int Status() const { return status_; }
  int Commit();

 private:
  BtrvConnection& connection_;
  int status_ = 0;
  bool began_ = false;
};
