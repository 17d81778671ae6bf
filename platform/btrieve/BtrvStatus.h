#pragma once
// The engine's statuses for what SQLite and the operating system report.
// Thread-safety: pure functions.

class BtrvStatus {
 public:
  // The status of a SQLite result code (extended codes included); 0 for OK, ROW and DONE.
  static int OfSqlite(int rc);
};
