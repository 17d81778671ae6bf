/*
 * Exercises the Win32 file, search and path calls on real files in a scratch folder, setting files
 * up and checking them with POSIX calls alongside. OpenKind bundles the access, share and
 * disposition of one open. Holder keeps such an open alive, either in this process or in a child
 * that runs HoldRole, while the test tries a second open or a delete against it. Parent and child
 * talk in lines of text, and the child's report must arrive before the second attempt. Later tests
 * put FIFOs, symbolic links and a failing fcntl in the way. Last-error checks depend on reading
 * GetLastError before another Win32 call replaces it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Find.h"
#include "platform/win32/Win32Handles.h"
#include "tests/support/PromptCall.h"
#include "tests/support/ScopedSystemCall.h"
#include "tests/support/ScratchFolder.h"

namespace {

// One way of opening a file, as passed to CreateFileA. The label serves trace messages alone, so
// HoldRole can rebuild a kind with an empty one.
struct OpenKind {
  const char* label;
  DWORD access;
  DWORD share;
  DWORD disposition;
};

// The lock file's open, the lock file's reader, and the other kinds the sharing rule sets apart.
constexpr OpenKind kExclusiveWriter{"exclusive writer", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS};
// Tolerates writers because it shares writing, so it can open beside the exclusive writer, whose
// own share mode admits readers.
constexpr OpenKind kSharingReader{"sharing reader", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
// Lacks FILE_SHARE_WRITE, so it conflicts with a holder that has write access, even one that
// shares reading.
constexpr OpenKind kReadOnlySharingReader{"read-only-sharing reader", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
// OPEN_ALWAYS keeps the content of an existing file, unlike the exclusive writer's CREATE_ALWAYS,
// which empties it.
constexpr OpenKind kSharingWriter{"sharing writer", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  OPEN_ALWAYS};

// access follows symbolic links, so a link that points at nothing counts as absent here.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Opens by `kind`; a holder with write access writes "held" so the content can be checked.
HANDLE OpenAndMark(const std::string& path, const OpenKind& kind) {
  // On failure nothing else is called before the return, so callers can still read the error this
  // open left.
  HANDLE file = CreateFileA(path.c_str(), kind.access, kind.share, nullptr, kind.disposition, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  // OPEN_ALWAYS leaves old bytes in place, so the mark is written from offset 0 and the file cut
  // after it. Without the cut, "previous content" would become "heldious content" instead of
  // "held".
  if (file != INVALID_HANDLE_VALUE && (kind.access & GENERIC_WRITE) != 0) {
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    WriteFile(file, "held", 4, &written, nullptr);
    SetEndOfFile(file);
  }
  return file;
}

// Child role: open as told, report "ok" or "fail <error>", hold until the input closes.
int HoldRole(const std::vector<std::string>& args) {
  // The order is path, access, share, disposition, and must match the list Holder sends. The
  // numbers travel as decimal text and are parsed as unsigned, since GENERIC_READ (0x80000000, or
  // 2147483648) exceeds a signed 32-bit integer.
  OpenKind kind{"", static_cast<DWORD>(std::stoul(args[1])), static_cast<DWORD>(std::stoul(args[2])),
                static_cast<DWORD>(std::stoul(args[3]))};
  HANDLE file = OpenAndMark(args[0], kind);
  // The report goes out after the open was tried, so a parent that has read "ok" knows the handle
  // is held. Holder treats other text, such as "fail 32" for a sharing violation, as not holding.
  TellParent(file == INVALID_HANDLE_VALUE ? "fail " + std::to_string(GetLastError()) : "ok");
  ReadFromParent();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
// The initialiser is here for its side effect of registering the role. The name must equal the one
// Holder passes to Start.
const bool kHoldRole = RegisterChildRole("hold", &HoldRole);

// A handle held in this process or in a child process.
class Holder {
 public:
  // Failure does not throw. Tests must check Holds before relying on the file being held.
  Holder(const std::string& path, const OpenKind& kind, bool inChild) {
    if (!inChild) {
      file_ = OpenAndMark(path, kind);
      ok_ = file_ != INVALID_HANDLE_VALUE;
      return;
    }
    child_ = std::make_unique<ChildProcess>();
    // ReadLine runs only if the child started, and the constructor does not finish before the
    // child has reported. The caller's next open therefore cannot run ahead of the child's.
    ok_ = child_->Start("hold", {path, std::to_string(kind.access), std::to_string(kind.share),
                                 std::to_string(kind.disposition)}) &&
          child_->ReadLine() == "ok";
  }
  ~Holder() { Release(); }
  bool Holds() const { return ok_; }
  // Can be called more than once: the handle and the child are reset after use, so the
  // destructor's call does nothing after an explicit one.
  void Release() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // Waiting matters because the child's handle is certain to be closed only once the child has
    // ended. Returning earlier would let a following delete still meet the lock.
    if (child_) child_->Wait();
    child_.reset();
  }
  // Null for a holder in this process and after Release, so callers must have asked for a child.
  ChildProcess* Child() { return child_.get(); }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  // The unique_ptr also makes Holder non-copyable, which keeps two objects from closing the same
  // handle.
  std::unique_ptr<ChildProcess> child_;
  // Records how the opening went. Release does not clear it.
  bool ok_ = false;
};

// The parameter chooses where the holder lives: false for this process, true for a child. The
// second open or delete comes from this process in both cases.
class SharingTest : public testing::TestWithParam<bool> {
 protected:
  // The file has to exist beforehand because the reader kinds use OPEN_EXISTING.
  void SetUp() override { WriteWholeFile(path_, "held"); }
  bool InChild() const { return GetParam(); }

  // Must stay declared before path_, whose initialiser calls it; members are initialised in
  // declaration order.
  ScratchFolder scratch_{"sharing"};
  const std::string path_ = scratch_.File("CLIENT.ilk");
};

// The check runs both ways: the opener's access must be shared by the holder, and the holder's
// access by the opener. An exclusive writer admits reading, yet the read-only-sharing reader is
// refused beside it because that reader does not share the writing already going on.
TEST_P(SharingTest, SecondOpenFollowsTheSharingRule) {
  struct Case {
    OpenKind holder;
    OpenKind opener;
    bool allowed;
  };
  for (const Case& c :
       {Case{kExclusiveWriter, kExclusiveWriter, false}, Case{kExclusiveWriter, kSharingReader, true},
        Case{kExclusiveWriter, kReadOnlySharingReader, false}, Case{kExclusiveWriter, kSharingWriter, false},
        Case{kReadOnlySharingReader, kExclusiveWriter, false},
        Case{kReadOnlySharingReader, kReadOnlySharingReader, true},
        Case{kReadOnlySharingReader, kSharingWriter, false}, Case{kSharingWriter, kSharingWriter, true},
        Case{kSharingWriter, kReadOnlySharingReader, false}, Case{kSharingReader, kExclusiveWriter, true}}) {
    SCOPED_TRACE(std::string(c.holder.label) + " then " + c.opener.label);
    // Reader holders write nothing, so the content checked below has to be in place before the
    // holder opens.
    WriteWholeFile(path_, "held");
    Holder holder(path_, c.holder, InChild());
    ASSERT_TRUE(holder.Holds());
    // Opens without marking, so the content checks see what the holder or the setup left, not a
    // mark from the second handle.
    HANDLE second = CreateFileA(path_.c_str(), c.opener.access, c.opener.share, nullptr, c.opener.disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // For an exclusive writer as opener this shows that CREATE_ALWAYS truncates after the
      // sharing check, not before it; otherwise the file would be empty here.
      EXPECT_EQ(ReadWholeFile(path_), "held") << "a refused open leaves the content alone";
    } else if (c.opener.access == GENERIC_READ) {
      // Twice the size of the expected content, so bytes left over after "held" would show up in
      // the comparison.
      char buffer[8] = {};
      DWORD read = 0;
      EXPECT_TRUE(ReadFile(second, buffer, sizeof buffer, &read, nullptr));
      EXPECT_EQ(std::string(buffer, read), "held") << "a reader reads while the holder keeps it open";
    }
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  }
}

// A delete is expected to be blocked by a holder that writes or that does not share writing. Of
// the four kinds, only the sharing reader does neither.
TEST_P(SharingTest, DeleteRefusesAHeldFileAndLeavesIt) {
  struct Case {
    OpenKind holder;
    bool deleted;
  };
  for (const Case& c : {Case{kExclusiveWriter, false}, Case{kReadOnlySharingReader, false},
                        Case{kSharingWriter, false}, Case{kSharingReader, true}}) {
    SCOPED_TRACE(c.holder.label);
    WriteWholeFile(path_, "held");
    Holder holder(path_, c.holder, InChild());
    ASSERT_TRUE(holder.Holds());
    EXPECT_EQ(DeleteFileA(path_.c_str()) != FALSE, c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // With the sharing reader the name must vanish at once, while the holder's handle is still
    // open.
    EXPECT_EQ(Exists(path_), !c.deleted);
    // Released by hand rather than at the end of the scope, so the delete below runs against a
    // file that is free.
    holder.Release();
    if (!c.deleted) {
      EXPECT_TRUE(DeleteFileA(path_.c_str())) << "free once its holder is gone";
      EXPECT_FALSE(Exists(path_));
    }
  }
}

TEST_P(SharingTest, CreateAlwaysCreatesTruncatesOrIsRefused) {
  // SetUp has already created the file, so it must go for CREATE_ALWAYS to take its creating path.
  unlink(path_.c_str());
  HANDLE created = OpenAndMark(path_, kExclusiveWriter);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "absent: created";
  CloseHandle(created);

  // Sixteen bytes, so the size of 0 checked below can only come from truncation.
  WriteWholeFile(path_, "previous content");
  HANDLE truncated = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(truncated, INVALID_HANDLE_VALUE);
  // The open succeeded and still leaves a nonzero last error. Success has to be judged by the
  // handle, not by GetLastError.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "free: truncated";
  EXPECT_EQ(GetFileSize(truncated, nullptr), 0u);
  CloseHandle(truncated);

  WriteWholeFile(path_, "held");
  // Only this last part depends on the parameter; the two steps above run alike in both variants.
  Holder holder(path_, kExclusiveWriter, InChild());
  ASSERT_TRUE(holder.Holds());
  EXPECT_EQ(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadWholeFile(path_), "held") << "held: refused, content intact";
}

// Both variants are needed. Classic fcntl record locks belong to a process and do not conflict
// inside it, so an implementation built on them could pass across processes and fail in one. Locks
// owned by the open file, as with the F_OFD commands, conflict in both.
INSTANTIATE_TEST_SUITE_P(Win32Files, SharingTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "AcrossProcesses" : "InOneProcess";
                         });

// The kernel closes a dead process's descriptors and so drops their locks, which is why no retry
// is allowed for here.
TEST(Win32Files, AKilledHoldersLockIsFreeAtOnce) {
  ScratchFolder scratch("killed");
  const std::string path = scratch.File("CLIENT.ilk");
  {
    Holder holder(path, kExclusiveWriter, true);
    ASSERT_TRUE(holder.Holds());
    // Proves that the lock really stands before the kill; without this the later success would
    // show nothing.
    ASSERT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    holder.Child()->Kill();
    // A death by signal is reported as 128 plus the signal number, so 137 for SIGKILL. Waiting
    // also makes sure the process is gone before the next open.
    EXPECT_EQ(holder.Child()->Wait(), 128 + SIGKILL);
    HANDLE taken = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(taken, INVALID_HANDLE_VALUE) << "first attempt after the holder's death";
    // The holder's file outlives it; what disappears with the process is the lock, not the name.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(taken);
  }
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// The fixture is built anew for each test, so files made by one test are not in the way of the
// next. folder_ reads scratch_ and must stay after it.
class FilesTest : public testing::Test {
 protected:
  ScratchFolder scratch_{"files"};
  const std::string folder_ = scratch_.Path();
};

TEST_F(FilesTest, ErrorsAreTheWindowsOnes) {
  WriteWholeFile(folder_ + "/exists.dat", "x");
  struct Case {
    std::string path;
    DWORD disposition;
    DWORD error;
  };
  // POSIX open gives ENOENT for a missing file, a missing folder and an empty name alike, while
  // the expected codes tell a missing last component from a missing folder. The fourth row uses a
  // plain file as a folder, which also counts as a path not found.
  for (const Case& c : {Case{folder_ + "/absent.dat", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
                        Case{folder_ + "/no-folder/absent.dat", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
                        Case{folder_ + "/no-folder/new.dat", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
                        Case{folder_ + "/exists.dat/below", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
                        Case{folder_, OPEN_EXISTING, ERROR_ACCESS_DENIED},
                        Case{folder_ + "/exists.dat", CREATE_NEW, ERROR_FILE_EXISTS},
                        Case{"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A null name is an invalid parameter, unlike the empty name above, which is a path not found.
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeleteFileA((folder_ + "/absent.dat").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(folder_.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  DWORD read = 0;
  char buffer[4];
  // The address of a local int is a non-null pointer that CreateFileA did not return. ReadFile has
  // to recognise this and report an error.
  int notAHandle;
  EXPECT_FALSE(ReadFile(&notAHandle, buffer, 4, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, BackslashPathsReadWriteSeekAndCut) {
  std::string windowsPath = folder_ + "\\DATA.TXT";
  // CREATE_NEW would fail if the name existed. The slash path checked next proves that the
  // backslash was taken as a separator and not as part of the file name.
  HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Exists(folder_ + "/DATA.TXT"));
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "MACHINE=PC07\r\n", 14, &done, nullptr));
  EXPECT_EQ(done, 14u);
  // Six bytes back from the end of 14 gives offset 8, just past "MACHINE=", so the read returns
  // the remaining "PC07" and line end.
  EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_END), 8u);
  char buffer[16] = {};
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "PC07\r\n");
  // Reading at the end of the file is a success with a count of zero, not an error.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u) << "end of file";
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // SetEndOfFile cuts at the current position, so moving to 7, the length of "MACHINE", decides
  // what survives.
  EXPECT_EQ(SetFilePointer(file, 7, nullptr, FILE_BEGIN), 7u);
  EXPECT_TRUE(SetEndOfFile(file));
  // Starts at 1 so that the 0 checked below proves the call wrote the high half.
  DWORD high = 1;
  EXPECT_EQ(GetFileSize(file, &high), 7u);
  EXPECT_EQ(high, 0u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadWholeFile(folder_ + "/DATA.TXT"), "MACHINE");
  EXPECT_TRUE(DeleteFileA(windowsPath.c_str()));
}

TEST_F(FilesTest, CreatedFilesGetEveryonesPermissionsLessTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}}) {
    // The umask belongs to the whole process. It is put back right after the open, before an
    // assertion can leave the test early.
    mode_t previous = umask(mask);
    std::string path = folder_ + "/mode-" + std::to_string(mask);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    umask(previous);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // With mask 0 the mode is 0666; with 022 it is 0644. No execute bits are expected in either
    // case.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  }
}

TEST_F(FilesTest, FindFirstFileAndShortPathDescribeAnExistingFile) {
  std::string path = folder_ + "/CLIENT.ilk";
  WriteWholeFile(path, "MACHINE=PC07\r\nUSER=martin\r\n");
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder_ + "\\CLIENT.ilk").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "CLIENT.ilk");
  // The two lines are 14 and 13 bytes with their line ends, 27 together.
  EXPECT_EQ(data.nFileSizeLow, 27u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The search was for one exact name, so it is used up after the first result.
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  // A folder's path without a pattern describes the folder itself, not its contents.
  search = FindFirstFileA(folder_.c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(search);
  EXPECT_EQ(FindFirstFileA((folder_ + "/absent").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A pattern is refused as an invalid name even though CLIENT.ilk would match it.
  EXPECT_EQ(FindFirstFileA((folder_ + "/*.ilk").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  // string::copy adds no terminator; the zeroed buffer supplies it.
  char buffer[MAX_PATH] = {};
  path.copy(buffer, path.size());
  // Input and output are the same buffer, so the call must cope with overlap. The path comes back
  // unchanged and the count leaves out the terminator.
  EXPECT_EQ(GetShortPathNameA(buffer, buffer, MAX_PATH), path.size()) << "in place";
  EXPECT_EQ(std::string(buffer), path);
  // When the buffer is too small, the result is the size needed including the terminator, hence
  // one more than the length.
  EXPECT_EQ(GetShortPathNameA(buffer, buffer, 4), path.size() + 1);
  EXPECT_EQ(GetShortPathNameA((folder_ + "/absent").c_str(), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, FullPathNameJoinsARelativePathToTheWorkingFolder) {
  // With a null buffer getcwd allocates the result, which is why it is freed. The old folder is
  // saved first because chdir affects the whole process.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  // Asked from the system instead of using folder_, since getcwd returns a path with symbolic
  // links resolved.
  char* working = getcwd(nullptr, 0);
  const std::string here = working;
  std::free(working);
  struct Case {
    const char* path;
    std::string full;
    const char* filePart;
  };
  // A leading slash or double backslash marks a full path, which comes back as it is. Everything
  // else is joined to the working folder, even "D:\DATA", and "./" is not tidied away. A trailing
  // separator means there is no file part.
  for (const Case& c :
       {Case{"CO1\\CLIENTS.DAT", here + "/CO1\\CLIENTS.DAT", "CLIENTS.DAT"},
        Case{"./CO1/", here + "/./CO1/", nullptr}, Case{"D:\\DATA", here + "/D:\\DATA", "DATA"},
        Case{"/srv/co1/X.DAT", "/srv/co1/X.DAT", "X.DAT"}, Case{"\\\\SRV\\CO1\\", "\\\\SRV\\CO1\\", nullptr}}) {
    SCOPED_TRACE(c.path);
    char buffer[MAX_PATH] = {};
    // Starts non-null, so the rows without a file part prove that the call sets the pointer to
    // null.
    char* filePart = buffer;
    EXPECT_EQ(GetFullPathNameA(c.path, MAX_PATH, buffer, &filePart), c.full.size());
    EXPECT_EQ(std::string(buffer), c.full);
    // Null is mapped to a word first because a std::string must not be built from a null pointer.
    EXPECT_EQ(filePart == nullptr ? std::string("(none)") : std::string(filePart),
              c.filePart == nullptr ? std::string("(none)") : std::string(c.filePart));
    EXPECT_EQ(GetFullPathNameA(c.path, 0, nullptr, nullptr), c.full.size() + 1) << "the size needed";
  }
  EXPECT_EQ(GetFullPathNameA("", MAX_PATH, nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A working folder that is gone cannot be named.
  ASSERT_EQ(mkdir((folder_ + "/gone").c_str(), 0777), 0);
  // The process must be inside the folder before it is removed; then getcwd has no name to give,
  // and a relative path cannot be completed.
  ASSERT_EQ(chdir((folder_ + "/gone").c_str()), 0);
  ASSERT_EQ(rmdir((folder_ + "/gone").c_str()), 0);
  char buffer[MAX_PATH];
  EXPECT_EQ(GetFullPathNameA("CO1", MAX_PATH, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(chdir(previous), 0);
  std::free(previous);
}

// A FIFO where a lock file is expected: every open, and a delete, fails at once, and the FIFO
// stays.
TEST_F(FilesTest, AFifoIsRefusedAtOnceNeverWaitedFor) {
  const std::string fifo = folder_ + "/CLIENT.ilk";
  ASSERT_TRUE(MakeFifo(fifo));
  // A plain open of a FIFO can block until the other end is opened, so time is checked as well as
  // the result.
  for (const OpenKind& kind : {kExclusiveWriter, kSharingReader, kReadOnlySharingReader, kSharingWriter}) {
    SCOPED_TRACE(kind.label);
    // Null differs from INVALID_HANDLE_VALUE, so the check below fails if the call did not finish
    // and store its result.
    HANDLE file = nullptr;
    DWORD error = ERROR_SUCCESS;
    EXPECT_TRUE(ReturnsPromptly(fifo, [&] {
      file = CreateFileA(fifo.c_str(), kind.access, kind.share, nullptr, kind.disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
      // Taken inside the timed call, so nothing ReturnsPromptly does afterwards can replace the
      // error.
      error = GetLastError();
    }));
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  BOOL deleted = TRUE;
  DWORD error = ERROR_SUCCESS;
  EXPECT_TRUE(ReturnsPromptly(fifo, [&] {
    deleted = DeleteFileA(fifo.c_str());
    error = GetLastError();
  }));
  EXPECT_FALSE(deleted);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(fifo));
}

// A symbolic link where a lock, stamp or descriptor file is expected, pointing at another
// file or at nothing: every open and a delete are refused, the file it names keeps its
// content, nothing is created where it points, and the link stays.
TEST_F(FilesTest, ASymbolicLinkIsNeverFollowed) {
  const std::string victim = folder_ + "/victim.txt";
  const std::string nowhere = folder_ + "/nowhere.txt";
  const std::string link = folder_ + "/CLIENT.ilk";
  WriteWholeFile(victim, "another user's data");
  // The existing target shows whether content is touched. The missing one shows whether
  // CREATE_ALWAYS or OPEN_ALWAYS creates a file through the link.
  for (const std::string& target : {victim, nowhere}) {
    SCOPED_TRACE(target);
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const OpenKind& kind : {kExclusiveWriter, kSharingReader, kReadOnlySharingReader, kSharingWriter}) {
      SCOPED_TRACE(kind.label);
      // OpenAndMark writes "held" on success, so a writer that followed the link would also spoil
      // the victim's content checked at the end.
      HANDLE file = OpenAndMark(link, kind);
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    EXPECT_FALSE(DeleteFileA(link.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    struct stat status {};
    // lstat looks at the link itself; stat or Exists would follow it and fail for the missing
    // target.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
  EXPECT_EQ(ReadWholeFile(victim), "another user's data");
  EXPECT_FALSE(Exists(nowhere));
}

// The fcntl command made to fail, with ENOLCK; every other call goes through.
int failingCommand = 0;

int FcntlFailingOneCommand(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  // va_arg must name the type that was really passed: F_SETFL takes an int, while the lock
  // commands take a pointer to a lock description.
  const bool takesInteger = command == F_GETFL || command == F_SETFL;
  const long integer = takesInteger ? va_arg(arguments, int) : 0;
  void* pointer = takesInteger ? nullptr : va_arg(arguments, void*);
  va_end(arguments);
  if (command == failingCommand) {
    errno = ENOLCK;
    return -1;
  }
  // Fetches the real function, because this one has taken its place for the code under test.
  const auto standard = ScopedSystemCall::Standard<int(int, int, ...)>("fcntl");
  return takesInteger ? standard(descriptor, command, static_cast<int>(integer))
                      : standard(descriptor, command, pointer);
}

// A lock call that fails is never taken for a granted lock: the open fails with an error and
// the file keeps its content. (The exclusive writer takes one lock and asks nothing more, so a
// failing query leaves it alone.)
TEST_F(FilesTest, AFailingLockCallRefusesTheOpen) {
  const std::string path = folder_ + "/CLIENT.ilk";
  ScopedSystemCall fcntl("fcntl", &FcntlFailingOneCommand);
  struct Case {
    int command;
    // A reference is enough because the kinds are constants that outlive the table.
    const OpenKind& kind;
    bool opens;
  };
  // F_OFD_SETLK takes a lock owned by the open file and F_OFD_GETLK asks about one. The F_SETFL
  // rows show that failing to set the file's flags must refuse the open too, even for the sharing
  // reader.
  for (const Case& c : {Case{F_OFD_SETLK, kExclusiveWriter, false}, Case{F_OFD_SETLK, kReadOnlySharingReader, false},
                        Case{F_OFD_SETLK, kSharingWriter, false}, Case{F_SETFL, kExclusiveWriter, false},
                        Case{F_SETFL, kSharingReader, false}, Case{F_OFD_GETLK, kReadOnlySharingReader, false},
                        Case{F_OFD_GETLK, kSharingWriter, false}, Case{F_OFD_GETLK, kExclusiveWriter, true}}) {
    SCOPED_TRACE(std::string(c.kind.label) + ", failing fcntl command " + std::to_string(c.command));
    failingCommand = c.command;
    // Creates the file for the first row and gives later rows content that a refused CREATE_ALWAYS
    // must not empty.
    WriteWholeFile(path, "held");
    HANDLE file = CreateFileA(path.c_str(), c.kind.access, c.kind.share, nullptr, c.kind.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    if (file != INVALID_HANDLE_VALUE) {
      // A granted CREATE_ALWAYS has emptied the file, so the content check below does not apply to
      // this row.
      CloseHandle(file);
      continue;
    }
    EXPECT_NE(error, ERROR_SUCCESS);
    EXPECT_EQ(ReadWholeFile(path), "held");
  }
  // The file exists and nobody holds it, so the failing command is the one reason left for the
  // delete to be refused.
  for (int command : {F_OFD_SETLK, F_SETFL}) {
    failingCommand = command;
    EXPECT_FALSE(DeleteFileA(path.c_str())) << "failing fcntl command " << command;
    EXPECT_TRUE(Exists(path));
  }
}

}  // namespace
