#pragma once
// The engine's statuses for what SQLite and the operating system report: every mapping of
// their errors to a status is here.
// Thread-safety: pure functions.

class BtrvStatus {
 public:
  // The status of a SQLite result code (extended codes included); 0 for OK, ROW and DONE.
  static int OfSqlite(int rc);
  // The status of an operating-system error (errno) of a data file's open or stat: 12 for a
  // file or folder that is not there, 30 for something that is no regular file, 46 for a
  // refused permission, else 2.
  static int OfOpenError(int error);
};
