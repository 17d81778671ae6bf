#pragma once
// One write operation's transaction on a connection, unless the caller's transaction already
// spans it. Rolled back unless committed; the commit writes the record count change with the
// records. Inside the caller's transaction, a write of several statements first sets a
// savepoint (GuardSeveralStatements), so that a failure leaves the transaction as before the
// write, as SQLite leaves it after a failed single statement. The transaction it begins waits
// for the connection's gate (BtrvGate) and leaves it at its end.
// Thread-safety: used by the thread that uses the connection.

class BtrvConnection;

class BtrvWriteScope {
 public:
  explicit BtrvWriteScope(BtrvConnection& connection);
  BtrvWriteScope(const BtrvWriteScope&) = delete;
  BtrvWriteScope& operator=(const BtrvWriteScope&) = delete;
  ~BtrvWriteScope();

  int Status() const { return status_; }
  // Inside the caller's transaction, sets a savepoint that a write without Commit rolls back
  // to. Returns a status.
  int GuardSeveralStatements();
  int Commit();

 private:
  BtrvConnection& connection_;
  int status_ = 0;
  bool began_ = false;
  bool guarded_ = false;
};
