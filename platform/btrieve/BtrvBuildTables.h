#pragma once
// The tables of a key build in the data file (BtrvSchema): its row, which says which key is
// built into which entries table, where the build stands and who runs it; the log of the
// changes writers make meanwhile; and the entries table it fills. The statements a build
// runs on them, each prepared at its first use, and the making and removal of the tables.
//
// The row is what every process reads to see the build (ReadProgress); the log is written by
// every writer in its own transaction (BtrvConnection::LogChange), read and applied by the
// build: a change is a record's id and its value of the key before and after, and applying
// it removes the entry of the value before and adds the one after, when missing. Applied in
// the order they were made, from a state that held each record as one of its versions, the
// changes leave exactly one entry per record: the one of its last value.
//
// Thread-safety: used by the thread that uses the connection.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvBuildPlan.h"
#include "platform/btrieve/BtrvKeyEntries.h"
#include "platform/btrieve/BtrvStatement.h"

class BtrvBuildTables {
 public:
  // Entries a statement appends at once: fewer statements to run, same order.
  static constexpr std::size_t kEntriesPerStatement = 64;

  // The statements of the build that `plan` settled.
  explicit BtrvBuildTables(const BtrvBuildPlan& plan);
  BtrvBuildTables(const BtrvBuildTables&) = delete;
  BtrvBuildTables& operator=(const BtrvBuildTables&) = delete;

  // Every member returns a status.
  // Makes the build's tables and row for `plan`, inside the caller's transaction.
  static int Create(sqlite3* db, const BtrvBuildPlan& plan, const BtrvBuildOrigin& origin);
  // Drops the build's row and log; with `withEntries`, its entries table too.
  static int Drop(sqlite3* db, std::int64_t entriesNumber, bool withEntries);
  // The build's row as it stands; `found` false when the file has no build's row.
  static int ReadProgress(sqlite3* db, bool& found, BtrvBuildStanding& standing, BtrvBuildOrigin& origin);

  const BtrvBuildPlan& Plan() const { return plan_; }

  int Append(sqlite3* db, const unsigned char* entries, std::size_t count, std::size_t entrySize);
  int Publish(sqlite3* db, const BtrvBuildStanding& standing);
  int ReadChanges(sqlite3* db, std::int64_t sequence, int limit, std::vector<BtrvBuildChange>& changes);
  int Apply(sqlite3* db, const BtrvBuildChange& change);
  int Count(sqlite3* db, const unsigned char* value, std::size_t length, int& count);

 private:
  int AppendStatement(sqlite3* db, BtrvStatement& statement, const std::string& sql, const unsigned char* entries,
                      std::size_t count, std::size_t entrySize);

  const BtrvBuildPlan plan_;
  BtrvKeyEntries entries_;
  std::string appendManySql_;
  std::string appendOneSql_;
  std::string countSql_;
  BtrvStatement appendMany_;
  BtrvStatement appendOne_;
  BtrvStatement count_;
  BtrvStatement publish_{"UPDATE btrv_build SET phase = ?1, done = ?2, total = ?3 WHERE id = 1"};
  BtrvStatement changes_{"SELECT seq, id, old, new FROM btrv_build_log WHERE seq > ?1 ORDER BY seq LIMIT ?2"};
};
