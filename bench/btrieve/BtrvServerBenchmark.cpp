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
// The cluster is the tests' private one (tests/support/PrivatePostgres.h), durable (fsync on).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvServerConnection.h"
#include "platform/btrieve/BtrvServerSchema.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/btrcall.h"
#include "tests/support/PrivatePostgres.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kRecordLength = 100;
std::uint32_t recordCount = 100000;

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

// The SQLite side, through BTRCALL.
struct SqliteFile {
  unsigned char block[BTRV_POSITION_BLOCK_SIZE] = {};
  std::string path;

  explicit SqliteFile(std::string at) : path(std::move(at)) {
    std::string definition = Definition();
    std::string key = PathKey();
    unsigned int length = static_cast<unsigned int>(definition.size());
    unsigned char create[BTRV_POSITION_BLOCK_SIZE] = {};
    BTRCALL(BTRV_OP_CREATE, create, definition.data(), &length, key.data(), 255, BTRV_CREATE_REPLACE);
    unsigned int none = 0;
    BTRCALL(BTRV_OP_OPEN, block, nullptr, &none, key.data(), 255, 0);
  }
  ~SqliteFile() { BTRCALL(BTRV_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0); }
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
  SqliteFile sqlite{Folder() + "/DATA.DAT"};
  ServerFile server{Link("bench_data")};
  DataSet() {
    SqliteFile::Transaction(BTRV_OP_BEGIN_TRANSACTION);
    for (std::string& record : records) sqlite.Insert(record);
    SqliteFile::Transaction(BTRV_OP_END_TRANSACTION);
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
          SqliteFile sqlite(Folder() + "/INSERT.DAT");
          const auto start = Clock::now();
          if (kInTransaction) SqliteFile::Transaction(BTRV_OP_BEGIN_TRANSACTION);
          for (std::string& record : records) {
            if (sqlite.Insert(record) != 0) state.SkipWithError("Insert failed");
          }
          if (kInTransaction) SqliteFile::Transaction(BTRV_OP_END_TRANSACTION);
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

}  // namespace

BENCHMARK(ServerGetEqual)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(ServerGetNext)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ServerInsertCommitted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ServerInsertInTransaction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::string flag = "--btrv_records=";
    if (argument.rfind(flag, 0) == 0) {
      recordCount = static_cast<std::uint32_t>(std::stoul(argument.substr(flag.size())));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
