#pragma once
// How a connection waits for a lock another connection holds: SQLite's busy handler, retrying
// soon and often. Every write holds a data file for about a millisecond, so the waits start at
// 25 microseconds and double up to 2 milliseconds: a waiter tries again hundreds of times a
// second and gets its turn among several busy writers, where waits growing to 100 ms (SQLite's
// own handler) let the others take the file at every release. The wait for one lock ends after
// the limit (85 to the caller). A connection's gate (BtrvGate) is left before the first
// sleep, so that nobody queues behind a writer that waits for SQLite's lock.
//
// Thread-safety: one object per connection, used by the thread that uses the connection.

#include <sqlite3.h>

#include <chrono>

#include "platform/btrieve/BtrvGate.h"

class BtrvBusyWait {
 public:
  explicit BtrvBusyWait(std::chrono::milliseconds limit) : limit_(limit) {}
  BtrvBusyWait(const BtrvBusyWait&) = delete;
  BtrvBusyWait& operator=(const BtrvBusyWait&) = delete;

  // Makes this object the busy handler of `db`; it must live as long as `db`.
  void Install(sqlite3* db) { sqlite3_busy_handler(db, &BtrvBusyWait::OnBusy, this); }
  void SetLimit(std::chrono::milliseconds limit) { limit_ = limit; }
  // The gate to leave when the lock is busy; it must live as long as this object.
  void SetGate(BtrvGate* gate) { gate_ = gate; }

 private:
  static int OnBusy(void* self, int attempt);

  std::chrono::milliseconds limit_;
  BtrvGate* gate_ = nullptr;
  std::chrono::steady_clock::time_point since_;
};
