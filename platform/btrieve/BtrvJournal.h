#pragma once
// The journal a data file runs with: WAL on a local file system, so that a long write never
// keeps readers waiting; the rollback journal on a network share, where the WAL index in
// shared memory cannot reach the other machines.
// Thread-safety: used by the thread that uses the connection.

#include <sqlite3.h>

#include <string>

class BtrvJournal {
 public:
  // On a writable connection at open: switches a WAL file on a share back to the rollback
  // journal (85 when another connection keeps it in WAL), and a file on a local file system to
  // WAL where SQLite can (no shared memory or a read-only folder keep the rollback journal).
  // `wal` tells which journal the connection runs with.
  static int Choose(sqlite3* db, const std::string& path, bool& wal);
  // On a file just made, outside any transaction: WAL where the folder of `path` is local.
  static void UseWalWhereLocal(sqlite3* db, const std::string& path);
};
