#include "platform/btrieve/BtrvDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/btrieve/BtrvOwner.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/Win32Paths.h"

namespace {

constexpr int kApplicationId = 0x56425452;  // marks a database as a data file of this engine
constexpr int kSchemaVersion = 1;
constexpr int kOpenBusyTimeoutMs = 1000;
constexpr int kBusyTimeoutMs = 5000;
constexpr unsigned char kFileVersion = 0x60;
constexpr std::size_t kMaxVariableRecord = 65535;
constexpr int kNextDuplicate = 9;
constexpr int kPreviousDuplicate = 10;

int StatusOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return BTRV_STATUS_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return BTRV_STATUS_FILE_LOCKED;
    case SQLITE_CONSTRAINT:
      return BTRV_STATUS_DUPLICATE_KEY;
    case SQLITE_NOTADB:
      return BTRV_STATUS_NOT_A_DATA_FILE;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return BTRV_STATUS_ACCESS_DENIED;
    default:
      return BTRV_STATUS_IO_ERROR;
  }
}

// The key function: btrv_key(record, codec blocks) gives the ordered value of the key that the
// blocks describe. The parsed key is cached on the constant argument for the statement's life.
void DeleteKey(void* key) { delete static_cast<BtrvKey*>(key); }

BtrvKey* ParsedKeyArgument(sqlite3_context* context, sqlite3_value* blocks) {
  if (auto* cached = static_cast<BtrvKey*>(sqlite3_get_auxdata(context, 1))) return cached;
  auto* key = new (std::nothrow) BtrvKey();
  if (!key) return nullptr;
  try {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(blocks));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(blocks));
    if (!bytes || !BtrvKey::FromBlocks(bytes, size, *key)) {
      delete key;
      return nullptr;
    }
  } catch (...) {
    delete key;
    return nullptr;
  }
  sqlite3_set_auxdata(context, 1, key, DeleteKey);
  return static_cast<BtrvKey*>(sqlite3_get_auxdata(context, 1));
}

void KeyFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const BtrvKey* key = ParsedKeyArgument(context, arguments[1]);
  if (!key) {
    sqlite3_result_error(context, "malformed key blocks", -1);
    return;
  }
  const auto* record = static_cast<const unsigned char*>(sqlite3_value_blob(arguments[0]));
  const auto size = record ? static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])) : 0;
  if (key->IsPlainBytes() && key->Segments().front().offset + key->Length() <= size) {
    sqlite3_result_blob(context, record + key->Segments().front().offset, static_cast<int>(key->Length()),
                        SQLITE_TRANSIENT);
    return;
  }
  unsigned char ordered[BTRV_MAX_KEY_LENGTH];
  key->OrderRecord(record, size, ordered);
  sqlite3_result_blob(context, ordered, static_cast<int>(key->Length()), SQLITE_TRANSIENT);
}

int RegisterKeyFunction(sqlite3* db) {
  return sqlite3_create_function_v2(db, "btrv_key", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    KeyFunction, nullptr, nullptr, nullptr);
}

// File systems on which SQLite's shared-memory WAL index cannot coordinate several machines.
bool IsNetworkFileSystem(const std::string& folder) {
  struct statfs info;
  if (statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P
    case 0x65735546UL:  // FUSE (sshfs and kin)
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
      return true;
    default:
      return false;
  }
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0xF]);
  }
  return hex;
}

std::string KeyExpression(const BtrvKey& key) {
  return "btrv_key(data, X'" + Hex(key.CodecBlocks()) + "')";
}

int ExecOn(sqlite3* db, const std::string& sql) {
  return StatusOf(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

int QueryText(sqlite3* db, const char* sql, std::string& value) {
  BtrvStatement statement;
  int rc = statement.Prepare(db, sql);
  if (rc == SQLITE_OK) rc = statement.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : StatusOf(rc);
  const auto* text = sqlite3_column_text(statement.Get(), 0);
  value = text ? reinterpret_cast<const char*>(text) : "";
  return BTRV_STATUS_SUCCESS;
}

int QueryInt(sqlite3* db, const char* sql, std::int64_t& value) {
  BtrvStatement statement;
  int rc = statement.Prepare(db, sql);
  if (rc == SQLITE_OK) rc = statement.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : StatusOf(rc);
  value = sqlite3_column_int64(statement.Get(), 0);
  return BTRV_STATUS_SUCCESS;
}

// Makes the journal suit the file system: WAL on a local one, so that a long write never
// keeps readers waiting; the rollback journal on a network share, where the WAL index in
// shared memory cannot reach the other machines.
int ChooseJournal(sqlite3* db, const std::string& path) {
  const bool network = IsNetworkFileSystem(PosixParentFolder(path));
  std::string mode;
  if (int status = QueryText(db, "PRAGMA journal_mode", mode)) return status;
  if (network && mode == "wal") {
    if (QueryText(db, "PRAGMA journal_mode=DELETE", mode) != 0 || mode == "wal")
      return BTRV_STATUS_FILE_LOCKED;
  } else if (!network && mode != "wal") {
    // Refused (no shared memory, a read-only folder): stay with the rollback journal.
    QueryText(db, "PRAGMA journal_mode=WAL", mode);
  }
  return BTRV_STATUS_SUCCESS;
}

int SyncFolder(const std::string& path) {
  const int fd = open(PosixParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return BTRV_STATUS_IO_ERROR;
  const int rc = fsync(fd);
  close(fd);
  return rc == 0 ? BTRV_STATUS_SUCCESS : BTRV_STATUS_IO_ERROR;
}

std::string TemporaryPath(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".creating-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

void RemoveDatabase(const std::string& path) {
  unlink(path.c_str());
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
  unlink((path + "-journal").c_str());
}

}  // namespace

// Holds one read snapshot for the length of an operation: the generation statement stays
// stepped, so every statement run meanwhile sees the same committed state, and the cached
// keys are reloaded first when that state has other keys than the cache.
class BtrvDataFile::Snapshot {
 public:
  explicit Snapshot(BtrvDataFile& file) : file_(file) {
    // Inside a transaction this connection holds the write lock: nobody else changes the
    // keys or the count until it ends, so the state read at its first operation stays valid.
    if (file.inTransaction_ && file.transactionChecked_) return;
    file.transactionChecked_ = file.inTransaction_;
    const int rc = file.generation_.Step();
    if (rc != SQLITE_ROW) {
      status_ = rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : StatusOf(rc);
      return;
    }
    const std::int64_t generation = sqlite3_column_int64(file.generation_.Get(), 0);
    file.recordCount_ = sqlite3_column_int64(file.generation_.Get(), 1);
    file.checkedDataVersion_ = 0;
    if (generation != file.keyGeneration_) {
      status_ = file.LoadKeys();
      if (status_ != BTRV_STATUS_SUCCESS) return;
      file.keyGeneration_ = generation;
    }
    file.checkedDataVersion_ = file.DataVersion();
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { End(); }
  int Status() const { return status_; }
  void End() { file_.generation_.Reset(); }

 private:
  BtrvDataFile& file_;
  int status_ = BTRV_STATUS_SUCCESS;
};

// One write operation's transaction, unless the caller's transaction already spans it.
// Rolled back unless committed; the commit writes the record count change with the records.
class BtrvDataFile::WriteScope {
 public:
  explicit WriteScope(BtrvDataFile& file) : file_(file) {
    if (file.inTransaction_) return;
    status_ = file.Exec("BEGIN IMMEDIATE");
    began_ = status_ == BTRV_STATUS_SUCCESS;
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  ~WriteScope() {
    if (began_) {
      file_.Exec("ROLLBACK");
      file_.pendingCountDelta_ = 0;
    }
  }
  int Status() const { return status_; }
  int Commit() {
    if (!began_) return BTRV_STATUS_SUCCESS;
    began_ = false;
    int status = file_.CommitTransactionBody();
    if (status != BTRV_STATUS_SUCCESS) file_.Exec("ROLLBACK");
    file_.pendingCountDelta_ = 0;
    return status;
  }

 private:
  BtrvDataFile& file_;
  int status_ = BTRV_STATUS_SUCCESS;
  bool began_ = false;
};

BtrvDataFile::BtrvDataFile(sqlite3* db) : db_(db) {}

BtrvDataFile::~BtrvDataFile() {
  if (inTransaction_) RollbackTransaction();
  // close_v2 defers the close until the member statements are finalized, just after this body.
  sqlite3_close_v2(db_);
}

int BtrvDataFile::Exec(const char* sql) { return ExecOn(db_, sql); }

int BtrvDataFile::Configure(sqlite3* db, const std::string& path, bool writable) {
  sqlite3_busy_timeout(db, kOpenBusyTimeoutMs);
  if (RegisterKeyFunction(db) != SQLITE_OK) return BTRV_STATUS_IO_ERROR;
  std::int64_t applicationId = 0;
  if (int status = QueryInt(db, "PRAGMA application_id", applicationId)) return status;
  if (applicationId != kApplicationId) return BTRV_STATUS_NOT_A_DATA_FILE;
  if (writable) {
    if (int status = ChooseJournal(db, path)) return status;
  }
  if (int status = ExecOn(db, "PRAGMA synchronous=FULL")) return status;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::AddKey(sqlite3* db, const BtrvKey& key, std::int64_t indexNumber) {
  const std::string name = "btrv_index_" + std::to_string(indexNumber);
  BtrvStatement insert;
  int rc = insert.Prepare(db, "INSERT INTO btrv_key(key_number, index_name, blocks) VALUES(?1, ?2, ?3)");
  if (rc != SQLITE_OK) return StatusOf(rc);
  const std::string blocks = key.CodecBlocks();
  sqlite3_bind_int(insert.Get(), 1, key.Number());
  sqlite3_bind_text(insert.Get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert.Get(), 3, blocks.data(), static_cast<int>(blocks.size()), SQLITE_TRANSIENT);
  rc = insert.Step();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  if (int status = ExecOn(db, "UPDATE btrv_file SET key_generation = key_generation + 1, next_index = " +
                                  std::to_string(indexNumber + 1)))
    return status;
  const std::string unique = key.AllowsDuplicates() ? "" : "UNIQUE ";
  return ExecOn(db, "CREATE " + unique + "INDEX " + name + " ON btrv_record(" + KeyExpression(key) + ")");
}

int BtrvDataFile::InitialiseSchema(sqlite3* db, const BtrvFileDefinition& definition) {
  const std::string schema =
      "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
      "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";"
      "CREATE TABLE btrv_file(id INTEGER PRIMARY KEY CHECK (id = 1), record_length INTEGER NOT NULL,"
      " page_size INTEGER NOT NULL, file_flags INTEGER NOT NULL, record_count INTEGER NOT NULL,"
      " key_generation INTEGER NOT NULL, next_index INTEGER NOT NULL, owner_hash TEXT,"
      " owner_mode INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE btrv_key(key_number INTEGER NOT NULL, index_name TEXT NOT NULL UNIQUE,"
      " blocks BLOB NOT NULL);"
      "CREATE TABLE btrv_record(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
      "INSERT INTO btrv_file(id, record_length, page_size, file_flags, record_count, key_generation,"
      " next_index) VALUES(1, " + std::to_string(definition.recordLength) + ", " + std::to_string(definition.pageSize) +
      ", " + std::to_string(definition.fileFlags) + ", 0, 0, 0);";
  if (int status = ExecOn(db, schema)) return status;
  for (std::size_t i = 0; i < definition.keys.size(); ++i) {
    if (int status = AddKey(db, definition.keys[i], static_cast<std::int64_t>(i))) return status;
  }
  return BTRV_STATUS_SUCCESS;
}

// Builds the whole file under a temporary name in the same folder, then links it into place:
// a crash leaves either no data file or a complete one, never a half-made one.
int BtrvDataFile::CreateFresh(const std::string& path, const BtrvFileDefinition& definition, bool replace) {
  const std::string temporary = TemporaryPath(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temporary.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  int status = rc == SQLITE_OK ? BTRV_STATUS_SUCCESS : BTRV_STATUS_CANNOT_CREATE;
  if (status == BTRV_STATUS_SUCCESS && RegisterKeyFunction(db) != SQLITE_OK) status = BTRV_STATUS_IO_ERROR;
  if (status == BTRV_STATUS_SUCCESS) status = ExecOn(db, "PRAGMA synchronous=FULL; BEGIN");
  if (status == BTRV_STATUS_SUCCESS) status = InitialiseSchema(db, definition);
  if (status == BTRV_STATUS_SUCCESS) status = ExecOn(db, "COMMIT");
  if (status == BTRV_STATUS_SUCCESS && !IsNetworkFileSystem(PosixParentFolder(path))) {
    std::string mode;
    QueryText(db, "PRAGMA journal_mode=WAL", mode);
  }
  sqlite3_close_v2(db);
  if (status != BTRV_STATUS_SUCCESS) {
    RemoveDatabase(temporary);
    return BTRV_STATUS_CANNOT_CREATE;
  }
  if (replace) {
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    rc = rename(temporary.c_str(), path.c_str());
  } else {
    rc = link(temporary.c_str(), path.c_str());
    const int linkError = errno;
    unlink(temporary.c_str());
    errno = linkError;
  }
  if (rc != 0) {
    const bool exists = errno == EEXIST;
    RemoveDatabase(temporary);
    return exists ? BTRV_STATUS_FILE_EXISTS : BTRV_STATUS_CANNOT_CREATE;
  }
  return SyncFolder(path);
}

// Replaces the content of one of our files in a single transaction, so that other opens of
// it, which keep the same database, see the old file or the new one.
int BtrvDataFile::ResetInPlace(const std::string& path, const BtrvFileDefinition& definition) {
  std::unique_ptr<BtrvDataFile> file;
  if (int status = Open(path, "", false, Access::kNormal, file)) return status;
  WriteScope scope(*file);
  if (int status = scope.Status()) return status;
  std::string drops;
  for (const auto& [number, entry] : file->keys_) drops += "DROP INDEX " + entry.indexName + ";";
  if (int status = file->Exec((drops + "DROP TABLE btrv_key; DROP TABLE btrv_record; DROP TABLE btrv_file;").c_str()))
    return status;
  if (int status = InitialiseSchema(file->db_, definition)) return status;
  return scope.Commit();
}

int BtrvDataFile::Create(const std::string& path, const BtrvFileDefinition& definition, bool replace) {
  if (path.empty()) return BTRV_STATUS_INVALID_FILE_NAME;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (!replace) return BTRV_STATUS_FILE_EXISTS;
    if (!S_ISREG(info.st_mode)) return BTRV_STATUS_CANNOT_CREATE;
    std::unique_ptr<BtrvDataFile> probe;
    const int status = Open(path, "", false, Access::kNormal, probe);
    probe.reset();
    if (status == BTRV_STATUS_NOT_A_DATA_FILE) return CreateFresh(path, definition, true);
    if (status != BTRV_STATUS_SUCCESS) return status;
    return ResetInPlace(path, definition);
  }
  if (errno != ENOENT) return BTRV_STATUS_CANNOT_CREATE;
  return CreateFresh(path, definition, false);
}

int BtrvDataFile::Open(const std::string& path, const std::string& owner, bool ownerValid, Access access,
                       std::unique_ptr<BtrvDataFile>& file) {
  file.reset();
  if (path.empty()) return BTRV_STATUS_INVALID_FILE_NAME;
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? BTRV_STATUS_FILE_NOT_FOUND : BTRV_STATUS_IO_ERROR;
  if (!S_ISREG(info.st_mode)) return BTRV_STATUS_NOT_A_DATA_FILE;
  const bool writable = ::access(path.c_str(), W_OK) == 0 && ::access(PosixParentFolder(path).c_str(), W_OK) == 0;
  sqlite3* db = nullptr;
  const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  std::unique_ptr<BtrvDataFile> opened(new BtrvDataFile(db));
  if (rc != SQLITE_OK) return BTRV_STATUS_IO_ERROR;
  if (int status = Configure(db, path, writable)) return status;
  if (int status = opened->LoadFileRow()) return status;
  if (int status = opened->CheckOwner(owner, ownerValid, access)) return status;
  opened->readOnly_ = opened->readOnly_ || access == Access::kReadOnly || !writable;
  if (access == Access::kExclusive) {
    // The connection keeps the write lock it takes here until it closes.
    sqlite3_busy_timeout(db, kOpenBusyTimeoutMs);
    if (opened->Exec("PRAGMA locking_mode=EXCLUSIVE") || opened->Exec("BEGIN IMMEDIATE") ||
        opened->Exec("COMMIT"))
      return BTRV_STATUS_INCOMPATIBLE_MODE;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }
  file = std::move(opened);
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::LoadFileRow() {
  BtrvStatement row;
  int rc = row.Prepare(db_, "SELECT record_length, page_size, file_flags FROM btrv_file WHERE id = 1");
  if (rc != SQLITE_OK) return BTRV_STATUS_NOT_A_DATA_FILE;
  rc = row.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? BTRV_STATUS_NOT_A_DATA_FILE : StatusOf(rc);
  recordLength_ = static_cast<unsigned>(sqlite3_column_int(row.Get(), 0));
  pageSize_ = static_cast<unsigned>(sqlite3_column_int(row.Get(), 1));
  fileFlags_ = static_cast<unsigned>(sqlite3_column_int(row.Get(), 2));
  if (!BtrvFileDefinition::IsValidPageSize(pageSize_) || recordLength_ == 0) return BTRV_STATUS_NOT_A_DATA_FILE;
  const struct {
    BtrvStatement& statement;
    const char* sql;
  } statements[] = {
      {generation_, "SELECT key_generation, record_count FROM btrv_file WHERE id = 1"},
      {insert_, "INSERT INTO btrv_record(data) VALUES(?1)"},
      {update_, "UPDATE btrv_record SET data = ?1 WHERE id = ?2"},
      {delete_, "DELETE FROM btrv_record WHERE id = ?1"},
      {fetch_, "SELECT data FROM btrv_record WHERE id = ?1"},
      {addCount_, "UPDATE btrv_file SET record_count = record_count + ?1 WHERE id = 1"},
  };
  for (const auto& entry : statements) {
    if (entry.statement.Prepare(db_, entry.sql) != SQLITE_OK) return BTRV_STATUS_NOT_A_DATA_FILE;
  }
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::LoadKeys() {
  keys_.clear();
  BtrvStatement rows;
  int rc = rows.Prepare(db_, "SELECT key_number, index_name, blocks FROM btrv_key ORDER BY key_number");
  if (rc != SQLITE_OK) return BTRV_STATUS_NOT_A_DATA_FILE;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    const int number = sqlite3_column_int(rows.Get(), 0);
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(rows.Get(), 1));
    const auto* blocks = static_cast<const unsigned char*>(sqlite3_column_blob(rows.Get(), 2));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows.Get(), 2));
    KeyEntry& entry = keys_[number];
    if (!name || !blocks || !BtrvKey::FromBlocks(blocks, size, entry.key)) {
      keys_.clear();
      return BTRV_STATUS_NOT_A_DATA_FILE;
    }
    entry.key.SetNumber(number);
    entry.indexName = name;
    entry.expression = KeyExpression(entry.key);
  }
  if (rc != SQLITE_DONE) {
    keys_.clear();
    return StatusOf(rc);
  }
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::CheckOwner(const std::string& owner, bool ownerValid, Access access) {
  BtrvStatement row;
  int rc = row.Prepare(db_, "SELECT owner_hash, owner_mode FROM btrv_file WHERE id = 1");
  if (rc == SQLITE_OK) rc = row.Step();
  if (rc != SQLITE_ROW) return StatusOf(rc);
  const auto* hash = reinterpret_cast<const char*>(sqlite3_column_text(row.Get(), 0));
  if (!hash) return BTRV_STATUS_SUCCESS;
  const int mode = sqlite3_column_int(row.Get(), 1);
  if (ownerValid && !owner.empty()) {
    return BtrvOwner::Verify(hash, owner) ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INVALID_OWNER;
  }
  const bool readWithoutOwner = (mode & BTRV_OWNER_READ_ONLY_ALLOWED) != 0;
  if (!ownerValid || !readWithoutOwner || access == Access::kExclusive) return BTRV_STATUS_INVALID_OWNER;
  readOnly_ = true;
  return BTRV_STATUS_SUCCESS;
}

BtrvDataFile::KeyEntry* BtrvDataFile::FindKey(int keyNumber) {
  auto found = keys_.find(keyNumber);
  return found == keys_.end() ? nullptr : &found->second;
}

int BtrvDataFile::LowestFreeKeyNumber() const {
  for (int number = 0; number <= BTRV_MAX_KEY_NUMBER; ++number) {
    if (!keys_.count(number)) return number;
  }
  return -1;
}

unsigned BtrvDataFile::SegmentCount() const {
  unsigned count = 0;
  for (const auto& [number, entry] : keys_) count += static_cast<unsigned>(entry.key.Segments().size());
  return count;
}

int BtrvDataFile::WritableStatus() const { return readOnly_ ? BTRV_STATUS_ACCESS_DENIED : BTRV_STATUS_SUCCESS; }

int BtrvDataFile::CheckRecordSize(std::size_t size) const {
  if (size < recordLength_) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  const bool variable = (fileFlags_ & BTRV_FILE_VARIABLE_LENGTH) != 0;
  if (size > (variable ? kMaxVariableRecord : recordLength_)) return BTRV_STATUS_INVALID_RECORD_LENGTH;
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::CommitTransactionBody() {
  if (pendingCountDelta_ != 0) {
    sqlite3_bind_int64(addCount_.Get(), 1, pendingCountDelta_);
    const int rc = addCount_.Step();
    addCount_.Reset();
    if (rc != SQLITE_DONE) return StatusOf(rc);
  }
  return Exec("COMMIT");
}

int BtrvDataFile::BeginTransaction() {
  if (inTransaction_) return BTRV_STATUS_TRANSACTION_ACTIVE;
  if (int status = Exec("BEGIN IMMEDIATE")) return status;
  inTransaction_ = true;
  transactionChecked_ = false;
  pendingCountDelta_ = 0;
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::CommitTransaction() {
  if (!inTransaction_) return BTRV_STATUS_NO_TRANSACTION;
  inTransaction_ = false;
  const int status = CommitTransactionBody();
  if (status != BTRV_STATUS_SUCCESS) Exec("ROLLBACK");
  pendingCountDelta_ = 0;
  return status;
}

void BtrvDataFile::RollbackTransaction() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  Exec("ROLLBACK");
  pendingCountDelta_ = 0;
  keyGeneration_ = -1;
  checkedDataVersion_ = 0;
  position_ = Position();
}

int BtrvDataFile::Stat(Buffer out, std::size_t& written) {
  written = 0;
  Snapshot snapshot(*this);
  if (int status = snapshot.Status()) return status;
  const std::size_t needed = BTRV_STAT_HEADER_SIZE + BTRV_KEY_BLOCK_SIZE * SegmentCount();
  if (out.capacity < needed) return BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
  unsigned char* header = out.bytes;
  std::memset(header, 0, BTRV_STAT_HEADER_SIZE);
  const std::int64_t count = recordCount_ + pendingCountDelta_;
  const auto records = static_cast<std::uint32_t>(count < 0 ? 0 : count);
  header[0] = static_cast<unsigned char>(recordLength_ & 0xFF);
  header[1] = static_cast<unsigned char>(recordLength_ >> 8);
  header[2] = static_cast<unsigned char>(pageSize_ & 0xFF);
  header[3] = static_cast<unsigned char>(pageSize_ >> 8);
  header[4] = static_cast<unsigned char>(keys_.size());
  header[5] = kFileVersion;
  for (int i = 0; i < 4; ++i) header[6 + i] = static_cast<unsigned char>(records >> (8 * i));
  header[10] = static_cast<unsigned char>(fileFlags_ & 0xFF);
  header[11] = static_cast<unsigned char>(fileFlags_ >> 8);
  std::size_t offset = BTRV_STAT_HEADER_SIZE;
  for (const auto& [number, entry] : keys_) {
    const std::string blocks = entry.key.Blocks();
    std::memcpy(out.bytes + offset, blocks.data(), blocks.size());
    offset += blocks.size();
  }
  written = offset;
  return BTRV_STATUS_SUCCESS;
}

BtrvStatement& BtrvDataFile::KeyStatement(KeyEntry& entry, Seek seek, bool duplicatesOnly) {
  int slot = static_cast<int>(seek);
  if (seek == Seek::kNext) slot = duplicatesOnly ? kNextDuplicate : static_cast<int>(Seek::kGreater);
  if (seek == Seek::kPrevious) slot = duplicatesOnly ? kPreviousDuplicate : static_cast<int>(Seek::kLess);
  BtrvStatement& statement = entry.statements[slot];
  if (statement.IsPrepared()) return statement;
  const std::string& e = entry.expression;
  const std::string ascending = " ORDER BY " + e + ", id LIMIT 1";
  const std::string descending = " ORDER BY " + e + " DESC, id DESC LIMIT 1";
  std::string sql = "SELECT id, data FROM btrv_record INDEXED BY " + entry.indexName;
  switch (slot) {
    case static_cast<int>(Seek::kEqual): sql += " WHERE " + e + " = ?1" + ascending; break;
    case static_cast<int>(Seek::kGreater): sql += " WHERE " + e + " > ?1" + ascending; break;
    case static_cast<int>(Seek::kGreaterOrEqual): sql += " WHERE " + e + " >= ?1" + ascending; break;
    case static_cast<int>(Seek::kLess): sql += " WHERE " + e + " < ?1" + descending; break;
    case static_cast<int>(Seek::kLessOrEqual): sql += " WHERE " + e + " <= ?1" + descending; break;
    case static_cast<int>(Seek::kFirst): sql += ascending; break;
    case static_cast<int>(Seek::kLast): sql += descending; break;
    case kNextDuplicate: sql += " WHERE " + e + " = ?1 AND id > ?2" + ascending; break;
    default: sql += " WHERE " + e + " = ?1 AND id < ?2" + descending; break;
  }
  statement.Prepare(db_, sql);
  return statement;
}

int BtrvDataFile::PrepareKeyOutput(int keyNumber, Buffer key, KeyEntry*& entry) {
  entry = nullptr;
  if (keyNumber == -1) return BTRV_STATUS_SUCCESS;
  entry = FindKey(keyNumber);
  if (!entry) return keys_.empty() ? BTRV_STATUS_SUCCESS : BTRV_STATUS_INVALID_KEY_NUMBER;
  if (key.capacity < entry->key.Length()) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  return BTRV_STATUS_SUCCESS;
}

void BtrvDataFile::PositionOn(KeyEntry* entry, std::int64_t id, const unsigned char* record, std::size_t size,
                              Buffer key) {
  position_.id = id;
  position_.onRecord = true;
  if (!entry) {
    position_.keyNumber = -1;  // the record can be updated or deleted, not stepped from
    return;
  }
  const std::size_t length = entry->key.Length();
  position_.keyNumber = entry->key.Number();
  position_.ordered.resize(length);
  entry->key.ExtractNative(record, size, key.bytes);
  entry->key.Order(key.bytes, position_.ordered.data());
}

int BtrvDataFile::FetchRecord(std::int64_t id, std::vector<unsigned char>& record) {
  sqlite3_bind_int64(fetch_.Get(), 1, id);
  const int rc = fetch_.Step();
  if (rc == SQLITE_ROW) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(fetch_.Get(), 0));
    record.assign(bytes, bytes + sqlite3_column_bytes(fetch_.Get(), 0));
  }
  fetch_.Reset();
  if (rc == SQLITE_DONE) return BTRV_STATUS_INVALID_POSITIONING;
  return StatusOf(rc);
}

std::int64_t BtrvDataFile::DataVersion() const {
  unsigned int version = 0;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

// A read first runs on the cached keys without opening a snapshot of its own. The data
// version that SQLite gives for the read transaction of each query tells whether any other
// connection committed since the keys were last checked; only then is the read repeated
// inside a Snapshot, which checks the key generation first.
int BtrvDataFile::Get(Seek seek, int keyNumber, Buffer key, Buffer data, std::size_t& written) {
  written = 0;
  if (!inTransaction_ && checkedDataVersion_ != 0) {
    bool current = false;
    const int status = Find(seek, keyNumber, key, data, written, &current);
    if (current) return status;
  }
  Snapshot snapshot(*this);
  if (int status = snapshot.Status()) return status;
  return Find(seek, keyNumber, key, data, written, nullptr);
}

int BtrvDataFile::StepKeyStatement(BtrvStatement& statement, const unsigned char* probe, std::size_t length,
                                   std::int64_t fromId, bool* current) {
  sqlite3_bind_blob(statement.Get(), 1, probe, static_cast<int>(length), SQLITE_STATIC);
  sqlite3_bind_int64(statement.Get(), 2, fromId);
  const int rc = statement.Step();
  if (current) *current = (rc == SQLITE_ROW || rc == SQLITE_DONE) && DataVersion() == checkedDataVersion_;
  return rc;
}

int BtrvDataFile::Find(Seek seek, int keyNumber, Buffer key, Buffer data, std::size_t& written, bool* current) {
  KeyEntry* entry = FindKey(keyNumber);
  if (!entry) return BTRV_STATUS_INVALID_KEY_NUMBER;
  const std::size_t length = entry->key.Length();
  if (key.capacity < length) return BTRV_STATUS_KEY_BUFFER_TOO_SHORT;
  const bool stepping = seek == Seek::kNext || seek == Seek::kPrevious;
  unsigned char probe[BTRV_MAX_KEY_LENGTH];
  std::int64_t fromId = 0;
  if (stepping) {
    if (position_.keyNumber < 0) return BTRV_STATUS_INVALID_POSITIONING;
    if (position_.keyNumber != keyNumber) return BTRV_STATUS_DIFFERENT_KEY_NUMBER;
    std::memcpy(probe, position_.ordered.data(), length);
    fromId = position_.id;
  } else if (seek != Seek::kFirst && seek != Seek::kLast) {
    entry->key.Order(key.bytes, probe);
  }
  // Stepping first looks for a later duplicate of the current value; a unique key has none.
  const bool duplicatesFirst = stepping && entry->key.AllowsDuplicates();
  BtrvStatement* statement = &KeyStatement(*entry, seek, duplicatesFirst);
  if (!statement->IsPrepared()) return BTRV_STATUS_IO_ERROR;
  int rc = StepKeyStatement(*statement, probe, length, fromId, current);
  if (rc == SQLITE_DONE && duplicatesFirst && (!current || *current)) {
    statement->Reset();
    statement = &KeyStatement(*entry, seek, false);
    if (!statement->IsPrepared()) return BTRV_STATUS_IO_ERROR;
    rc = StepKeyStatement(*statement, probe, length, fromId, current);
  }
  if (current && !*current) {  // another connection committed: the caller repeats the read
    statement->Reset();
    return BTRV_STATUS_SUCCESS;
  }
  int status = BTRV_STATUS_SUCCESS;
  if (rc == SQLITE_DONE) {
    status = seek == Seek::kEqual ? BTRV_STATUS_KEY_NOT_FOUND : BTRV_STATUS_END_OF_FILE;
  } else if (rc != SQLITE_ROW) {
    status = StatusOf(rc);
  } else {
    const auto* record = static_cast<const unsigned char*>(sqlite3_column_blob(statement->Get(), 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement->Get(), 1));
    if (size > data.capacity) {
      status = BTRV_STATUS_DATA_BUFFER_TOO_SHORT;
    } else {
      if (size) std::memcpy(data.bytes, record, size);
      written = size;
      PositionOn(entry, sqlite3_column_int64(statement->Get(), 0), data.bytes, size, key);
    }
  }
  statement->Reset();
  return status;
}

int BtrvDataFile::Insert(const unsigned char* record, std::size_t size, int keyNumber, Buffer key) {
  if (int status = WritableStatus()) return status;
  if (int status = CheckRecordSize(size)) return status;
  WriteScope scope(*this);
  if (int status = scope.Status()) return status;
  KeyEntry* entry = nullptr;
  {
    Snapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
  }
  sqlite3_bind_blob(insert_.Get(), 1, record, static_cast<int>(size), SQLITE_STATIC);
  const int rc = insert_.Step();
  insert_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  ++pendingCountDelta_;
  if (int status = scope.Commit()) return status;
  PositionOn(entry, id, record, size, key);
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::Update(const unsigned char* record, std::size_t size, int keyNumber, Buffer key) {
  if (int status = WritableStatus()) return status;
  if (int status = CheckRecordSize(size)) return status;
  if (!position_.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  WriteScope scope(*this);
  if (int status = scope.Status()) return status;
  KeyEntry* entry = nullptr;
  {
    Snapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    if (keyNumber == -1) keyNumber = position_.keyNumber;
    if (int status = PrepareKeyOutput(keyNumber, key, entry)) return status;
  }
  std::vector<unsigned char> old;
  if (int status = FetchRecord(position_.id, old)) return status;
  for (const auto& [number, other] : keys_) {
    if (other.key.IsModifiable()) continue;
    unsigned char before[BTRV_MAX_KEY_LENGTH];
    unsigned char after[BTRV_MAX_KEY_LENGTH];
    other.key.ExtractNative(old.data(), old.size(), before);
    other.key.ExtractNative(record, size, after);
    if (std::memcmp(before, after, other.key.Length()) != 0) return BTRV_STATUS_KEY_NOT_MODIFIABLE;
  }
  sqlite3_bind_blob(update_.Get(), 1, record, static_cast<int>(size), SQLITE_STATIC);
  sqlite3_bind_int64(update_.Get(), 2, position_.id);
  const int rc = update_.Step();
  update_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  if (int status = scope.Commit()) return status;
  PositionOn(entry, position_.id, record, size, key);
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::Delete() {
  if (int status = WritableStatus()) return status;
  if (!position_.onRecord) return BTRV_STATUS_INVALID_POSITIONING;
  WriteScope scope(*this);
  if (int status = scope.Status()) return status;
  sqlite3_bind_int64(delete_.Get(), 1, position_.id);
  const int rc = delete_.Step();
  delete_.Reset();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  if (sqlite3_changes(db_) == 0) return BTRV_STATUS_INVALID_POSITIONING;
  --pendingCountDelta_;
  if (int status = scope.Commit()) return status;
  position_.onRecord = false;
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::CreateIndex(const unsigned char* blocks, std::size_t length, int keyNumber) {
  if (int status = WritableStatus()) return status;
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  BtrvKey key;
  std::size_t consumed = 0;
  if (int status = BtrvKey::Parse(blocks, blocks ? length : 0, recordLength_, key, consumed)) return status;
  WriteScope scope(*this);
  if (int status = scope.Status()) return status;
  std::int64_t indexNumber = 0;
  {
    Snapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    const int number = keyNumber >= 0 ? keyNumber : LowestFreeKeyNumber();
    if (number < 0 || number > BTRV_MAX_KEY_NUMBER || FindKey(number)) return BTRV_STATUS_INVALID_KEY_NUMBER;
    if (SegmentCount() + key.Segments().size() > BtrvFileDefinition::SegmentRoom(pageSize_))
      return BTRV_STATUS_INVALID_KEY_COUNT;
    key.SetNumber(number);
    if (int status = QueryInt(db_, "SELECT next_index FROM btrv_file WHERE id = 1", indexNumber)) return status;
  }
  if (int status = AddKey(db_, key, indexNumber)) return status;
  checkedDataVersion_ = 0;  // this connection's own change does not move the data version
  return scope.Commit();
}

int BtrvDataFile::DropIndex(int keyNumber, bool renumber) {
  if (int status = WritableStatus()) return status;
  if (inTransaction_) return BTRV_STATUS_NOT_IN_TRANSACTION;
  WriteScope scope(*this);
  if (int status = scope.Status()) return status;
  std::string sql;
  {
    Snapshot snapshot(*this);
    if (int status = snapshot.Status()) return status;
    KeyEntry* entry = FindKey(keyNumber);
    if (!entry) return BTRV_STATUS_INVALID_KEY_NUMBER;
    const std::string number = std::to_string(keyNumber);
    sql = "DROP INDEX " + entry->indexName + "; DELETE FROM btrv_key WHERE key_number = " + number + ";";
    if (renumber) sql += "UPDATE btrv_key SET key_number = key_number - 1 WHERE key_number > " + number + ";";
    sql += "UPDATE btrv_file SET key_generation = key_generation + 1;";
  }
  if (int status = Exec(sql.c_str())) return status;
  checkedDataVersion_ = 0;
  if (int status = scope.Commit()) return status;
  if (position_.keyNumber >= keyNumber) position_.keyNumber = -1;
  return BTRV_STATUS_SUCCESS;
}

int BtrvDataFile::SetOwner(const std::string& owner, int mode) {
  if (int status = WritableStatus()) return status;
  if (owner.empty() || mode < BTRV_OWNER_REQUIRED || mode > BTRV_OWNER_READ_ONLY_ENCRYPTED)
    return BTRV_STATUS_INVALID_OWNER;
  WriteScope scope(*this);
  if (int status = scope.Status()) return status;
  std::string existing;
  if (int status = QueryText(db_, "SELECT coalesce(owner_hash, '') FROM btrv_file WHERE id = 1", existing))
    return status;
  if (!existing.empty()) return BTRV_STATUS_OWNER_ALREADY_SET;
  const std::string hash = BtrvOwner::Hash(owner);
  if (hash.empty()) return BTRV_STATUS_IO_ERROR;
  BtrvStatement update;
  int rc = update.Prepare(db_, "UPDATE btrv_file SET owner_hash = ?1, owner_mode = ?2 WHERE id = 1");
  if (rc != SQLITE_OK) return StatusOf(rc);
  sqlite3_bind_text(update.Get(), 1, hash.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(update.Get(), 2, mode);
  rc = update.Step();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  return scope.Commit();
}
