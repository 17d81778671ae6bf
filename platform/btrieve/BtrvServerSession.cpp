/*
 * Wraps one libpq connection: it opens and configures it, runs statements with parameters, reads
 * results in binary form and turns the server's errors into engine statuses. A call fills a
 * BtrvServerParameters, passes it to Run and reads the cells from a BtrvServerResult. StatusOf
 * judges the results of Run, RunScript and RunUntilStopped and sets broken_ once the connection is
 * lost; from then on statements return the server-lost status without reaching libpq, and a new
 * session has to be connected. Names of prepared statements are remembered per session until
 * Forget.
 */
#include "platform/btrieve/BtrvServerSession.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstring>

#include "platform/btrieve/btrcall.h"

namespace {

constexpr const char* kApplicationName = "vormak";
// The server's type numbers of the parameters (pg_type), fixed since its first versions.
constexpr Oid kByteaType = 17;
constexpr Oid kBigintType = 20;
constexpr Oid kTextType = 25;
// A statement that a stop asks to cancel is asked again after this many polls (of up to 2 ms).
constexpr int kPollsBetweenCancels = 25;

// What the engine's statements rely on, whatever the server's or the role's defaults.
constexpr const char* kSessionSettings =
    "SET search_path = ''; SET synchronous_commit = on; SET lock_timeout = '5s';"
    " SET default_transaction_isolation = 'read committed'; SET default_transaction_read_only = off;"
    " SET standard_conforming_strings = on; SET statement_timeout = 0; SET idle_in_transaction_session_timeout = 0";

// libpq would print the server's notices and asynchronous errors on standard error.
void DiscardNotice(void*, const char*) {}

// Reads the server's network byte order: the bytes 01 2C give 1 * 256 + 44 = 300.
std::uint64_t BigEndian(const unsigned char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

// Frees the result held so far and empties `other`, so each PGresult has one owner. The self check
// keeps the result from being freed and then kept.
BtrvServerResult& BtrvServerResult::operator=(BtrvServerResult&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

// Handles the server's binary integers and its booleans, which take one byte; null reads as 0. The
// cast to the column's own width restores the sign: the four bytes FF FF FF FE are 4294967294 as
// raw and -2 as int32.
std::int64_t BtrvServerResult::Number(int row, int column) const {
  if (IsNull(row, column)) return 0;
  const auto* bytes = Bytes(row, column);
  const std::size_t size = Size(row, column);
  const std::uint64_t raw = BigEndian(bytes, size);
  switch (size) {
    case 1: return static_cast<std::int8_t>(raw);
    case 2: return static_cast<std::int16_t>(raw);
    case 4: return static_cast<std::int32_t>(raw);
    default: return static_cast<std::int64_t>(raw);
  }
}

// The pointer leads into the libpq result and is valid only while this object holds it.
const unsigned char* BtrvServerResult::Bytes(int row, int column) const {
  return reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column));
}

std::size_t BtrvServerResult::Size(int row, int column) const {
  return static_cast<std::size_t>(PQgetlength(result_, row, column));
}

// Takes the length from libpq, so text with a zero byte would not be cut short.
std::string BtrvServerResult::Text(int row, int column) const {
  return std::string(reinterpret_cast<const char*>(Bytes(row, column)), Size(row, column));
}

// Keeps only the pointer, so the caller's bytes must outlive the call that sends them. A null
// pointer would reach the server as SQL NULL, so it is replaced by the address of a static byte,
// and with size 0 the value is an empty bytea.
BtrvServerParameters& BtrvServerParameters::Bytes(const unsigned char* bytes, std::size_t size) {
  static const char kEmpty = 0;
  values_.push_back(bytes ? reinterpret_cast<const char*>(bytes) : &kEmpty);
  lengths_.push_back(static_cast<int>(size));
  formats_.push_back(1);
  types_.push_back(kByteaType);
  return *this;
}

// Sends the number as decimal text but declares it bigint, so the server converts it and no byte
// order is involved.
BtrvServerParameters& BtrvServerParameters::Number(std::int64_t value) {
  Text(std::to_string(value));
  types_.back() = kBigintType;
  return *this;
}

// Each string is allocated on its own, because values_ keeps its c_str pointer: strings stored
// directly in the vector could move as it grows, and the pointers of short ones would then dangle.
BtrvServerParameters& BtrvServerParameters::Text(std::string value) {
  texts_.push_back(std::make_unique<std::string>(std::move(value)));
  values_.push_back(texts_.back()->c_str());
  lengths_.push_back(static_cast<int>(texts_.back()->size()));
  formats_.push_back(0);
  types_.push_back(kTextType);
  return *this;
}

// `session` is set only when the connection is up and its settings are in force; on a failure it
// stays empty.
int BtrvServerSession::Connect(const BtrvLink& link, const std::string& channel,
                               std::unique_ptr<BtrvServerSession>& session) {
  session.reset();
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& [keyword, value] : link.server) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  // A fallback name applies only when the link or the environment gives no application name.
  keywords.push_back("fallback_application_name");
  values.push_back(kApplicationName);
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 0);
  // Wrapped before the status is looked at, because libpq returns a connection object for a failed
  // attempt too, and that one also needs an owner.
  std::unique_ptr<BtrvServerSession> opened(new BtrvServerSession(connection));
  if (!connection || PQstatus(connection) != CONNECTION_OK) return BTRV_STATUS_SERVER_LOST;
  PQsetNoticeProcessor(connection, DiscardNotice, nullptr);
  const std::string listen = channel.empty() ? "" : "; LISTEN " + channel;
  if (int status = opened->RunScript(std::string(kSessionSettings) + listen)) return status;
  session = std::move(opened);
  return BTRV_STATUS_SUCCESS;
}

// Groups the server's error codes by what the engine can do about them. Lock timeouts, deadlocks
// and serialization failures all become file locked; a missing table, function, column or schema
// means the file is not a data file. A code not listed here is an I/O error.
int BtrvServerSession::StatusOfSqlState(const char* state) {
  if (!state) return BTRV_STATUS_IO_ERROR;
  const std::string code(state);
  if (code == "23505") return BTRV_STATUS_DUPLICATE_KEY;
  if (code == "55P03" || code == "40P01" || code == "40001") return BTRV_STATUS_FILE_LOCKED;
  if (code == "53100") return BTRV_STATUS_DISK_FULL;
  if (code == "42501" || code == "25006") return BTRV_STATUS_ACCESS_DENIED;
  if (code == "42P01" || code == "42883" || code == "42703" || code == "3F000") return BTRV_STATUS_NOT_A_DATA_FILE;
  if (code.starts_with("08") || code == "57P01" || code == "57P02" || code == "57P03")
    return BTRV_STATUS_SERVER_LOST;
  return BTRV_STATUS_IO_ERROR;
}

// The connection is checked before the error code, as a lost connection may leave a result without
// one. A null result, which libpq gives when it could not send or had no memory, counts as a
// failure.
int BtrvServerSession::StatusOf(const PGresult* result) {
  const ExecStatusType type = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (type == PGRES_COMMAND_OK || type == PGRES_TUPLES_OK) return BTRV_STATUS_SUCCESS;
  if (PQstatus(connection_) != CONNECTION_OK) broken_ = true;
  if (broken_) return BTRV_STATUS_SERVER_LOST;
  const int status = StatusOfSqlState(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr);
  if (status == BTRV_STATUS_SERVER_LOST) broken_ = true;
  return status;
}

int BtrvServerSession::Run(const std::string& sql, const BtrvServerParameters& parameters, BtrvServerResult& result,
                           const char* name) {
  if (broken_) return BTRV_STATUS_SERVER_LOST;
  // Prepared on first use and found by name alone afterwards: later calls ignore `sql`, so a name
  // must stand for the same statement until Forget.
  if (name && !prepared_.count(name)) {
    BtrvServerResult prepared(PQprepare(connection_, name, sql.c_str(), parameters.Count(), parameters.Types()));
    if (int status = StatusOf(prepared.Get())) return status;
    prepared_.insert(name);
  }
  PGresult* raw = name ? PQexecPrepared(connection_, name, parameters.Count(), parameters.Values(),
                                        parameters.Lengths(), parameters.Formats(), 1)
                       : PQexecParams(connection_, sql.c_str(), parameters.Count(), parameters.Types(),
                                      parameters.Values(), parameters.Lengths(), parameters.Formats(), 1);
  // The old content of `result` is replaced even when the statement failed. It owns `raw` from
  // here on, and StatusOf still reads it while it is alive.
  result = BtrvServerResult(raw);
  return StatusOf(raw);
}

int BtrvServerSession::RunScript(const std::string& sql) {
  if (broken_) return BTRV_STATUS_SERVER_LOST;
  // PQexec gives the last statement's result; an error stops the script there.
  BtrvServerResult result(PQexec(connection_, sql.c_str()));
  return StatusOf(result.Get());
}

// Runs the statement without blocking in libpq, so that stopAsked can be asked while the server
// works. A stop only requests a cancel; the outcome is still what the server reports, so a
// statement that finished before the cancel arrived counts as a success.
int BtrvServerSession::RunUntilStopped(const std::string& sql, const std::function<bool()>& stopAsked) {
  if (broken_) return BTRV_STATUS_SERVER_LOST;
  if (!PQsendQuery(connection_, sql.c_str())) return StatusOf(nullptr);
  bool cancelled = false;
  int pollsSinceCancel = 0;
  while (PQisBusy(connection_)) {
    // The cancel goes again every 50 ms or so while the statement runs on: the server ignores
    // one that reaches it before the statement has begun.
    if ((!cancelled || ++pollsSinceCancel >= kPollsBetweenCancels) && stopAsked()) {
      char ignored[256];
      if (PGcancel* cancel = PQgetCancel(connection_)) {
        PQcancel(cancel, ignored, sizeof ignored);
        PQfreeCancel(cancel);
      }
      cancelled = true;
      pollsSinceCancel = 0;
    }
    // Waits for the server's answer as libpq itself does, looking at the stop every 2 ms.
    struct pollfd answer {};
    answer.fd = PQsocket(connection_);
    answer.events = POLLIN;
    ::poll(&answer, 1, 2);
    if (!PQconsumeInput(connection_)) break;
  }
  int status = BTRV_STATUS_SUCCESS;
  // libpq accepts no further command until PQgetResult has returned null, so the results are read
  // to the end even after an error.
  while (PGresult* raw = PQgetResult(connection_)) {
    BtrvServerResult result(raw);
    const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
    if (int failed = StatusOf(raw)) {
      // The server uses 57014 for any cancelled statement, so it counts as a stop only if this
      // call sent the cancel.
      status = cancelled && state && std::string(state) == "57014" ? BTRV_STATUS_BUILD_STOPPED : failed;
    }
  }
  if (PQstatus(connection_) != CONNECTION_OK) broken_ = true;
  return broken_ ? BTRV_STATUS_SERVER_LOST : status;
}

// Clears both sides, as preparing a name that the server still knows would fail. The next Run with
// a name prepares it again.
int BtrvServerSession::Forget() {
  prepared_.clear();
  return RunScript("DEALLOCATE ALL");
}

// Takes in what has arrived without waiting for more, and empties the whole queue, so several
// notifications give one true.
bool BtrvServerSession::Notified() {
  if (broken_) return false;
  if (!PQconsumeInput(connection_) || PQstatus(connection_) != CONNECTION_OK) {
    broken_ = true;
    return false;
  }
  bool notified = false;
  const int self = PQbackendPID(connection_);
  while (PGnotify* notification = PQnotifies(connection_)) {
    // PostgreSQL also delivers a session's own notifications back to it; these are skipped, as
    // they report changes made on this connection.
    if (notification->be_pid != self) notified = true;
    PQfreemem(notification);
  }
  return notified;
}
