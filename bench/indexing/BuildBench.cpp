// A build of one key on the same records by this project and by its peers, in the same run, while
// a writer of the same table inserts a record every millisecond:
// - BM_Build/0/N: this project, from Get to OnDone of the key BALANCE, JOINED descending on the
//   sample table of N records (the library's background build, the engine's Create Index);
// - BM_Build/1/N: SQLite's own CREATE INDEX on (balance, joined DESC) of a table of the same
//   records (code, balance, joined and the whole record), WAL journal and synchronous=FULL as the
//   engine's files, after its own insert loop of those records in one transaction;
// - BM_Build/2/N and BM_Build/3/N: PostgreSQL's CREATE INDEX and CREATE INDEX CONCURRENTLY on
//   the same table in a private cluster (tests/support/PrivatePostgres.h), one process a build
//   (max_parallel_maintenance_workers = 0, as the other builds run on one thread); skipped, with
//   the reason, where PostgreSQL cannot run.
// Each reports as manual time the build and, as counters, "load_ms" (SQLite's and PostgreSQL's
// insert loop of the records), "writer_max_ms" (the longest insert of the writer while the build
// ran: what an application writing to the table waits), "writer_inserts" and, for the builds
// that run in this process (0 and 1), "peak_mib": the most heap the process held during the
// build above what it held before (the allocator's count, sampled every millisecond).
// bench/indexing/build_ratios.py turns a JSON run into rows and curves.

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/indexing/IndexingBenchSupport.h"
#include "tests/support/PrivatePostgres.h"

namespace {

using namespace indexing_bench;

constexpr unsigned kBalanceOffset = 60;
constexpr unsigned kJoinedOffset = 64;
constexpr unsigned kRecordLength = 68;

// --- Memory -------------------------------------------------------------------------------------

// The heap in use by the whole process (the allocator's own count, large blocks included).
double HeapMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

// The most heap the process held, sampled every millisecond on a thread of its own from its
// creation to Stop, above what it held at its creation.
class PeakMemory {
 public:
  PeakMemory() : base_(HeapMiB()), thread_([this] { Sample(); }) {}
  ~PeakMemory() { Stop(); }
  PeakMemory(const PeakMemory&) = delete;
  PeakMemory& operator=(const PeakMemory&) = delete;

  double Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return peak_ - base_;
  }

 private:
  void Sample() {
    while (!stop_) {
      peak_ = std::max(peak_.load(), HeapMiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peak_ = std::max(peak_.load(), HeapMiB());
  }

  const double base_;
  std::atomic<double> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- The writer ----------------------------------------------------------------------------------

// Calls insert(n) with n = 0, 1, ... every millisecond on a thread of its own while it lives, and
// tells the longest of the calls that overlapped a span of time: what a writer waited then.
class Writer {
 public:
  explicit Writer(std::function<bool(unsigned)> insert) : insert_(std::move(insert)), thread_([this] { Run(); }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Once the writer has started a call after `to`: the calls that overlapped [from, to].
  void Account(Clock::time_point from, Clock::time_point to) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(120), [&] { return lastStart_ > to; });
    for (const Call& call : calls_) {
      if (call.start >= to || call.end <= from) continue;
      longestMs_ = std::max(longestMs_, Seconds(call.end - call.start) * 1e3);
      ++inserts_;
      if (!call.inserted) ++failures_;
    }
    calls_.clear();
  }
  double LongestMs() const { return longestMs_; }
  long Inserts() const { return inserts_; }
  long Failures() const { return failures_; }

 private:
  struct Call {
    Clock::time_point start;
    Clock::time_point end;
    bool inserted;
  };

  void Run() {
    for (unsigned n = 0; !stop_; ++n) {
      const Clock::time_point start = Clock::now();
      {
        std::lock_guard<std::mutex> guard(lock_);
        lastStart_ = start;
      }
      changed_.notify_all();
      const bool inserted = insert_(n);
      const Clock::time_point end = Clock::now();
      {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back({start, end, inserted});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::function<bool(unsigned)> insert_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  Clock::time_point lastStart_{};
  double longestMs_ = 0;
  long inserts_ = 0;
  long failures_ = 0;
  std::thread thread_;
};

std::string WriterCode(unsigned n) {
  char code[16];
  std::snprintf(code, sizeof code, "W%08u", n);
  return code;
}

void ReportWriter(benchmark::State& state, const Writer& writer) {
  state.counters["writer_max_ms"] = writer.LongestMs();
  state.counters["writer_inserts"] = static_cast<double>(writer.Inserts());
  state.counters["writer_failures"] = static_cast<double>(writer.Failures());
}

// --- The records ---------------------------------------------------------------------------------

struct Client {
  std::string code;
  std::int32_t balance;
  std::int32_t joined;
  std::string record;
};

// Every record of the data file but the writers', in the order of key 0.
std::vector<Client> ReadClients(const std::string& path) {
  std::vector<Client> clients;
  EngineFile file(path, BTRV_OPEN_READ_ONLY);
  if (!file.IsOpen()) return clients;
  unsigned char record[512];
  for (bool first = true;; first = false) {
    unsigned length = sizeof record;
    if (file.Get(first ? BTRV_OP_GET_FIRST : BTRV_OP_GET_NEXT, record, length) != 0) break;
    if (record[0] == 'W') continue;  // a writer's record of an earlier build
    Client client{std::string(reinterpret_cast<char*>(record), strnlen(reinterpret_cast<char*>(record), 10)), 0, 0,
                  std::string(reinterpret_cast<char*>(record), length)};
    std::memcpy(&client.balance, record + kBalanceOffset, 4);
    std::memcpy(&client.joined, record + kJoinedOffset, 4);
    clients.push_back(std::move(client));
  }
  return clients;
}

// --- This project ---------------------------------------------------------------------------------

// Inserts the writer's record n into the data file through an open of its own.
bool InsertThroughEngine(EngineFile& file, unsigned n) {
  unsigned char record[kRecordLength] = {};
  const std::string code = WriterCode(n);
  std::memcpy(record, code.data(), code.size());
  const std::int32_t balance = static_cast<std::int32_t>(n % 60000) - 10000;
  const std::int32_t joined = 2020;
  std::memcpy(record + kBalanceOffset, &balance, 4);
  std::memcpy(record + kJoinedOffset, &joined, 4);
  unsigned length = sizeof record;
  return file.Insert(record, length) == 0;
}

void BuildThroughLibrary(benchmark::State& state, unsigned records) {
  BenchDossier* dossier = BenchDossier::With(state, records);
  if (dossier == nullptr) return;
  CountingClient client;
  VIxIndexer indexer(&client, dossier->Large(), "", "");
  const VIxIndex wanted = Request(kNewKey);
  EngineFile writerFile(dossier->File("LARGE.DAT"));
  Writer writer([&](unsigned n) { return InsertThroughEngine(writerFile, n); });
  double peak = 0;
  for (auto _ : state) {
    PeakMemory memory;
    const Clock::time_point from = Clock::now();
    double seconds = 0;
    short key = 0;
    const bool built = TimeBuild(indexer, client, wanted, seconds, key);
    writer.Account(from, from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    peak = std::max(peak, memory.Stop());
    if (!built) {
      state.SkipWithError("the build or the drop failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["peak_mib"] = peak;
  ReportWriter(state, writer);
}

// --- SQLite ------------------------------------------------------------------------------------

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A database of its own beside the dossier, holding `clients` in table clients.
class SqlitePeer {
 public:
  SqlitePeer(const std::string& path, const std::vector<Client>& clients) : path_(path) {
    std::remove(path.c_str());
    if (!Open(db_)) return;
    const Clock::time_point start = Clock::now();
    ok_ = Exec(db_, "CREATE TABLE clients(code TEXT PRIMARY KEY, balance INTEGER, joined INTEGER, record BLOB)") &&
          Load(clients);
    loadSeconds_ = Seconds(Clock::now() - start);
  }
  ~SqlitePeer() {
    sqlite3_close(db_);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  bool Ok() const { return ok_; }
  double LoadSeconds() const { return loadSeconds_; }
  sqlite3* Db() { return db_; }
  // A connection of the writer's own, with a busy timeout longer than any build here.
  bool Open(sqlite3*& db) const {
    return sqlite3_open(path_.c_str(), &db) == SQLITE_OK && Exec(db, "PRAGMA journal_mode=WAL") &&
           Exec(db, "PRAGMA synchronous=FULL") && sqlite3_busy_timeout(db, 60000) == SQLITE_OK;
  }

 private:
  bool Load(const std::vector<Client>& clients) {
    sqlite3_stmt* insert = nullptr;
    if (!Exec(db_, "BEGIN") ||
        sqlite3_prepare_v2(db_, "INSERT INTO clients VALUES(?, ?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
      return false;
    bool ok = true;
    for (const Client& c : clients) {
      sqlite3_bind_text(insert, 1, c.code.data(), static_cast<int>(c.code.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, c.balance);
      sqlite3_bind_int(insert, 3, c.joined);
      sqlite3_bind_blob(insert, 4, c.record.data(), static_cast<int>(c.record.size()), SQLITE_STATIC);
      ok = ok && sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return ok && Exec(db_, "COMMIT");
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  bool ok_ = false;
  double loadSeconds_ = 0;
};

bool InsertThroughSqlite(sqlite3* db, unsigned n) {
  const std::string sql = "INSERT INTO clients VALUES('" + WriterCode(n) + "', " +
                          std::to_string(static_cast<int>(n % 60000) - 10000) + ", 2020, zeroblob(68))";
  return Exec(db, sql.c_str());
}

void BuildThroughSqlite(benchmark::State& state, unsigned records) {
  BenchDossier* dossier = BenchDossier::With(state, records);
  if (dossier == nullptr) return;
  SqlitePeer peer(dossier->File("PEER.sqlite"), ReadClients(dossier->File("LARGE.DAT")));
  sqlite3* writerDb = nullptr;
  if (!peer.Ok() || !peer.Open(writerDb)) {
    sqlite3_close(writerDb);
    state.SkipWithError("cannot make the SQLite table");
    return;
  }
  double peak = 0;
  {
    Writer writer([&](unsigned n) { return InsertThroughSqlite(writerDb, n); });
    for (auto _ : state) {
      PeakMemory memory;
      const Clock::time_point start = Clock::now();
      const bool built = Exec(peer.Db(), "CREATE INDEX by_balance ON clients(balance, joined DESC)");
      const Clock::time_point end = Clock::now();
      state.SetIterationTime(Seconds(end - start));
      writer.Account(start, end);
      peak = std::max(peak, memory.Stop());
      if (!built || !Exec(peer.Db(), "DROP INDEX by_balance")) {
        state.SkipWithError("CREATE INDEX failed");
        break;
      }
    }
    ReportWriter(state, writer);
  }
  sqlite3_close(writerDb);
  state.counters["peak_mib"] = peak;
  state.counters["load_ms"] = peer.LoadSeconds() * 1e3;
}

// --- PostgreSQL ----------------------------------------------------------------------------------

// One connection to the private cluster.
class PgConnection {
 public:
  explicit PgConnection(const std::string& where) : connection_(PQconnectdb(where.c_str())) {}
  ~PgConnection() { PQfinish(connection_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool Ok() const { return PQstatus(connection_) == CONNECTION_OK; }
  bool Exec(const std::string& sql) {
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  // COPY of `clients` into table clients.
  bool Copy(const std::vector<Client>& clients) {
    PGresult* result = PQexec(connection_, "COPY clients FROM STDIN");
    const bool started = PQresultStatus(result) == PGRES_COPY_IN;
    PQclear(result);
    if (!started) return false;
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    bool ok = true;
    for (const Client& c : clients) {
      line = c.code + '\t' + std::to_string(c.balance) + '\t' + std::to_string(c.joined) + "\t\\\\x";
      for (unsigned char byte : c.record) {
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
      }
      line += '\n';
      ok = ok && PQputCopyData(connection_, line.data(), static_cast<int>(line.size())) == 1;
    }
    ok = PQputCopyEnd(connection_, nullptr) == 1 && ok;
    result = PQgetResult(connection_);
    ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    while ((result = PQgetResult(connection_)) != nullptr) PQclear(result);
    return ok;
  }

 private:
  PGconn* connection_;
};

// The table of `records` records in the private cluster, loaded once per record count.
bool PreparePgTable(PgConnection& db, const std::vector<Client>& clients, double& loadSeconds) {
  const Clock::time_point start = Clock::now();
  const bool ok =
      db.Exec("DROP TABLE IF EXISTS clients") &&
      db.Exec("CREATE TABLE clients(code text PRIMARY KEY, balance integer, joined integer, record bytea)") &&
      db.Copy(clients) && db.Exec("VACUUM ANALYZE clients");
  loadSeconds = Seconds(Clock::now() - start);
  return ok;
}

void BuildThroughPostgres(benchmark::State& state, unsigned records, bool concurrently) {
  std::string why;
  PrivatePostgres* cluster = PrivatePostgres::Shared(why);
  if (cluster == nullptr) {
    state.SkipWithError(("PostgreSQL cannot run here: " + why).c_str());
    return;
  }
  BenchDossier* dossier = BenchDossier::With(state, records);
  if (dossier == nullptr) return;
  PgConnection db(cluster->ConnectionString());
  PgConnection writerDb(cluster->ConnectionString());
  double loadSeconds = 0;
  if (!db.Ok() || !writerDb.Ok() || !db.Exec("SET max_parallel_maintenance_workers = 0") ||
      !PreparePgTable(db, ReadClients(dossier->File("LARGE.DAT")), loadSeconds)) {
    state.SkipWithError("cannot make the PostgreSQL table");
    return;
  }
  const std::string create = concurrently ? "CREATE INDEX CONCURRENTLY by_balance ON clients(balance, joined DESC)"
                                          : "CREATE INDEX by_balance ON clients(balance, joined DESC)";
  Writer writer([&](unsigned n) {
    return writerDb.Exec("INSERT INTO clients VALUES('" + WriterCode(n) + "', " +
                         std::to_string(static_cast<int>(n % 60000) - 10000) + ", 2020, '\\x00')");
  });
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool built = db.Exec(create);
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(Seconds(end - start));
    writer.Account(start, end);
    if (!built || !db.Exec("DROP INDEX by_balance")) {
      state.SkipWithError("CREATE INDEX failed");
      break;
    }
  }
  ReportWriter(state, writer);
  state.counters["load_ms"] = loadSeconds * 1e3;
}

void BM_Build(benchmark::State& state) {
  const auto records = static_cast<unsigned>(state.range(1));
  switch (state.range(0)) {
    case 0: return BuildThroughLibrary(state, records);
    case 1: return BuildThroughSqlite(state, records);
    case 2: return BuildThroughPostgres(state, records, false);
    default: return BuildThroughPostgres(state, records, true);
  }
}
BENCHMARK(BM_Build)
    ->ArgNames({"side", "records"})
    ->ArgsProduct({{0, 1, 2, 3}, {10000, 30000, 100000, 300000, 1000000, 3000000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
