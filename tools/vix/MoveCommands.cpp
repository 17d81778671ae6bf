// vix move-to-server and move-to-folder: a table's data file moved between a SQLite file in the
// dossier folder and a table on a PostgreSQL server, behind the same path.
//
// Both hold the data file's index lock and the dossier's exclusive access for their whole
// length, so that no process of the dossier uses the file meanwhile. They make the new file
// beside the old one under a name of its own (a link file that names the server's table, or a
// SQLite file), copy every record in key 0 order through BTRCALL (its keys come with the
// definition that Stat gives, each with its number), and check that the new file holds as many
// records as the old one and the same checksum of the records in key 0 order. Only then one
// rename puts the new file at the data file's path: until that rename the old file is the one
// in use, so an interrupted move leaves it in use, with at most a leftover new file beside it
// (which the next move replaces). The old file is gone from the folder after a move to the
// server; a move to the folder leaves the server's table in place.
//
// The server's table is named after the data file's base name and the dossier folder, so that
// two dossiers on one server never share one. The connection text goes into the link file as
// it is, once it is seen to carry no password (which is never written into the folder); the
// engine refuses anything but where the server is and who connects (status 30).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "coordination/VIxLock.h"
#include "platform/btrieve/btrbuffers.h"
#include "platform/btrieve/btrcall.h"
#include "tools/vix/Commands.h"
#include "tools/vix/EngineFile.h"

namespace {

constexpr std::size_t kTransactionRecords = 1000;
constexpr char kLinkMarker[] = "vormak-link";

// The definition Create takes that makes a file of the same record length, page size, flags
// and keys (each with its number) as `file`, and its record count.
short DefinitionOf(EngineFile& file, std::vector<unsigned char>& definition, std::uint32_t& count) {
  if (short status = file.Stat(definition)) return status;
  BtrvStatHeader stat;
  std::memcpy(&stat, definition.data(), sizeof stat);
  count = stat.recordCount;
  BtrvCreateHeader create{};
  create.recordLength = stat.recordLength;
  create.pageSize = stat.pageSize;
  create.keyCount = stat.keyCount;
  create.fileFlags = static_cast<std::uint16_t>(stat.fileFlags | BTRV_FILE_KEY_NUMBERS_GIVEN);
  std::memcpy(definition.data(), &create, sizeof create);
  return 0;
}

short Transaction(unsigned short operation) { return BTRCALL(operation, nullptr, nullptr, nullptr, nullptr, 0, 0); }

// The records' count and a checksum of them in key 0 order (FNV-1a over each record's length
// and bytes).
struct Tally {
  std::uint64_t count = 0;
  std::uint64_t checksum = 0xcbf29ce484222325ull;
  void Add(const std::vector<unsigned char>& record) {
    const std::uint64_t size = record.size();
    Mix(reinterpret_cast<const unsigned char*>(&size), sizeof size);
    Mix(record.data(), record.size());
    ++count;
  }
  void Mix(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) checksum = (checksum ^ bytes[i]) * 0x100000001b3ull;
  }
  bool operator==(const Tally&) const = default;
};

// Walks `file` in key 0 order, handing each record to `record` (which may fail with a status).
template <typename Record>
short Walk(EngineFile& file, Record record) {
  std::vector<unsigned char> bytes;
  for (short status = file.Get(BTRV_OP_GET_FIRST, bytes);; status = file.Get(BTRV_OP_GET_NEXT, bytes)) {
    if (status == BTRV_STATUS_END_OF_FILE) return 0;
    if (status != 0) return status;
    if (short failed = record(bytes)) return failed;
  }
}

// Copies `from` into the new file at `to` (made with `from`'s definition) and checks it.
bool Copy(EngineFile& from, const std::string& to, Failure& failure) {
  std::vector<unsigned char> definition;
  std::uint32_t count = 0;
  if (short status = DefinitionOf(from, definition, count))
    return failure = {kFailure, EngineFailure("Stat", to, status)}, false;
  EngineFile target(to);
  if (short status = target.Create(definition))
    return failure = {kFailure, EngineFailure("Create", to, status)}, false;
  if (short status = target.Open(BTRV_OPEN_NORMAL))
    return failure = {kFailure, EngineFailure("Open", to, status)}, false;
  Tally read;
  std::size_t pending = 0;
  short status = Walk(from, [&](std::vector<unsigned char>& record) -> short {
    read.Add(record);
    if (pending == 0) {
      if (short begun = Transaction(BTRV_OP_BEGIN_TRANSACTION)) return begun;
    }
    if (short inserted = target.Insert(record)) return inserted;
    if (++pending < kTransactionRecords) return 0;
    pending = 0;
    return Transaction(BTRV_OP_END_TRANSACTION);
  });
  if (status == 0 && pending > 0) status = Transaction(BTRV_OP_END_TRANSACTION);
  if (status != 0) {
    Transaction(BTRV_OP_ABORT_TRANSACTION);
    return failure = {kFailure, EngineFailure("Copying the records", to, status)}, false;
  }
  Tally written;
  std::vector<unsigned char> copied;
  std::uint32_t copiedCount = 0;
  if ((status = Walk(target, [&](std::vector<unsigned char>& record) -> short { return written.Add(record), 0; })) ||
      (status = DefinitionOf(target, copied, copiedCount)))
    return failure = {kFailure, EngineFailure("Reading back", to, status)}, false;
  if (!(written == read) || read.count != count || copiedCount != count) {
    failure = {kFailure, "the copy at " + to + " does not hold the records of the file (" + std::to_string(count) +
                             " records, " + std::to_string(read.count) + " read, " + std::to_string(written.count) +
                             " copied, checksums " + (written == read ? "equal" : "differ") + ")"};
    return false;
  }
  return true;
}

bool IsLinkFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char start[sizeof kLinkMarker - 1] = {};
  return in.read(start, sizeof start) && std::memcmp(start, kLinkMarker, sizeof start) == 0;
}

// The server's table of the data file: its base name's letters, digits and underscores, and
// the dossier folder's hash, at most 48 characters.
std::string ServerTableName(const std::string& dataFile, const std::string& folder) {
  std::string name;
  for (char c : std::filesystem::path(dataFile).stem().string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    name += plain ? c : '_';
  }
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : std::filesystem::absolute(folder).lexically_normal().string())
    hash = (hash ^ c) * 0x100000001b3ull;
  char suffix[18];
  std::snprintf(suffix, sizeof suffix, "_%016llx", static_cast<unsigned long long>(hash));
  return name.substr(0, 48 - (sizeof suffix - 1)) + suffix;
}

// The data file of `tableName` with its index lock and the dossier's exclusive access held, for
// the length of a move.
class MoveHold {
 public:
  bool Take(Dossier& dossier, const std::string& tableName, Failure& failure) {
    DRubricTable* table = dossier.Table(tableName, failure);
    if (table == nullptr) return false;
    path_ = DataFileOf(table);
    lock_.SetPath(Chaine(path_.c_str()));
    if (!lock_.Lock()) return failure = {kFailure, "the index lock of " + path_ + " is held elsewhere"}, false;
    if (!lock_.LockFolder(&dossier.Handler()))
      return failure = {kFailure, "the dossier " + dossier.Folder() + " is open elsewhere"}, false;
    return true;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  VIxLock lock_;
};

// Moves the data file whose hold is `hold` to the new file at `staged` (a link file or a path
// for a SQLite file), and puts it in place with one rename once checked.
int Move(const Output& out, const MoveHold& hold, const std::string& staged, const std::string& where) {
  Failure failure;
  bool copied = false;
  {
    EngineFile from(hold.Path());
    if (short status = from.Open(BTRV_OPEN_NORMAL))
      return out.Fail({kFailure, EngineFailure("Open", hold.Path(), status)});
    copied = Copy(from, staged, failure);
  }
  if (!copied) {
    std::remove(staged.c_str());
    return out.Fail(failure);
  }
  if (std::rename(staged.c_str(), hold.Path().c_str()) != 0) {
    std::remove(staged.c_str());
    return out.Fail({kFailure, "the new file cannot take the place of " + hold.Path()});
  }
  if (out.IsJson()) {
    out.Document(Json::Object().Set("file", Json::String(hold.Path())).Set("now", Json::String(where)));
  } else {
    out.Line(hold.Path() + " now lives " + where);
  }
  return kSuccess;
}

std::string StagedName(const std::string& path) { return path + ".moving-" + std::to_string(getpid()); }

// Whether a --server text might carry a secret: a password or password file keyword, or a URI
// (which may hold one). The engine refuses such a link file anyway; this refuses it before its
// text is written into the shared folder, where even a file removed a moment later is a
// password stored in the clear.
bool MightCarrySecret(const std::string& server) {
  return server.find("password") != std::string::npos || server.find("passfile") != std::string::npos ||
         server.find("://") != std::string::npos;
}

}  // namespace

int RunMoveToServer(const Output& out, const std::string& dir, const std::string& tableName,
                    const std::string& server) {
  if (server.empty() || server.find_first_of("\r\n") != std::string::npos)
    return out.Fail({kUsage, "--server takes one line of libpq key=value pairs or a service name"});
  if (MightCarrySecret(server))
    return out.Fail({kUsage, "--server never carries a password: it comes from ~/.pgpass or PGPASSFILE"});
  Dossier dossier;
  Failure failure;
  MoveHold hold;
  if (!dossier.Open(dir, failure) || !hold.Take(dossier, tableName, failure)) return out.Fail(failure);
  if (IsLinkFile(hold.Path())) return out.Fail({kFailure, hold.Path() + " lives on a server already"});
  const std::string table = ServerTableName(hold.Path(), dossier.Folder());
  const std::string staged = StagedName(hold.Path());
  {
    std::ofstream link(staged, std::ios::binary | std::ios::trunc);
    link << kLinkMarker << " 1\nserver=" << server << "\ntable=" << table << "\n";
    if (!link.flush()) return out.Fail({kFailure, "the link file " + staged + " cannot be written"});
  }
  return Move(out, hold, staged, "in table " + table + " of the server");
}

int RunMoveToFolder(const Output& out, const std::string& dir, const std::string& tableName) {
  Dossier dossier;
  Failure failure;
  MoveHold hold;
  if (!dossier.Open(dir, failure) || !hold.Take(dossier, tableName, failure)) return out.Fail(failure);
  if (!IsLinkFile(hold.Path())) return out.Fail({kFailure, hold.Path() + " lives in the folder already"});
  return Move(out, hold, StagedName(hold.Path()), "in the folder");
}
