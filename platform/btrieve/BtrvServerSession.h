#pragma once
// One libpq connection to the server of a linked data file, and the statements the engine runs
// on it.
//
// Every value travels as a bound parameter (bytea in binary, numbers and texts as text) and
// every result comes back in binary; the SQL of a statement is the engine's own text, made from
// constants and from identifiers of BtrvServerNames, never from what a file or a link holds.
// Statements a connection runs again and again are prepared once under a name of the session's
// own (Forget drops them all, when the keys they were made for change).
//
// The session. Connect hands libpq the link's keyword/value pairs as they are (no connection
// string is assembled), adds only the engine's application name, and then fixes what the
// engine's promises rest on, whatever the server's or the role's defaults: an empty search
// path (every name the engine uses is schema-qualified), synchronous commits, read-committed
// transactions, a 5 s lock wait, and a LISTEN on the table's channel, through which the
// commits of other clients on the table are announced (Notified).
//
// Lost connections. A call that finds the connection gone gives 95 and the session stays
// broken (Broken()); its owner drops it and the next call connects anew. Error texts of the
// server or of libpq are never kept, logged or shown: only statuses leave this class.
//
// Thread-safety: none; one thread at a time (the owning connection's mutex).

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvLinkFile.h"

// One result of a statement, owned.
class BtrvServerResult {
 public:
  BtrvServerResult() = default;
  explicit BtrvServerResult(PGresult* result) : result_(result) {}
  BtrvServerResult(BtrvServerResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  BtrvServerResult& operator=(BtrvServerResult&& other) noexcept;
  ~BtrvServerResult() { PQclear(result_); }

  const PGresult* Get() const { return result_; }
  int Rows() const { return result_ ? PQntuples(result_) : 0; }
  bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  // A binary int8, int4 or bool column; 0 for NULL.
  std::int64_t Number(int row, int column) const;
  // A binary bytea or text column.
  const unsigned char* Bytes(int row, int column) const;
  std::size_t Size(int row, int column) const;
  std::string Text(int row, int column) const;

 private:
  PGresult* result_ = nullptr;
};

// The parameters of one statement, added in order as $1, $2, ...: bytea, bigint or text.
class BtrvServerParameters {
 public:
  BtrvServerParameters& Bytes(const unsigned char* bytes, std::size_t size);
  BtrvServerParameters& Number(std::int64_t value);
  BtrvServerParameters& Text(std::string value);
  int Count() const { return static_cast<int>(values_.size()); }
  const char* const* Values() const { return values_.data(); }
  const int* Lengths() const { return lengths_.data(); }
  const int* Formats() const { return formats_.data(); }
  const Oid* Types() const { return types_.data(); }

 private:
  std::vector<std::unique_ptr<std::string>> texts_;  // stable storage of the text values
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
  std::vector<Oid> types_;
};

class BtrvServerSession {
 public:
  BtrvServerSession(const BtrvServerSession&) = delete;
  BtrvServerSession& operator=(const BtrvServerSession&) = delete;
  ~BtrvServerSession() { PQfinish(connection_); }

  // Connects to the server of `link` and listens on `channel` (an identifier, quoted:
  // BtrvServerNames::Channel; empty: listens to nothing, for a session that never reads its
  // announcements). 95 when the server cannot be reached or refuses the connection.
  static int Connect(const BtrvLink& link, const std::string& channel, std::unique_ptr<BtrvServerSession>& session);

  // Runs `sql` with `parameters`. With a `name`, the statement is prepared once under it on
  // this session and run by name afterwards. Returns a status (BtrvServerStatus).
  int Run(const std::string& sql, const BtrvServerParameters& parameters, BtrvServerResult& result,
          const char* name = nullptr);
  int Run(const std::string& sql, BtrvServerResult& result) { return Run(sql, BtrvServerParameters(), result); }
  // Runs statements without parameters or results, separated by semicolons, in one round
  // trip: only for the engine's constant texts.
  int RunScript(const std::string& sql);
  // Drops every statement prepared on the session.
  int Forget();
  // Runs the constant statement `sql` (no parameters, no result kept) while `stopAsked` says
  // false, looking at it at least every 2 ms; once it says true, asks the server to cancel the
  // statement, again every 50 ms or so while it runs on: BTRV_STATUS_BUILD_STOPPED when the
  // statement ended by a cancel.
  int RunUntilStopped(const std::string& sql, const std::function<bool()>& stopAsked);

  // The status of a server error by its SQLSTATE: 5 a unique key, 85 a lock not granted in
  // time or a deadlock, 18 a full disk, 46 no privilege or a read-only server, 30 a missing
  // object or column (not one of ours), 2 anything else.
  static int StatusOfSqlState(const char* state);

  // Reads what the server sent meanwhile without waiting; true when another client announced a
  // commit on the channel since the last call. A connection found closed becomes Broken.
  bool Notified();
  bool Broken() const { return broken_; }

 private:
  explicit BtrvServerSession(PGconn* connection) : connection_(connection) {}
  int StatusOf(const PGresult* result);

  PGconn* connection_;
  std::set<std::string> prepared_;
  bool broken_ = false;
};
