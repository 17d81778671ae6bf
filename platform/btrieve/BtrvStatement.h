#pragma once
// An owned SQLite prepared statement. Prepare() compiles exactly one statement: a text that
// holds more than one is refused, so no text can carry a second statement in with the first.
// A statement made with its SQL is compiled at its first use (Ready), so that opening a
// connection pays only for the statements its calls run. Reset() ends its use so that the
// statement releases the read snapshot it holds; Step() returns the SQLite result code.
// Thread-safety: used by the thread that uses its connection.

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

class BtrvStatement {
 public:
  BtrvStatement() = default;
  // A statement of `sql` (a text that lives as long as the object), compiled by Ready.
  explicit BtrvStatement(const char* sql) : sql_(sql) {}
  BtrvStatement(const BtrvStatement&) = delete;
  BtrvStatement& operator=(const BtrvStatement&) = delete;
  ~BtrvStatement() { sqlite3_finalize(statement_); }

  // Compiles `sql` on `db`; returns the SQLite result code (SQLITE_MISUSE for a text of more
  // than one statement).
  int Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement_, &tail);
    if (rc != SQLITE_OK) return rc;
    if (statement_ == nullptr || tail != sql.data() + sql.size()) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      return SQLITE_MISUSE;
    }
    return SQLITE_OK;
  }
  // Compiles the statement given at construction unless done; returns the SQLite result code.
  int Ready(sqlite3* db) { return statement_ ? SQLITE_OK : Prepare(db, sql_); }
  bool IsPrepared() const { return statement_ != nullptr; }
  sqlite3_stmt* Get() const { return statement_; }
  int Step() { return sqlite3_step(statement_); }
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  // Steps once and resets: for statements that return no row worth keeping.
  int Run() {
    const int rc = Step();
    Reset();
    return rc;
  }

  // Compiles and runs one statement of `sql`; returns the SQLite result code of its step.
  static int RunOnce(sqlite3* db, std::string_view sql) {
    BtrvStatement statement;
    const int rc = statement.Prepare(db, sql);
    return rc == SQLITE_OK ? statement.Step() : rc;
  }

 private:
  const char* sql_ = "";
  sqlite3_stmt* statement_ = nullptr;
};
