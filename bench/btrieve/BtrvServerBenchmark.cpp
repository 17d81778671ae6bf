// A linked data file on a private PostgreSQL cluster (Unix socket, same machine) against a
// SQLite data file through BTRCALL, on the same records, in the same run.
//
//   btrieve_server_bench [--btrv_records=N] [Google Benchmark flags]
//
// N records of 100 bytes (default 100000), a unique 4-byte integer key at offset 0. Each
// benchmark measures both sides in every iteration, the server's first every other one, and
// reports the ratio as a counter:
// - ServerGetEqual: 20000 lookups through the key (goal: ratio_sqlite <= 15).
// - ServerGetNext: Get First then Get Next through every record, the server reading ahead
//   (goal: rate_ratio >= 0.7).
// - ServerInsertCommitted: 500 inserts, each committed (and flushed) alone (goal:
//   rate_ratio >= 0.75).
// - ServerInsertInTransaction: 10000 inserts in one transaction (reported: a round trip each).
// - ServerCreateIndex: on a linked file of M records (--btrv_build_records=M, default 1000000),
//   Create Index of a 20-byte text key through BTRCALL (CREATE INDEX CONCURRENTLY) against a
//   plain CREATE INDEX of the same key function on the same rows, while a writer inserts
//   without pause and times each insert (goals: ratio_plain <= 1.2, worst_ours_ms <= 20); the
//   same build on a SQLite file of the same records is reported beside them.
// - ServerSixteenClients: 16 client processes, each for 4 s: 80 % walks (Get Equal at a random
//   id, then 20 Get Next), 20 % inserts each committed alone, on the linked file, on the SQLite
//   file as the engine runs it on a local disk (WAL) and as it runs it on a share (the rollback
//   journal; statfs made to say NFS in every process that opens it, the file itself local)
//   (goal: ratio_share >= 1.5, the server's operations per second over the shared file's;
//   ratio_sqlite against the local file).
// The cluster is the tests' private one (tests/support/PrivatePostgres.h), durable (fsync on).
// Both sides of the two last benchmarks run through BTRCALL, the server's behind a link file.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerNames.h"
#include "platform/btrieve/BtrvServerSession.h"
#include "platform/btrieve/BtrvServerSchema.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/SystemCalls.h"
#include "tests/support/PrivatePostgres.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kRecordLength = 100;
std::uint32_t recordCount = 100000;
std::uint32_t buildRecords = 1000000;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Definition() {
  std::string definition(16, '\0');
  definition[0] = static_cast<char>(kRecordLength);
  definition[3] = 0x10;  // 4096-byte pages
  definition[4] = 1;
  std::string key(16, '\0');
  key[0] = 1;
  key[2] = 4;
  key[5] = 0x01;  // extended type
  key[10] = BTRV_TYPE_INTEGER;
  return definition + key;
}

std::vector<std::string> Records(std::uint32_t count) {
  std::mt19937 random(1);
  std::vector<std::string> records;
  for (std::uint32_t id = 0; id < count; ++id) {
    std::string record(kRecordLength, '\0');
    std::memcpy(record.data(), &id, 4);
    for (unsigned i = 4; i < kRecordLength; ++i) record[i] = static_cast<char>('a' + random() % 26);
    records.push_back(record);
  }
  return records;
}

// A data file through BTRCALL: the SQLite side, or a linked file by the path of its link file.
struct CalledFile {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  std::string path;

  // Makes the file afresh at `at` (replacing it) when `create`, then opens it.
  explicit CalledFile(std::string at, bool create = true) : path(std::move(at)) {
    std::string key = PathKey();
    if (create) {
      std::string definition = Definition();
      unsigned int length = static_cast<unsigned int>(definition.size());
      unsigned char made[BTRV_POSITION_BLOCK_SIZE] = {};
      BTRCALL(BTRV_OP_CREATE, made, definition.data(), &length, key.data(), 255, BTRV_CREATE_REPLACE);
    }
    unsigned int none = 0;
    BTRCALL(BTRV_OP_OPEN, block, nullptr, &none, key.data(), 255, 0);
  }
  ~CalledFile() { BTRCALL(BTRV_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0); }
  std::string PathKey() const {
    std::string key(256, '\0');
    std::memcpy(key.data(), path.data(), path.size());
    return key;
  }
  short Insert(std::string& record) {
    unsigned int length = kRecordLength;
    unsigned char key[255];
    return BTRCALL(BTRV_OP_INSERT, block, record.data(), &length, key, 255, -1);
  }
  short Get(unsigned short operation, std::uint32_t id, unsigned char* data) {
    unsigned int length = kRecordLength;
    unsigned char key[255];
    std::memcpy(key, &id, 4);
    return BTRCALL(operation, block, data, &length, key, 255, 0);
  }
  // Key `number` on the 20 bytes after the id, duplicates allowed, made by Create Index.
  short CreateTextKey(int number) {
    std::string blocks(16, '\0');
    blocks[0] = 5;
    blocks[2] = 20;
    blocks[4] = BTRV_KEY_DUPLICATES;
    blocks[5] = 0x01;  // extended type
    blocks[10] = BTRV_TYPE_STRING;
    unsigned int length = static_cast<unsigned int>(blocks.size());
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_CREATE_INDEX, block, blocks.data(), &length, key, 255,
                   static_cast<signed char>(128 + number));
  }
  short DropKey(int number) {
    unsigned char key[256] = {};
    return BTRCALL(BTRV_OP_DROP_INDEX, block, nullptr, nullptr, key, 255, static_cast<signed char>(number));
  }
  static short Transaction(unsigned short operation) {
    return BTRCALL(operation, nullptr, nullptr, nullptr, nullptr, 0, 0);
  }
};

// The server side, through the backend's classes as the dispatch drives them: a connection
// leased per call, the transaction's kept to its end.
struct ServerFile {
  std::shared_ptr<BtrvServerTable> table;
  BtrvCursor cursor;

  explicit ServerFile(const BtrvLink& link) {
    BtrvFileDefinition definition;
    const std::string bytes = Definition();
    BtrvFileDefinition::Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), definition);
    BtrvServerSchema::CreateFile(link, definition, true);
    table = BtrvServerTable::Acquire(link, BtrvFileIdentity{});
    table->AddBlock();
  }
  ~ServerFile() { table->RemoveBlock(); }

  template <typename Operation>
  short Call(Operation operation) {
    std::shared_ptr<BtrvServerConnection> connection;
    if (int status = table->LeaseServer(connection)) return static_cast<short>(status);
    const int status = operation(*connection);
    table->ReturnServer(std::move(connection));
    return static_cast<short>(status);
  }
  short Insert(BtrvServerConnection& connection, std::string& record) REQUIRES(connection.Mutex()) {
    unsigned char key[255];
    return static_cast<short>(connection.Insert(cursor, reinterpret_cast<const unsigned char*>(record.data()),
                                                record.size(), -1, BtrvBuffer{key, sizeof key}));
  }
  short Insert(std::string& record) {
    return Call([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());
      return Insert(c, record);
    });
  }
  short Get(BtrvSeek seek, std::uint32_t id, unsigned char* data) {
    unsigned char key[255];
    std::memcpy(key, &id, 4);
    std::size_t written = 0;
    return Call([&](BtrvServerConnection& c) {
      VMutex::Hold hold(c.Mutex());

      return c.Get(cursor, seek, 0, BtrvBuffer{key, sizeof key}, BtrvBuffer{data, kRecordLength}, written);
    });
  }
  // Inserts `records` in one transaction on one connection.
  short InsertInTransaction(std::vector<std::string>& records) {
    std::shared_ptr<BtrvServerConnection> connection;
    if (int status = table->LeaseServer(connection)) return static_cast<short>(status);
    VMutex::Hold hold(connection->Mutex());
    int status = connection->BeginTransaction();
    for (std::string& record : records) {
      if (status == 0) status = Insert(*connection, record);
    }
    if (status == 0) status = connection->CommitTransaction();
    connection->RollbackTransaction();
    return static_cast<short>(status);
  }
};

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/btrv-server-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder;
}

BtrvLink Link(const std::string& table) {
  std::string why;
  PrivatePostgres* cluster = PrivatePostgres::Shared(why);
  BtrvLink link;
  if (cluster) link.server = {{"host", cluster->SocketFolder()}, {"dbname", "postgres"}, {"user", "postgres"}};
  link.table = table;
  return link;
}

bool ClusterRuns(benchmark::State& state) {
  std::string why;
  if (PrivatePostgres::Shared(why)) return true;
  state.SkipWithError(("PostgreSQL cannot run here: " + why).c_str());
  return false;
}

// Both files filled with the same records once.
struct DataSet {
  std::vector<std::string> records = Records(recordCount);
  CalledFile sqlite{Folder() + "/DATA.DAT"};
  ServerFile server{Link("bench_data")};
  DataSet() {
    CalledFile::Transaction(BTRV_OP_BEGIN_TRANSACTION);
    for (std::string& record : records) sqlite.Insert(record);
    CalledFile::Transaction(BTRV_OP_END_TRANSACTION);
    server.InsertInTransaction(records);
  }
  static DataSet& Get() {
    static DataSet data;
    return data;
  }
};

template <class Ours, class Peer>
void Alternately(bool& oursFirst, Ours ours, Peer peer) {
  if (oursFirst) {
    ours();
    peer();
  } else {
    peer();
    ours();
  }
  oursFirst = !oursFirst;
}

void ServerGetEqual(benchmark::State& state) {
  if (!ClusterRuns(state)) return;
  DataSet& data = DataSet::Get();
  constexpr int kLookups = 20000;
  std::mt19937 random(3);
  std::vector<std::uint32_t> ids(kLookups);
  for (auto& id : ids) id = random() % recordCount;
  unsigned char record[kRecordLength];
  double ours = 0, peer = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    Alternately(
        oursFirst,
        [&] {
          const auto start = Clock::now();
          for (std::uint32_t id : ids) {
            if (data.server.Get(BtrvSeek::kEqual, id, record) != 0) state.SkipWithError("server Get Equal failed");
          }
          const double elapsed = Seconds(start);
          ours += elapsed;
          state.SetIterationTime(elapsed);
        },
        [&] {
          const auto start = Clock::now();
          for (std::uint32_t id : ids) {
            if (data.sqlite.Get(BTRV_OP_GET_EQUAL, id, record) != 0) state.SkipWithError("Get Equal failed");
          }
          peer += Seconds(start);
        });
    benchmark::DoNotOptimize(record);
  }
  const double lookups = static_cast<double>(kLookups) * state.iterations();
  state.counters["ours_us"] = ours / lookups * 1e6;
  state.counters["sqlite_us"] = peer / lookups * 1e6;
  state.counters["ratio_sqlite"] = ours / peer;
}

void ServerGetNext(benchmark::State& state) {
  if (!ClusterRuns(state)) return;
  DataSet& data = DataSet::Get();
  unsigned char record[kRecordLength];
  double ours = 0, peer = 0;
  bool oursFirst = true;
  std::uint32_t met = 0;
  for (auto _ : state) {
    Alternately(
        oursFirst,
        [&] {
          const auto start = Clock::now();
          met = 0;
          for (short status = data.server.Get(BtrvSeek::kFirst, 0, record); status == 0;
               status = data.server.Get(BtrvSeek::kNext, 0, record))
            ++met;
          const double elapsed = Seconds(start);
          ours += elapsed;
          state.SetIterationTime(elapsed);
          if (met != recordCount) state.SkipWithError("the server's walk missed records");
        },
        [&] {
          const auto start = Clock::now();
          std::uint32_t count = 0;
          for (short status = data.sqlite.Get(BTRV_OP_GET_FIRST, 0, record); status == 0;
               status = data.sqlite.Get(BTRV_OP_GET_NEXT, 0, record))
            ++count;
          peer += Seconds(start);
          if (count != recordCount) state.SkipWithError("the walk missed records");
        });
  }
  const double steps = static_cast<double>(recordCount) * state.iterations();
  state.counters["ours_rate"] = benchmark::Counter(steps / ours);
  state.counters["sqlite_rate"] = benchmark::Counter(steps / peer);
  state.counters["rate_ratio"] = peer / ours;
}

template <bool kInTransaction>
void ServerInsert(benchmark::State& state) {
  if (!ClusterRuns(state)) return;
  const std::size_t inserts = kInTransaction ? 10000 : 500;
  std::vector<std::string> records = Records(static_cast<std::uint32_t>(inserts));
  double ours = 0, peer = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    Alternately(
        oursFirst,
        [&] {
          ServerFile server(Link(kInTransaction ? "bench_insert_transaction" : "bench_insert"));
          const auto start = Clock::now();
          if (kInTransaction) {
            if (server.InsertInTransaction(records) != 0) state.SkipWithError("server inserts failed");
          } else {
            for (std::string& record : records) {
              if (server.Insert(record) != 0) state.SkipWithError("server Insert failed");
            }
          }
          const double elapsed = Seconds(start);
          ours += elapsed;
          state.SetIterationTime(elapsed);
        },
        [&] {
          CalledFile sqlite(Folder() + "/INSERT.DAT");
          const auto start = Clock::now();
          if (kInTransaction) CalledFile::Transaction(BTRV_OP_BEGIN_TRANSACTION);
          for (std::string& record : records) {
            if (sqlite.Insert(record) != 0) state.SkipWithError("Insert failed");
          }
          if (kInTransaction) CalledFile::Transaction(BTRV_OP_END_TRANSACTION);
          peer += Seconds(start);
        });
  }
  const double count = static_cast<double>(inserts) * state.iterations();
  state.counters["ours_rate"] = benchmark::Counter(count / ours);
  state.counters["sqlite_rate"] = benchmark::Counter(count / peer);
  state.counters["rate_ratio"] = peer / ours;
}

void ServerInsertCommitted(benchmark::State& state) { ServerInsert<false>(state); }
void ServerInsertInTransaction(benchmark::State& state) { ServerInsert<true>(state); }

// A link file at `path` to `table` on the private cluster.
void WriteLink(const std::string& path, const std::string& table) {
  std::string why;
  PrivatePostgres* cluster = PrivatePostgres::Shared(why);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "vormak-link 1\nserver=host='" << (cluster ? cluster->SocketFolder() : "") << "' dbname=postgres"
      << " user=postgres\ntable=" << table << "\n";
}

// Fills the file at `path` (made afresh) with records 0 .. count-1 in one transaction.
void Fill(const std::string& path, std::uint32_t count) {
  CalledFile file(path);
  std::mt19937 random(1);
  CalledFile::Transaction(BTRV_OP_BEGIN_TRANSACTION);
  for (std::uint32_t id = 0; id < count; ++id) {
    std::string record(kRecordLength, '\0');
    std::memcpy(record.data(), &id, 4);
    for (unsigned i = 4; i < kRecordLength; ++i) record[i] = static_cast<char>('a' + random() % 26);
    file.Insert(record);
  }
  CalledFile::Transaction(BTRV_OP_END_TRANSACTION);
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Inserts new records into the file at `path` without pause, each committed alone, from
// construction to Stop, each timed.
class TimedWriter {
 public:
  explicit TimedWriter(const std::string& path)
      : thread_([this, path] {
          CalledFile file(path, false);
          std::uint32_t id = 0x40000000u;
          std::string record(kRecordLength, 'w');
          while (!stop_) {
            std::memcpy(record.data(), &id, 4);
            const auto start = Clock::now();
            const short status = file.Insert(record);
            const auto end = Clock::now();
            if (status == 0) ++id;
            VMutex::Hold hold(mutex_);
            writes_.push_back({start, end});
          }
        }) {}
  ~TimedWriter() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The longest insert that was under way at some time in [from, to), in milliseconds, and how
  // many were.
  std::pair<double, std::size_t> WorstBetween(Clock::time_point from, Clock::time_point to) {
    VMutex::Hold hold(mutex_);
    double worst = 0;
    std::size_t count = 0;
    for (const auto& [start, end] : writes_) {
      if (end <= from || start >= to) continue;
      worst = std::max(worst, Milliseconds(end - start));
      ++count;
    }
    return {worst, count};
  }

 private:
  std::atomic<bool> stop_{false};
  VMutex mutex_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> writes_ GUARDED_BY(mutex_);
  std::thread thread_;
};

// The linked file of the build benchmark, with key 1 made once by Create Index: its function
// is the one the plain build indexes, the same expression as the key Create Index builds as
// key 2.
struct BuildSet {
  std::string link = Folder() + "/BUILD.LNK";
  std::string sqlite = Folder() + "/BUILD.DAT";
  BtrvServerNames names{"bench_build"};
  BuildSet() {
    WriteLink(link, "bench_build");
    Fill(link, buildRecords);
    Fill(sqlite, buildRecords);
    CalledFile file(link, false);
    file.CreateTextKey(1);
  }
  static BuildSet& Get() {
    static BuildSet set;
    return set;
  }
};

void ServerCreateIndex(benchmark::State& state) {
  if (!ClusterRuns(state)) return;
  BuildSet& set = BuildSet::Get();
  std::unique_ptr<BtrvServerSession> session;
  BtrvServerResult result;
  if (BtrvServerSession::Connect(Link("bench_build"), "", session) != 0 ||
      session->Run("SELECT max(index_number) FROM " + set.names.Keys(), result) != 0 || result.Rows() != 1) {
    state.SkipWithError("cannot read the file's keys");
    return;
  }
  const std::string keyOne = set.names.KeyFunction(result.Number(0, 0));
  const std::string plainIndex = BtrvServerNames("bench_plain").Index(1);
  std::vector<double> ours, plain, sqlite;
  double worstOurs = 0, worstPlain = 0;
  std::size_t writesOurs = 0, writesPlain = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    CalledFile file(set.link, false);
    TimedWriter writer(set.link);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Clock::time_point oursStart, oursEnd, plainStart, plainEnd;
    Alternately(
        oursFirst,
        [&] {
          oursStart = Clock::now();
          if (file.CreateTextKey(2) != 0) state.SkipWithError("Create Index failed");
          oursEnd = Clock::now();
          ours.push_back(std::chrono::duration<double>(oursEnd - oursStart).count());
          state.SetIterationTime(ours.back());
          if (file.DropKey(2) != 0) state.SkipWithError("Drop Index failed");
        },
        [&] {
          BtrvServerResult ignored;
          plainStart = Clock::now();
          if (session->Run("CREATE INDEX " + plainIndex + " ON " + set.names.Records() + " (" + keyOne +
                               "(data), id)",
                           ignored) != 0)
            state.SkipWithError("the plain CREATE INDEX failed");
          plainEnd = Clock::now();
          plain.push_back(std::chrono::duration<double>(plainEnd - plainStart).count());
          session->Run("DROP INDEX vormak." + plainIndex, ignored);
        });
    // Only now has every insert that waited for a build ended and been timed.
    writer.Stop();
    const auto [worstDuringOurs, countOurs] = writer.WorstBetween(oursStart, oursEnd);
    const auto [worstDuringPlain, countPlain] = writer.WorstBetween(plainStart, plainEnd);
    worstOurs = std::max(worstOurs, worstDuringOurs);
    worstPlain = std::max(worstPlain, worstDuringPlain);
    writesOurs += countOurs;
    writesPlain += countPlain;
    CalledFile onSqlite(set.sqlite, false);
    const auto start = Clock::now();
    if (onSqlite.CreateTextKey(1) != 0) state.SkipWithError("Create Index on the SQLite file failed");
    sqlite.push_back(Seconds(start));
    onSqlite.DropKey(1);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  };
  state.counters["ours_ms"] = median(ours) * 1e3;
  state.counters["plain_ms"] = median(plain) * 1e3;
  state.counters["sqlite_ms"] = median(sqlite) * 1e3;
  state.counters["ratio_plain"] = median(ours) / median(plain);
  state.counters["worst_ours_ms"] = worstOurs;
  state.counters["worst_plain_ms"] = worstPlain;
  state.counters["writes_during_ours"] = static_cast<double>(writesOurs);
  state.counters["writes_during_plain"] = static_cast<double>(writesPlain);
}

constexpr int kClients = 16;
constexpr int kClientSeconds = 4;

// Every folder on an NFS share, as statfs tells the engine: it runs a SQLite file with the
// rollback journal, as on a dossier's shared folder.
int ShareStatfs(const char* path, struct statfs* status) {
  const auto standard = reinterpret_cast<int (*)(const char*, struct statfs*)>(SystemCalls::Default("statfs"));
  const int rc = standard(path, status);
  status->f_type = 0x6969;
  return rc;
}
void SeeEveryFolderAsAShare(bool share) {
  SystemCalls::Set("statfs", share ? reinterpret_cast<SystemCallPointer>(&ShareStatfs) : nullptr);
}

// One client of ServerSixteenClients, a process of its own (this program started again with
// --btrv_client=PATH,N,SHARE): for kClientSeconds, 80 % walks and 20 % inserts on the file at
// PATH, every folder seen as a share when SHARE is 1; prints its walks, inserts and failed calls.
int RunClient(const std::string& argument) {
  const std::size_t shareComma = argument.rfind(',');
  const std::size_t comma = argument.rfind(',', shareComma - 1);
  const std::string path = argument.substr(0, comma);
  const std::uint32_t client = static_cast<std::uint32_t>(std::stoul(argument.substr(comma + 1)));
  SeeEveryFolderAsAShare(argument.substr(shareComma + 1) == "1");
  CalledFile file(path, false);
  std::mt19937 random(client);
  std::uint32_t next = 0x50000000u + client * 0x01000000u;
  std::string record(kRecordLength, 'c');
  unsigned char data[kRecordLength];
  long walks = 0, inserts = 0, failures = 0;
  const auto end = Clock::now() + std::chrono::seconds(kClientSeconds);
  while (Clock::now() < end) {
    if (random() % 5 == 0) {
      std::memcpy(record.data(), &next, 4);
      if (file.Insert(record) == 0) {
        ++next;
        ++inserts;
      } else {
        ++failures;
      }
      continue;
    }
    short status = file.Get(BTRV_OP_GET_EQUAL, static_cast<std::uint32_t>(random() % recordCount), data);
    for (int step = 0; step < 20 && status == 0; ++step) status = file.Get(BTRV_OP_GET_NEXT, 0, data);
    if (status == 0 || status == BTRV_STATUS_END_OF_FILE) {
      ++walks;
    } else {
      ++failures;
    }
  }
  std::printf("%ld %ld %ld\n", walks, inserts, failures);
  return 0;
}

// Runs kClients clients on the file at `path` at once; their operations per second in all.
double RunClients(const std::string& path, bool share, long& failures) {
  std::vector<std::pair<pid_t, FILE*>> clients;
  for (int client = 0; client < kClients; ++client) {
    int output[2];
    if (pipe(output) != 0) break;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string self = "/proc/self/exe";
    std::string role = "--btrv_client=" + path + "," + std::to_string(client) + (share ? ",1" : ",0");
    std::string records = "--btrv_records=" + std::to_string(recordCount);
    char* arguments[] = {self.data(), role.data(), records.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
      close(output[0]);
      continue;
    }
    clients.push_back({pid, fdopen(output[0], "r")});
  }
  long operations = 0;
  failures = 0;
  for (auto& [pid, output] : clients) {
    long walks = 0, inserts = 0, failed = 0;
    if (std::fscanf(output, "%ld %ld %ld", &walks, &inserts, &failed) != 3) failed = 1;
    operations += walks + inserts;
    failures += failed;
    std::fclose(output);
    waitpid(pid, nullptr, 0);
  }
  if (clients.size() != kClients) failures += 1;
  return static_cast<double>(operations) / kClientSeconds;
}

void ServerSixteenClients(benchmark::State& state) {
  if (!ClusterRuns(state)) return;
  const std::string link = Folder() + "/CLIENTS.LNK";
  const std::string local = Folder() + "/CLIENTS.DAT";
  const std::string shared = Folder() + "/SHARED.DAT";
  WriteLink(link, "bench_clients");
  double ours = 0, onLocal = 0, onShare = 0;
  long failures = 0;
  bool serverFirst = false;
  const auto run = [&](const std::string& path, bool share, double& rate) {
    long failed = 0;
    rate += RunClients(path, share, failed);
    failures += failed;
  };
  for (auto _ : state) {
    Fill(link, recordCount);
    Fill(local, recordCount);
    SeeEveryFolderAsAShare(true);
    Fill(shared, recordCount);
    SeeEveryFolderAsAShare(false);
    // The server between the two files, first or last every other iteration.
    serverFirst = !serverFirst;
    if (serverFirst) {
      run(link, false, ours);
      run(shared, true, onShare);
      run(local, false, onLocal);
    } else {
      run(local, false, onLocal);
      run(shared, true, onShare);
      run(link, false, ours);
    }
    state.SetIterationTime(kClientSeconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ours_ops_per_s"] = ours / iterations;
  state.counters["sqlite_ops_per_s"] = onLocal / iterations;
  state.counters["share_ops_per_s"] = onShare / iterations;
  state.counters["ratio_sqlite"] = ours / onLocal;
  state.counters["ratio_share"] = ours / onShare;
  state.counters["failed_calls"] = static_cast<double>(failures);
}

}  // namespace

BENCHMARK(ServerGetEqual)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(ServerGetNext)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ServerInsertCommitted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ServerInsertInTransaction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ServerCreateIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(ServerSixteenClients)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  std::vector<char*> arguments;
  std::string client;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&](const std::string& flag) {
      return argument.rfind(flag, 0) == 0 ? std::optional<std::string>(argument.substr(flag.size())) : std::nullopt;
    };
    if (auto records = value("--btrv_records=")) {
      recordCount = static_cast<std::uint32_t>(std::stoul(*records));
    } else if (auto records = value("--btrv_build_records=")) {
      buildRecords = static_cast<std::uint32_t>(std::stoul(*records));
    } else if (auto path = value("--btrv_client=")) {
      client = *path;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  if (!client.empty()) return RunClient(client);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
