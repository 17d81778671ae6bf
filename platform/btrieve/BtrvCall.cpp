// BTRCALL: checks the caller's buffers, finds the open file that a position block names, and
// runs the operation on it.
//
// Open files live in a process-wide table keyed by a number that Open writes into the
// position block after a marker, so a position block that was never opened, or was closed,
// or holds garbage names no file (status 3). Each open file has its own mutex: calls on
// different files run in parallel, calls through one position block one at a time.
//
// Transactions belong to the calling thread: Begin Transaction starts one, every file that
// thread then touches joins it (its connection begins a write transaction), End Transaction
// commits each joined file in the order joined, Abort Transaction rolls them all back. The
// commits of several files are not atomic together.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/btrieve/BtrvDataFile.h"
#include "platform/btrieve/BtrvFileDefinition.h"
#include "platform/btrieve/BtrvOwner.h"
#include "platform/btrieve/BtrvPath.h"
#include "platform/btrieve/btrcall.h"

namespace {

constexpr unsigned char kPositionMarker[8] = {'w', 'b', 't', 'r', 'v', 'p', 'o', 's'};

struct OpenFile {
  std::mutex mutex;
  std::unique_ptr<BtrvDataFile> file;
};

class OpenFiles {
 public:
  static OpenFiles& Instance() {
    static OpenFiles* instance = new OpenFiles();  // lives until exit: threads may outlive statics
    return *instance;
  }

  std::uint64_t Add(std::shared_ptr<OpenFile> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = ++lastId_;
    files_[id] = std::move(file);
    return id;
  }

  std::shared_ptr<OpenFile> Find(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = files_.find(id);
    return found == files_.end() ? nullptr : found->second;
  }

  std::shared_ptr<OpenFile> Remove(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = files_.find(id);
    if (found == files_.end()) return nullptr;
    std::shared_ptr<OpenFile> file = std::move(found->second);
    files_.erase(found);
    return file;
  }

 private:
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<OpenFile>> files_;
};

bool ReadPositionId(const void* positionBlock, std::uint64_t& id) {
  if (!positionBlock) return false;
  const auto* block = static_cast<const unsigned char*>(positionBlock);
  if (std::memcmp(block, kPositionMarker, sizeof kPositionMarker) != 0) return false;
  std::memcpy(&id, block + sizeof kPositionMarker, sizeof id);
  return true;
}

void WritePositionId(void* positionBlock, std::uint64_t id) {
  auto* block = static_cast<unsigned char*>(positionBlock);
  std::memset(block, 0, BTRV_POSITION_BLOCK_SIZE);
  if (id == 0) return;
  std::memcpy(block, kPositionMarker, sizeof kPositionMarker);
  std::memcpy(block + sizeof kPositionMarker, &id, sizeof id);
}

// The calling thread's transaction; rolled back if the thread ends inside it.
struct ThreadTransaction {
  bool active = false;
  std::vector<std::shared_ptr<OpenFile>> joined;

  ~ThreadTransaction() { Abort(); }

  int Join(const std::shared_ptr<OpenFile>& file) {
    if (!active || file->file->InTransaction()) return BTRV_STATUS_SUCCESS;
    if (int status = file->file->BeginTransaction()) return status;
    joined.push_back(file);
    return BTRV_STATUS_SUCCESS;
  }

  int End() {
    int result = BTRV_STATUS_SUCCESS;
    for (const auto& file : joined) {
      std::lock_guard<std::mutex> lock(file->mutex);
      if (!file->file) continue;
      const int status = result == BTRV_STATUS_SUCCESS ? file->file->CommitTransaction() : BTRV_STATUS_SUCCESS;
      if (status != BTRV_STATUS_SUCCESS) result = status;
      file->file->RollbackTransaction();
    }
    joined.clear();
    active = false;
    return result;
  }

  void Abort() {
    for (const auto& file : joined) {
      std::lock_guard<std::mutex> lock(file->mutex);
      if (file->file) file->file->RollbackTransaction();
    }
    joined.clear();
    active = false;
  }

  void Forget(const std::shared_ptr<OpenFile>& file) {
    std::erase(joined, file);
  }
};

thread_local ThreadTransaction threadTransaction;

struct Call {
  unsigned short operation;
  void* positionBlock;
  BtrvDataFile::Buffer data;
  unsigned int* dataLength;
  BtrvDataFile::Buffer key;
  signed char keyNumber;
};

BtrvDataFile::Access OpenAccess(int mode, bool& valid) {
  valid = true;
  switch (mode) {
    case BTRV_OPEN_NORMAL:
    case BTRV_OPEN_ACCELERATED:
    case BTRV_OPEN_VERIFY:
      return BtrvDataFile::Access::kNormal;
    case BTRV_OPEN_READ_ONLY:
      return BtrvDataFile::Access::kReadOnly;
    case BTRV_OPEN_EXCLUSIVE:
      return BtrvDataFile::Access::kExclusive;
    default:
      valid = false;
      return BtrvDataFile::Access::kNormal;
  }
}

int CloseFile(void* positionBlock) {
  std::uint64_t id = 0;
  if (!ReadPositionId(positionBlock, id)) return BTRV_STATUS_FILE_NOT_OPEN;
  std::shared_ptr<OpenFile> file = OpenFiles::Instance().Remove(id);
  WritePositionId(positionBlock, 0);
  if (!file) return BTRV_STATUS_FILE_NOT_OPEN;
  threadTransaction.Forget(file);
  std::lock_guard<std::mutex> lock(file->mutex);
  file->file.reset();
  return BTRV_STATUS_SUCCESS;
}

int OpenFileCall(const Call& call) {
  if (!call.positionBlock) return BTRV_STATUS_FILE_NOT_OPEN;
  bool validMode = false;
  const BtrvDataFile::Access access = OpenAccess(call.keyNumber, validMode);
  if (!validMode) return BTRV_STATUS_INCOMPATIBLE_MODE;
  std::uint64_t previous = 0;
  if (ReadPositionId(call.positionBlock, previous)) CloseFile(call.positionBlock);
  const std::string path = BtrvPath::FromKeyBuffer(call.key.bytes, call.key.capacity);
  std::string owner;
  const bool ownerValid = BtrvOwner::FromBuffer(call.data.bytes, call.data.capacity, owner);
  auto file = std::make_shared<OpenFile>();
  if (int status = BtrvDataFile::Open(path, owner, ownerValid, access, file->file)) {
    WritePositionId(call.positionBlock, 0);
    return status;
  }
  WritePositionId(call.positionBlock, OpenFiles::Instance().Add(std::move(file)));
  return BTRV_STATUS_SUCCESS;
}

int CreateFileCall(const Call& call) {
  BtrvFileDefinition definition;
  if (int status = BtrvFileDefinition::Parse(call.data.bytes, call.data.capacity, definition)) return status;
  const std::string path = BtrvPath::FromKeyBuffer(call.key.bytes, call.key.capacity);
  return BtrvDataFile::Create(path, definition, call.keyNumber != BTRV_CREATE_NO_REPLACE);
}

// Key number of Create Index and Drop Index: the bias 128 names the key explicitly. The byte
// is read as unsigned so that the bias is recognised whatever the signedness of char.
int ExplicitKeyNumber(signed char keyNumber, bool& explicitNumber) {
  const int byte = static_cast<unsigned char>(keyNumber);
  explicitNumber = byte >= BTRV_KEY_NUMBER_BIAS;
  return explicitNumber ? byte - BTRV_KEY_NUMBER_BIAS : byte;
}

void SetLength(const Call& call, std::size_t written) {
  if (call.dataLength) *call.dataLength = static_cast<unsigned int>(written);
}

int GetCall(BtrvDataFile& file, const Call& call, BtrvDataFile::Seek seek) {
  std::size_t written = 0;
  const int status = file.Get(seek, call.keyNumber, call.key, call.data, written);
  if (status == BTRV_STATUS_SUCCESS) SetLength(call, written);
  return status;
}

int FileOperation(BtrvDataFile& file, const Call& call) {
  using Seek = BtrvDataFile::Seek;
  switch (call.operation) {
    case BTRV_OP_INSERT:
      return file.Insert(call.data.bytes, call.data.capacity, call.keyNumber, call.key);
    case BTRV_OP_UPDATE:
      return file.Update(call.data.bytes, call.data.capacity, call.keyNumber, call.key);
    case BTRV_OP_DELETE:
      return file.Delete();
    case BTRV_OP_GET_EQUAL: return GetCall(file, call, Seek::kEqual);
    case BTRV_OP_GET_NEXT: return GetCall(file, call, Seek::kNext);
    case BTRV_OP_GET_PREVIOUS: return GetCall(file, call, Seek::kPrevious);
    case BTRV_OP_GET_GREATER: return GetCall(file, call, Seek::kGreater);
    case BTRV_OP_GET_GREATER_OR_EQUAL: return GetCall(file, call, Seek::kGreaterOrEqual);
    case BTRV_OP_GET_LESS: return GetCall(file, call, Seek::kLess);
    case BTRV_OP_GET_LESS_OR_EQUAL: return GetCall(file, call, Seek::kLessOrEqual);
    case BTRV_OP_GET_FIRST: return GetCall(file, call, Seek::kFirst);
    case BTRV_OP_GET_LAST: return GetCall(file, call, Seek::kLast);
    case BTRV_OP_STAT: {
      std::size_t written = 0;
      const int status = file.Stat(call.data, written);
      if (status == BTRV_STATUS_SUCCESS) SetLength(call, written);
      return status;
    }
    case BTRV_OP_SET_OWNER: {
      std::string owner;
      std::string confirmation;
      if (!BtrvOwner::FromBuffer(call.data.bytes, call.data.capacity, owner) ||
          !BtrvOwner::FromBuffer(call.key.bytes, call.key.capacity, confirmation) || owner != confirmation)
        return BTRV_STATUS_INVALID_OWNER;
      return file.SetOwner(owner, call.keyNumber);
    }
    case BTRV_OP_CREATE_INDEX: {
      bool explicitNumber = false;
      const int number = ExplicitKeyNumber(call.keyNumber, explicitNumber);
      return file.CreateIndex(call.data.bytes, call.data.capacity, explicitNumber ? number : -1);
    }
    case BTRV_OP_DROP_INDEX: {
      bool explicitNumber = false;
      const int number = ExplicitKeyNumber(call.keyNumber, explicitNumber);
      return file.DropIndex(number, !explicitNumber);
    }
    default:
      return BTRV_STATUS_INVALID_OPERATION;
  }
}

bool IsFileOperation(unsigned short operation) {
  switch (operation) {
    case BTRV_OP_INSERT: case BTRV_OP_UPDATE: case BTRV_OP_DELETE: case BTRV_OP_GET_EQUAL:
    case BTRV_OP_GET_NEXT: case BTRV_OP_GET_PREVIOUS: case BTRV_OP_GET_GREATER:
    case BTRV_OP_GET_GREATER_OR_EQUAL: case BTRV_OP_GET_LESS: case BTRV_OP_GET_LESS_OR_EQUAL:
    case BTRV_OP_GET_FIRST: case BTRV_OP_GET_LAST: case BTRV_OP_STAT: case BTRV_OP_SET_OWNER:
    case BTRV_OP_CREATE_INDEX: case BTRV_OP_DROP_INDEX:
      return true;
    default:
      return false;
  }
}

int OnOpenFile(const Call& call) {
  std::uint64_t id = 0;
  if (!ReadPositionId(call.positionBlock, id)) return BTRV_STATUS_FILE_NOT_OPEN;
  std::shared_ptr<OpenFile> file = OpenFiles::Instance().Find(id);
  if (!file) return BTRV_STATUS_FILE_NOT_OPEN;
  const bool keyChange = call.operation == BTRV_OP_CREATE_INDEX || call.operation == BTRV_OP_DROP_INDEX;
  if (keyChange && threadTransaction.active) return BTRV_STATUS_NOT_IN_TRANSACTION;
  std::lock_guard<std::mutex> lock(file->mutex);
  if (!file->file) return BTRV_STATUS_FILE_NOT_OPEN;
  if (!keyChange) {
    if (int status = threadTransaction.Join(file)) return status;
  }
  return FileOperation(*file->file, call);
}

int Dispatch(const Call& call) {
  switch (call.operation) {
    case BTRV_OP_OPEN: return OpenFileCall(call);
    case BTRV_OP_CLOSE: return CloseFile(call.positionBlock);
    case BTRV_OP_CREATE: return CreateFileCall(call);
    case BTRV_OP_BEGIN_TRANSACTION:
      if (threadTransaction.active) return BTRV_STATUS_TRANSACTION_ACTIVE;
      threadTransaction.active = true;
      return BTRV_STATUS_SUCCESS;
    case BTRV_OP_END_TRANSACTION:
      if (!threadTransaction.active) return BTRV_STATUS_NO_TRANSACTION;
      return threadTransaction.End();
    case BTRV_OP_ABORT_TRANSACTION:
      if (!threadTransaction.active) return BTRV_STATUS_NO_TRANSACTION;
      threadTransaction.Abort();
      return BTRV_STATUS_SUCCESS;
    default:
      if (IsFileOperation(call.operation)) return OnOpenFile(call);
      return BTRV_STATUS_INVALID_OPERATION;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) short BTRCALL(unsigned short operation, void* positionBlock, void* dataBuffer,
                         unsigned int* dataLength, void* keyBuffer, unsigned char keyLength,
                         signed char keyNumber) {
  Call call;
  call.operation = operation;
  call.positionBlock = positionBlock;
  call.dataLength = dataLength;
  call.data.bytes = static_cast<unsigned char*>(dataBuffer);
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
