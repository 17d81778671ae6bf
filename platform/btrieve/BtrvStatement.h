#pragma once
// An owned SQLite prepared statement. Reset() ends its use so that the statement releases
// the read snapshot it holds; Step() returns the SQLite result code.
// Thread-safety: used by the thread that uses its connection.

#include <sqlite3.h>

#include <string>

class BtrvStatement {
 public:
  BtrvStatement() = default;
  BtrvStatement(const BtrvStatement&) = delete;
  BtrvStatement& operator=(const BtrvStatement&) = delete;
  ~BtrvStatement() { sqlite3_finalize(statement_); }

  // Compiles `sql` on `db`; returns the SQLite result code.
  int Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &statement_, nullptr);
  }
  bool IsPrepared() const { return statement_ != nullptr; }
  sqlite3_stmt* Get() const { return statement_; }
  int Step() { return sqlite3_step(statement_); }
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};
