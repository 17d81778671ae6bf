// BTRCALL: checks the caller's buffers, finds the open block that a position block names, and
// runs the operation on a connection of its data file.
//
// Open and Create choose the backend by what the path names (BtrvLinkFile::Examine): a link
// file names a table on a PostgreSQL server (BtrvServerTable), anything else a SQLite file
// (BtrvDataFile); every other call runs through the seam of BtrvBackend.h.
//
// Open blocks live in a process-wide table keyed by a number that Open writes into the
// position block after a marker, so a position block that was never opened, or was closed, or
// holds garbage names no block (status 3). Calls through one position block run one at a time
// (the block's mutex); calls through different blocks run in parallel, each on a connection of
// its own: outside a transaction a call leases one from the file (or uses its exclusive
// open's), inside one it uses the connection the thread's transaction holds for the file
// (BtrvThreadTransaction).

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "foundation/VMutex.h"
#include "platform/btrieve/BtrvBackend.h"
#include "platform/btrieve/BtrvBuildProgress.h"
#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvFileCreation.h"
#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvLeftovers.h"
#include "platform/btrieve/BtrvLinkFile.h"
#include "platform/btrieve/BtrvOpenBlock.h"
#include "platform/btrieve/BtrvOwner.h"
#include "platform/btrieve/BtrvPath.h"
#include "platform/btrieve/BtrvServerSchema.h"
#include "platform/btrieve/BtrvServerTable.h"
#include "platform/btrieve/BtrvThreadTransaction.h"
#include "platform/btrieve/btrcall.h"
#include "platform/win32/Win32Paths.h"

namespace {

// Marker and id are stored side by side at the start of a position block: bytes 0 to 7 hold the
// marker, bytes 8 to 15 the id in the machine's own byte order. ReadPositionId and WritePositionId
// both rely on this layout.
constexpr unsigned char kPositionMarker[8] = {'w', 'b', 't', 'r', 'v', 'p', 'o', 's'};

// Maps the id in a position block to its open block. The mutex guards the table alone and is let
// go before a block is used, so a long operation on one file does not hold up lookups for another.
class OpenBlocks {
 public:
  static OpenBlocks& Instance() {
    static OpenBlocks* instance = new OpenBlocks();  // lives until exit: threads may outlive statics
    return *instance;
  }

  // Ids start at 1 because the counter is raised before use, which leaves 0 to mean "no block" in
  // WritePositionId. The counter only goes up, so an old copy of a closed position block finds
  // nothing instead of someone else's block.
  std::uint64_t Add(std::shared_ptr<BtrvOpenBlock> block) {
    VMutex::Hold hold(mutex_);
    const std::uint64_t id = ++lastId_;
    blocks_[id] = std::move(block);
    return id;
  }

  // Hands out a share of the block, not a bare pointer, so a call that has found its block keeps
  // it alive even when another thread closes it meanwhile.
  std::shared_ptr<BtrvOpenBlock> Find(std::uint64_t id) {
    VMutex::Hold hold(mutex_);
    auto found = blocks_.find(id);
    return found == blocks_.end() ? nullptr : found->second;
  }

  std::shared_ptr<BtrvOpenBlock> Remove(std::uint64_t id) {
    VMutex::Hold hold(mutex_);
    auto found = blocks_.find(id);
    if (found == blocks_.end()) return nullptr;
    // Moved out before the erase so that the caller, not this method, drops the table's share. A
    // block's destructor therefore does not run under the table's mutex.
    std::shared_ptr<BtrvOpenBlock> block = std::move(found->second);
    blocks_.erase(found);
    return block;
  }

 private:
  VMutex mutex_;
  std::uint64_t lastId_ GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<BtrvOpenBlock>> blocks_ GUARDED_BY(mutex_);
};

// Returns false and leaves the id alone for a null pointer or a missing marker. A true result says
// only that the marker is there: the id may belong to a block closed since, so callers still have
// to look it up. The memory must have at least 16 readable bytes.
bool ReadPositionId(const void* positionBlock, std::uint64_t& id) {
  if (!positionBlock) return false;
  const auto* block = static_cast<const unsigned char*>(positionBlock);
  if (std::memcmp(block, kPositionMarker, sizeof kPositionMarker) != 0) return false;
  // Copied byte by byte because the caller's buffer need not be aligned for a 64-bit number.
  std::memcpy(&id, block + sizeof kPositionMarker, sizeof id);
  return true;
}

// Clears the whole block first, so the caller must supply BTRV_POSITION_BLOCK_SIZE writable bytes.
// Id 0 stops there: without the marker the next ReadPositionId fails.
void WritePositionId(void* positionBlock, std::uint64_t id) {
  auto* block = static_cast<unsigned char*>(positionBlock);
  std::memset(block, 0, BTRV_POSITION_BLOCK_SIZE);
  if (id == 0) return;
  std::memcpy(block, kPositionMarker, sizeof kPositionMarker);
  std::memcpy(block + sizeof kPositionMarker, &id, sizeof id);
}

// The arguments of one BTRCALL in checked form. The key number means different things by
// operation: the mode of an Open, the replace choice of a Create, the owner mode of Set Owner,
// otherwise a key.
struct Call {
  unsigned short operation;
  void* positionBlock;
  BtrvBuffer data;
  unsigned int* dataLength;
  BtrvBuffer key;
  signed char keyNumber;
};

BtrvBackendConnection::Access OpenAccess(int mode, bool& valid) {
  valid = true;
  switch (mode) {
    case BTRV_OPEN_NORMAL:
    case BTRV_OPEN_ACCELERATED:
    case BTRV_OPEN_VERIFY: return BtrvBackendConnection::Access::kNormal;
    case BTRV_OPEN_READ_ONLY: return BtrvBackendConnection::Access::kReadOnly;
    case BTRV_OPEN_EXCLUSIVE: return BtrvBackendConnection::Access::kExclusive;
    default: valid = false; return BtrvBackendConnection::Access::kNormal;
  }
}

// The connection one call runs on: the thread's transaction's for the file, the block's own,
// or one leased for the call and given back when this object goes.
class CallConnection {
 public:
  explicit CallConnection(BtrvOpenBlock& block) : file_(block.File()) {
    // The order matters: the transaction's connection comes first because it holds the write lock
    // on the file and sees the transaction's own uncommitted changes. A lease is the last resort.
    connection_ = BtrvThreadTransaction::Current().ConnectionFor(*file_);
    if (!connection_) connection_ = block.OwnConnection();
    if (!connection_) {
      status_ = file_->Lease(connection_);
      // Set only when the lease succeeded, so the destructor gives back nothing it did not
      // receive. After a failure Status() must be checked before Get() is used.
      leased_ = status_ == BTRV_STATUS_SUCCESS;
    }
  }
  CallConnection(const CallConnection&) = delete;
  CallConnection& operator=(const CallConnection&) = delete;
  ~CallConnection() {
    if (leased_) file_->Return(std::move(connection_));
  }

  int Status() const { return status_; }
  const std::shared_ptr<BtrvBackendConnection>& Get() const { return connection_; }
  // Makes the call part of the thread's transaction, when there is one that has not joined the
  // file yet.
  int JoinTransaction() REQUIRES(Get()->Mutex()) {
    BtrvThreadTransaction& transaction = BtrvThreadTransaction::Current();
    if (!transaction.Active() || Get()->InTransaction()) return BTRV_STATUS_SUCCESS;
    if (int status = transaction.Join(file_, Get(), leased_)) return status;
    leased_ = false;  // the transaction gives it back
    return BTRV_STATUS_SUCCESS;
  }

 private:
  const std::shared_ptr<BtrvBackendFile>& file_;
  std::shared_ptr<BtrvBackendConnection> connection_;
  bool leased_ = false;
  int status_ = BTRV_STATUS_SUCCESS;
};

// Removal comes first, so no later call can find the block, and the position block is cleared even
// when its id was already gone. Closing twice gives success and then BTRV_STATUS_FILE_NOT_OPEN.
int CloseFile(void* positionBlock) {
  std::uint64_t id = 0;
  if (!ReadPositionId(positionBlock, id)) return BTRV_STATUS_FILE_NOT_OPEN;
  std::shared_ptr<BtrvOpenBlock> block = OpenBlocks::Instance().Remove(id);
  WritePositionId(positionBlock, 0);
  if (!block) return BTRV_STATUS_FILE_NOT_OPEN;
  VMutex::Hold wait(block->Mutex());  // a call in flight through it ends first
  return BTRV_STATUS_SUCCESS;
}

// Checks the owner, removes what a dead build left, and for an exclusive open takes the file's
// exclusive hold on a connection of the block's own (88 while a key is built).
int OpenBlock(BtrvOpenBlock& block, const std::string& owner, bool ownerValid,
              BtrvBackendConnection::Access access) {
  BtrvBackendFile& file = *block.File();
  if (access == BtrvBackendConnection::Access::kExclusive) {
    std::shared_ptr<BtrvBackendConnection> own;
    if (int status = file.OpenConnection(own)) return status;
    block.SetOwnConnection(std::move(own));
  }
  CallConnection connection(block);
  if (int status = connection.Status()) return status;
  VMutex::Hold hold(connection.Get()->Mutex());
  if (int status = connection.Get()->CheckSchemaUnchanged()) return status;
  bool ownerReadOnly = false;
  if (int status = connection.Get()->CheckOwner(file.Identity(), owner, ownerValid, access, ownerReadOnly))
    return status;
  if (!ownerReadOnly && access != BtrvBackendConnection::Access::kReadOnly) connection.Get()->RemoveDeadBuild();
  if (access == BtrvBackendConnection::Access::kExclusive) {
    if (int status = connection.Get()->HoldExclusively()) return status;
  } else if (int status = file.HoldOpen()) {
    return status;
  }
  block.SetReadOnly(ownerReadOnly || access == BtrvBackendConnection::Access::kReadOnly || !file.Writable());
  return BTRV_STATUS_SUCCESS;
}

// The data file at `path` as the process has it open, through the backend that the path names.
// A link file is known by its own identity (device and inode), which keys the owners verified
// for it; the sweep of a SQLite folder's leftovers runs only for SQLite files.
int AcquireFile(const std::string& path, std::shared_ptr<BtrvBackendFile>& file) {
  bool isLink = false;
  BtrvLink link;
  BtrvFileIdentity identity;
  if (int status = BtrvLinkFile::Examine(path, isLink, link, &identity)) return status;
  if (isLink) {
    file = BtrvServerTable::Acquire(link, identity);
    return BTRV_STATUS_SUCCESS;
  }
  BtrvLeftovers::RemoveNowAndThenIn(PosixParentFolder(path));
  std::shared_ptr<BtrvDataFile> opened;
  if (int status = BtrvDataFile::Acquire(path, opened)) return status;
  file = std::move(opened);
  return BTRV_STATUS_SUCCESS;
}

int OpenFileCall(const Call& call) {
  if (!call.positionBlock) return BTRV_STATUS_FILE_NOT_OPEN;
  bool validMode = false;
  const BtrvBackendConnection::Access access = OpenAccess(call.keyNumber, validMode);
  if (!validMode) return BTRV_STATUS_INCOMPATIBLE_MODE;
  std::uint64_t previous = 0;
  if (ReadPositionId(call.positionBlock, previous)) CloseFile(call.positionBlock);
  WritePositionId(call.positionBlock, 0);
  std::string path;
  if (!BtrvPath::FromKeyBuffer(call.key.bytes, call.key.capacity, path)) return BTRV_STATUS_INVALID_FILE_NAME;
  std::string owner;
  const bool ownerValid = BtrvOwner::FromBuffer(call.data.bytes, call.data.capacity, owner);
  std::shared_ptr<BtrvBackendFile> file;
  if (int status = AcquireFile(path, file)) return status;
  auto block = std::make_shared<BtrvOpenBlock>(std::move(file));
  if (int status = OpenBlock(*block, owner, ownerValid, access)) return status;
  WritePositionId(call.positionBlock, OpenBlocks::Instance().Add(std::move(block)));
  return BTRV_STATUS_SUCCESS;
}

int CreateFileCall(const Call& call) {
  BtrvFileDefinition definition;
  if (int status = BtrvFileDefinition::Parse(call.data.bytes, call.data.capacity, definition)) return status;
  std::string path;
  if (!BtrvPath::FromKeyBuffer(call.key.bytes, call.key.capacity, path)) return BTRV_STATUS_INVALID_FILE_NAME;
  const bool replace = call.keyNumber != BTRV_CREATE_NO_REPLACE;
  bool isLink = false;
  BtrvLink link;
  if (int status = BtrvLinkFile::Examine(path, isLink, link)) return status;
  if (isLink) return BtrvServerSchema::CreateFile(link, definition, replace);
  return BtrvFileCreation::Create(path, definition, replace);
}

// Key number of Create Index and Drop Index: the bias 128 names the key explicitly. The byte
// is read as unsigned so that the bias is recognised whatever the signedness of char.
int ExplicitKeyNumber(signed char keyNumber, bool& explicitNumber) {
  // For example -126 is byte 130, which gives explicit key 2, and -128 gives explicit key 0, while
  // 5 stays 5 and is not explicit.
  const int byte = static_cast<unsigned char>(keyNumber);
  explicitNumber = byte >= BTRV_KEY_NUMBER_BIAS;
  return explicitNumber ? byte - BTRV_KEY_NUMBER_BIAS : byte;
}

// The length is optional for the caller. It is written only after a successful Get or Stat, so a
// failed call leaves the caller's value as it was.
void SetLength(const Call& call, std::size_t written) {
  if (call.dataLength) *call.dataLength = static_cast<unsigned int>(written);
}

int GetCall(BtrvBackendConnection& connection, BtrvCursor& cursor, const Call& call, BtrvSeek seek)
    REQUIRES(connection.Mutex()) {
  std::size_t written = 0;
  const int status = connection.Get(cursor, seek, call.keyNumber, call.key, call.data, written);
  if (status == BTRV_STATUS_SUCCESS) SetLength(call, written);
  return status;
}

int FileOperation(BtrvBackendConnection& connection, BtrvCursor& cursor, const Call& call)
    REQUIRES(connection.Mutex()) {
  switch (call.operation) {
    case BTRV_OP_INSERT:
      return connection.Insert(cursor, call.data.bytes, call.data.capacity, call.keyNumber, call.key);
    case BTRV_OP_UPDATE:
      return connection.Update(cursor, call.data.bytes, call.data.capacity, call.keyNumber, call.key);
    case BTRV_OP_DELETE: return connection.Delete(cursor);
    case BTRV_OP_GET_EQUAL: return GetCall(connection, cursor, call, BtrvSeek::kEqual);
    case BTRV_OP_GET_NEXT: return GetCall(connection, cursor, call, BtrvSeek::kNext);
    case BTRV_OP_GET_PREVIOUS: return GetCall(connection, cursor, call, BtrvSeek::kPrevious);
    case BTRV_OP_GET_GREATER: return GetCall(connection, cursor, call, BtrvSeek::kGreater);
    case BTRV_OP_GET_GREATER_OR_EQUAL: return GetCall(connection, cursor, call, BtrvSeek::kGreaterOrEqual);
    case BTRV_OP_GET_LESS: return GetCall(connection, cursor, call, BtrvSeek::kLess);
    case BTRV_OP_GET_LESS_OR_EQUAL: return GetCall(connection, cursor, call, BtrvSeek::kLessOrEqual);
    case BTRV_OP_GET_FIRST: return GetCall(connection, cursor, call, BtrvSeek::kFirst);
    case BTRV_OP_GET_LAST: return GetCall(connection, cursor, call, BtrvSeek::kLast);
    case BTRV_OP_STAT: {
      std::size_t written = 0;
      const int status = connection.Stat(call.data, written);
      if (status == BTRV_STATUS_SUCCESS) SetLength(call, written);
      return status;
    }
    case BTRV_OP_SET_OWNER: {
      std::string owner;
      std::string confirmation;
      if (!BtrvOwner::FromBuffer(call.data.bytes, call.data.capacity, owner) ||
          !BtrvOwner::FromBuffer(call.key.bytes, call.key.capacity, confirmation) || owner != confirmation)
        return BTRV_STATUS_INVALID_OWNER;
      return connection.SetOwner(owner, call.keyNumber);
    }
    case BTRV_OP_CREATE_INDEX: {
      bool explicitNumber = false;
      const int number = ExplicitKeyNumber(call.keyNumber, explicitNumber);
      return connection.CreateIndex(call.data.bytes, call.data.capacity, explicitNumber ? number : -1);
    }
    case BTRV_OP_DROP_INDEX: {
      bool explicitNumber = false;
      const int number = ExplicitKeyNumber(call.keyNumber, explicitNumber);
      return connection.DropIndex(cursor, number, !explicitNumber);
    }
    default: return BTRV_STATUS_INVALID_OPERATION;
  }
}

// Must list the same operations as FileOperation: one added only there would never be reached.
// Asking this before the position block is read makes an unknown operation report itself as such,
// even when no file is open.
bool IsFileOperation(unsigned short operation) {
  switch (operation) {
    case BTRV_OP_INSERT:
    case BTRV_OP_UPDATE:
    case BTRV_OP_DELETE:
    case BTRV_OP_GET_EQUAL:
    case BTRV_OP_GET_NEXT:
    case BTRV_OP_GET_PREVIOUS:
    case BTRV_OP_GET_GREATER:
    case BTRV_OP_GET_GREATER_OR_EQUAL:
    case BTRV_OP_GET_LESS:
    case BTRV_OP_GET_LESS_OR_EQUAL:
    case BTRV_OP_GET_FIRST:
    case BTRV_OP_GET_LAST:
    case BTRV_OP_STAT:
    case BTRV_OP_SET_OWNER:
    case BTRV_OP_CREATE_INDEX:
    case BTRV_OP_DROP_INDEX: return true;
    default: return false;
  }
}

// An operation that changes the file must be listed here, or OnOpenBlock lets it through on a
// read-only block.
bool IsWrite(unsigned short operation) {
  switch (operation) {
    case BTRV_OP_INSERT:
    case BTRV_OP_UPDATE:
    case BTRV_OP_DELETE:
    case BTRV_OP_SET_OWNER:
    case BTRV_OP_CREATE_INDEX:
    case BTRV_OP_DROP_INDEX: return true;
    default: return false;
  }
}

int OnOpenBlock(const Call& call) {
  std::uint64_t id = 0;
  if (!ReadPositionId(call.positionBlock, id)) return BTRV_STATUS_FILE_NOT_OPEN;
  std::shared_ptr<BtrvOpenBlock> block = OpenBlocks::Instance().Find(id);
  if (!block) return BTRV_STATUS_FILE_NOT_OPEN;
  const bool keyChange = call.operation == BTRV_OP_CREATE_INDEX || call.operation == BTRV_OP_DROP_INDEX;
  if (keyChange && BtrvThreadTransaction::Current().Active()) return BTRV_STATUS_NOT_IN_TRANSACTION;
  VMutex::Hold calls(block->Mutex());
  if (IsWrite(call.operation) && block->ReadOnly()) return BTRV_STATUS_ACCESS_DENIED;
  CallConnection connection(*block);
  if (int status = connection.Status()) return status;
  VMutex::Hold hold(connection.Get()->Mutex());
  if (!keyChange) {
    if (int status = connection.JoinTransaction()) return status;
  }
  return FileOperation(*connection.Get(), block->Cursor(), call);
}

int Dispatch(const Call& call) {
  BtrvThreadTransaction& transaction = BtrvThreadTransaction::Current();
  switch (call.operation) {
    case BTRV_OP_OPEN: return OpenFileCall(call);
    case BTRV_OP_CLOSE: return CloseFile(call.positionBlock);
    case BTRV_OP_CREATE: return CreateFileCall(call);
    // The transaction calls ignore the position block: they act on the calling thread's
    // transaction, across the files it has joined.
    case BTRV_OP_BEGIN_TRANSACTION: return transaction.Begin();
    case BTRV_OP_END_TRANSACTION: return transaction.End();
    case BTRV_OP_ABORT_TRANSACTION:
      // Abort reports no outcome here, so a missing transaction has to be detected beforehand.
      if (!transaction.Active()) return BTRV_STATUS_NO_TRANSACTION;
      transaction.Abort();
      return BTRV_STATUS_SUCCESS;
    default:
      if (IsFileOperation(call.operation)) return OnOpenBlock(call);
      return BTRV_STATUS_INVALID_OPERATION;
  }
}

// A path given to an extension: a NUL-terminated text, as the key buffer of Open holds one.
bool ExtensionPath(const char* text, std::string& path) {
  if (!text || !*text) return false;
  path = text;
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) short BTRCALL(unsigned short operation, void* positionBlock,
                                                                void* dataBuffer, unsigned int* dataLength,
                                                                void* keyBuffer, unsigned char keyLength,
                                                                signed char keyNumber) {
  Call call;
  call.operation = operation;
  call.positionBlock = positionBlock;
  call.dataLength = dataLength;
  call.data.bytes = static_cast<unsigned char*>(dataBuffer);
  // A missing buffer or length gives capacity 0, so the code below has one size to respect. A null
  // key buffer with key length 255, for instance, also counts as 0 bytes.
  call.data.capacity = dataBuffer && dataLength ? *dataLength : 0;
  call.key.bytes = static_cast<unsigned char*>(keyBuffer);
  call.key.capacity = keyBuffer ? keyLength : 0;
  call.keyNumber = keyNumber;
  try {
    return static_cast<short>(Dispatch(call));
  } catch (...) {
    return BTRV_STATUS_IO_ERROR;
  }
}

extern "C" __attribute__((visibility("default"))) short BTRVBUILDPROGRESS(const char* path,
                                                                          BTRV_BUILD_PROGRESS* progress) {
  if (!progress) return BTRV_STATUS_INVALID_FILE_NAME;
  BtrvBuildProgress::Clear(*progress);
  std::string named;
  if (!ExtensionPath(path, named)) return BTRV_STATUS_INVALID_FILE_NAME;
  try {
    return static_cast<short>(BtrvBuildProgress::Read(named, *progress));
  } catch (...) {
    return BTRV_STATUS_IO_ERROR;
  }
}

extern "C" __attribute__((visibility("default"))) short BTRVSTOPBUILD(const char* path) {
  std::string named;
  if (!ExtensionPath(path, named)) return BTRV_STATUS_INVALID_FILE_NAME;
  try {
    return static_cast<short>(BtrvBuildProgress::Stop(named));
  } catch (...) {
    return BTRV_STATUS_IO_ERROR;
  }
}
