/*
 * Keeps named objects as files in shared memory, each made of a fixed header followed by the
 * content. OpenOrCreate first tries to join a published file and otherwise builds one under a
 * temporary name and links it into place, retrying when another opener or closer gets in between.
 * The header counts open handles, and that count is changed only under the file's lock. The
 * destructor that brings it to zero removes the name. File names contain the process id and start
 * time, which also lets leftovers of ended processes be recognised and removed.
 */
#include "platform/win32/Win32NamedObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/SystemCalls.h"
#include "platform/win32/Win32Errors.h"

namespace {

constexpr const char* kDirectory = "/dev/shm/";
constexpr const char* kPrefix = "vormak.";
constexpr std::uint64_t kFileMark = 0x564D4B4E414D4544ull;
// The content starts at this offset in the file and in each mapping. UnmapContent subtracts it to
// get back to the header, so both sides must agree on it.
constexpr std::size_t kHeaderBytes = 64;
// Counted after escaping; it leaves room for the prefix, process id, start time and kind within
// the 255 bytes of a Linux file name.
constexpr std::size_t kLongestEscapedName = 200;
// Bounds the retries when an object keeps appearing and vanishing between the steps of
// OpenOrCreate.
constexpr int kOpenAttempts = 64;
constexpr DWORD kFilenameExceedsRange = 206;  // ERROR_FILENAME_EXCED_RANGE

// The mark tells these files from others, contentSize lets UnmapContent find the mapping's length
// from a pointer alone, and handles is the number of open NamedObjects.
struct FileHeader {
  std::uint64_t mark;
  std::uint64_t contentSize;
  std::uint32_t handles;
};
static_assert(sizeof(FileHeader) <= kHeaderBytes);

DWORD ErrorFromErrno(int error) noexcept {
  switch (error) {
    case ENOMEM:
    case ENOSPC: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

// "vormak.<pid>.<start>." for the calling process.
std::string NameSpace() {
  // Process 4321 started at 98765 gives "vormak.4321.98765."; a later process that gets the same
  // id has another start time and so other names.
  pid_t self = getpid();
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%s%ld.%llu.", kPrefix, static_cast<long>(self),
                NamedObject::ProcessStartTime(self));
  return prefix;
}

// Works byte by byte and escapes "%" too, so different names never become the same file name.
// "a/b" becomes "a%2Fb", which keeps the name inside the directory. An empty result or one over
// the limit is refused: 67 slashes already make 201 characters.
bool EscapeName(const char* name, std::string* escaped) {
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (plain) {
      *escaped += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      *escaped += code;
    }
  }
  return !escaped->empty() && escaped->size() <= kLongestEscapedName;
}

bool ReadHeader(int descriptor, FileHeader* header) noexcept {
  return SystemCalls::Pread(descriptor, header, sizeof *header, 0) == static_cast<ssize_t>(sizeof *header) &&
         header->mark == kFileMark;
}

bool WriteHeader(int descriptor, const FileHeader& header) noexcept {
  return SystemCalls::Pwrite(descriptor, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

// Removes the objects of processes that no longer run (an id and start time that no running
// process has). Done once per process by each module, before it first creates an object.
void RemoveLeftoversOfDeadProcesses() {
  static std::atomic<pid_t> sweptFor{0};
  pid_t self = getpid();
  // Only the first caller in a process goes on. A forked child has another id, so it sweeps again.
  if (sweptFor.exchange(self) == self) return;
  DIR* directory = opendir(kDirectory);
  if (directory == nullptr) return;
  std::size_t prefixLength = std::strlen(kPrefix);
  while (dirent* entry = readdir(directory)) {
    if (std::strncmp(entry->d_name, kPrefix, prefixLength) != 0) continue;
    char* cursor = nullptr;
    long process = std::strtol(entry->d_name + prefixLength, &cursor, 10);
    if (cursor == nullptr || *cursor != '.' || process <= 0) continue;
    // Parses "4321.98765.": the first number ends at a dot and the second starts after it. Names
    // that do not fit this form are left alone.
    unsigned long long start = std::strtoull(cursor + 1, &cursor, 10);
    if (cursor == nullptr || *cursor != '.') continue;
    // An ended process gives 0 and a reused id gives another start time; both differ from the one
    // in the name.
    if (NamedObject::ProcessStartTime(static_cast<pid_t>(process)) == start) continue;
    SystemCalls::Unlink((std::string(kDirectory) + entry->d_name).c_str());
  }
  closedir(directory);
}

// Locks an open object file and checks that it is still the published one.
bool LockIfPublished(int descriptor) noexcept {
  // The last handle may be closed between the caller's open and this lock. The file then has no
  // links left, and joining it would give an object that nobody else can find by name.
  if (SystemCalls::Flock(descriptor, LOCK_EX) != 0) return false;
  struct stat status;
  if (SystemCalls::Fstat(descriptor, &status) == 0 && status.st_nlink > 0) return true;
  SystemCalls::Flock(descriptor, LOCK_UN);
  return false;
}

// Builds a new object under a temporary name and publishes it. Returns the descriptor, -1
// when another creator published first (errno EEXIST) or on failure (errno set).
int CreateAndPublish(const std::string& path, const std::string& temporary, std::size_t size,
                     NamedObject::Initialiser initialise) {
  int descriptor = SystemCalls::Open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return -1;
  // The count starts at 1 for the creator's own handle.
  bool built = SystemCalls::Ftruncate(descriptor, static_cast<off_t>(kHeaderBytes + size)) == 0 &&
               WriteHeader(descriptor, FileHeader{kFileMark, size, 1});
  if (built && initialise != nullptr) {
    void* mapping = SystemCalls::Mmap(nullptr, kHeaderBytes + size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor,
                                      0);
    // The initialiser writes through a shared mapping, so its result is in the file before the
    // name exists.
    built = mapping != MAP_FAILED && initialise(static_cast<char*>(mapping) + kHeaderBytes, size);
    if (mapping != MAP_FAILED) SystemCalls::Munmap(mapping, kHeaderBytes + size);
  }
  // Kept because the clean-up calls below may overwrite errno, which the caller needs to tell
  // EEXIST from other failures.
  int saved = errno;
  // A link fails when the path already exists, where a rename would replace another creator's
  // object.
  bool published = built && SystemCalls::Link(temporary.c_str(), path.c_str()) == 0;
  if (built && !published) saved = errno;
  // Removed on success as well, leaving the published name as the only link; LockIfPublished
  // depends on the link count falling to 0 when that name goes.
  SystemCalls::Unlink(temporary.c_str());
  if (!published) {
    SystemCalls::Close(descriptor);
    // An initialiser can fail without setting errno, so 0 is replaced by a real error.
    errno = saved == 0 ? ENOMEM : saved;
    return -1;
  }
  return descriptor;
}

}  // namespace

// Takes over the descriptor, whose handle must already be counted in the header.
NamedObject::NamedObject(int descriptor, std::string path, std::size_t contentSize) noexcept
    : descriptor_(descriptor), path_(std::move(path)), contentSize_(contentSize), process_(getpid()) {}

NamedObject* NamedObject::OpenOrCreate(const char* kind, const char* name, std::size_t size, Initialiser initialise,
                                       bool* created, DWORD* error) noexcept {
  std::string escaped;
  if (name == nullptr || !EscapeName(name, &escaped)) {
    *error = name == nullptr || *name == '\0' ? ERROR_INVALID_PARAMETER : kFilenameExceedsRange;
    return nullptr;
  }
  // Without the start time a later process with this id could meet these objects.
  if (ProcessStartTime(getpid()) == 0) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  std::string space = NameSpace();
  std::string path = std::string(kDirectory) + space + kind + "." + escaped;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int descriptor = SystemCalls::Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor >= 0) {
      FileHeader header;
      if (!LockIfPublished(descriptor)) {
        SystemCalls::Close(descriptor);
        // The object was removed in the meantime, so the next attempt looks for the name afresh.
        continue;
      }
      bool joined = ReadHeader(descriptor, &header);
      if (joined) {
        // Raised while the lock is held, so a closer cannot see zero handles and remove the name
        // while this one joins.
        ++header.handles;
        joined = WriteHeader(descriptor, header);
      }
      SystemCalls::Flock(descriptor, LOCK_UN);
      if (!joined) {
        SystemCalls::Close(descriptor);
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
      }
      *created = false;
      // The size comes from the header, not from the argument: a joined object keeps the size its
      // creator gave it.
      return new (std::nothrow) NamedObject(descriptor, path, header.contentSize);
    }
    if (errno != ENOENT) {
      *error = ErrorFromErrno(errno);
      return nullptr;
    }
    RemoveLeftoversOfDeadProcesses();
    char unique[48];
    // Thread id and attempt number keep threads that create objects at the same time from sharing
    // a temporary file.
    std::snprintf(unique, sizeof unique, "new.%ld.%d", static_cast<long>(gettid()), attempt);
    descriptor = CreateAndPublish(path, std::string(kDirectory) + space + unique, size, initialise);
    if (descriptor >= 0) {
      *created = true;
      return new (std::nothrow) NamedObject(descriptor, path, size);
    }
    // EEXIST means that another creator was faster; the next attempt then opens its object.
    if (errno != EEXIST) {
      *error = ErrorFromErrno(errno);
      return nullptr;
    }
  }
  *error = ERROR_ACCESS_DENIED;
  return nullptr;
}

NamedObject::~NamedObject() {
  // A forked child only closes its copy of the descriptor, as its parent's handle was counted once
  // and is still open.
  if (process_ == getpid() && SystemCalls::Flock(descriptor_, LOCK_EX) == 0) {
    FileHeader header;
    if (ReadHeader(descriptor_, &header) && header.handles > 0) {
      --header.handles;
      WriteHeader(descriptor_, header);
      struct stat mine, published;
      // The inode and device are compared so that only this object's own name is removed, not that
      // of another file now at the same path.
      if (header.handles == 0 && SystemCalls::Fstat(descriptor_, &mine) == 0 &&
          SystemCalls::Stat(path_.c_str(), &published) == 0 && mine.st_ino == published.st_ino &&
          mine.st_dev == published.st_dev) {
        SystemCalls::Unlink(path_.c_str());
      }
    }
    // Unlocked explicitly, since a descriptor inherited by a forked child shares the lock and
    // would keep it alive after the close below.
    SystemCalls::Flock(descriptor_, LOCK_UN);
  }
  SystemCalls::Close(descriptor_);
}

// Maps from the start of the file, because a mapping offset must be a multiple of the page size
// and 64 is not. Each call makes a separate mapping, to be given back through UnmapContent.
void* NamedObject::MapContent() const noexcept {
  void* mapping = SystemCalls::Mmap(nullptr, kHeaderBytes + contentSize_, PROT_READ | PROT_WRITE, MAP_SHARED,
                                    descriptor_, 0);
  return mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping) + kHeaderBytes;
}

bool NamedObject::UnmapContent(void* content) noexcept {
  auto value = reinterpret_cast<std::uintptr_t>(content);
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // A pointer from MapContent lies exactly 64 bytes above a page boundary: 0x10040 - 0x40 is
  // 0x10000, a multiple of 4096.
  if (content == nullptr || value < kHeaderBytes || (value - kHeaderBytes) % page != 0) return false;
  void* mapping = static_cast<char*>(content) - kHeaderBytes;
  // Fails when the page is not mapped, so the header is read only after this check.
  if (SystemCalls::Msync(mapping, page, MS_ASYNC) != 0) return false;
  const auto* header = static_cast<const FileHeader*>(mapping);
  if (header->mark != kFileMark) return false;
  return SystemCalls::Munmap(mapping, kHeaderBytes + header->contentSize) == 0;
}

// Returns 0 when the process does not exist or its entry cannot be read or parsed.
unsigned long long NamedObject::ProcessStartTime(pid_t process) noexcept {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(process));
  int descriptor = SystemCalls::Open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  char text[1024];
  ssize_t length = SystemCalls::Read(descriptor, text, sizeof text - 1);
  SystemCalls::Close(descriptor);
  if (length <= 0) return 0;
  text[length] = '\0';
  // The command name may itself contain spaces and brackets, so counting starts after the last
  // ")".
  const char* cursor = std::strrchr(text, ')');
  if (cursor == nullptr) return 0;
  // Fields 3 to 21 follow the command name; the start time is field 22.
  for (int field = 3; field <= 22 && cursor != nullptr; ++field) cursor = std::strchr(cursor + 1, ' ');
  // After 20 steps the cursor is on the space before field 22, where the number starts one
  // character later.
  return cursor == nullptr ? 0 : std::strtoull(cursor + 1, nullptr, 10);
}
