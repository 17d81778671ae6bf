#include "coordination/VIxLock.h"

#include "platform/dictionary/DDicoHandler.h"
#include "platform/mfc/CSingleLock.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Errors.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32System.h"
#include "sources/VIxPath.h"

namespace {

constexpr int kAttempts = 3;
// A lock file lies on a shared folder that anyone may write into: no more than this is read.
constexpr DWORD kMaxLockFileRead = 4096;

// The pause after a refused attempt: 10 to 100 ms, from the runtime's rand and its 0 to 32767
// range (Win32System.h).
DWORD RetryPause() { return static_cast<DWORD>(MulDiv(rand(), 90, 32767) + 10); }

Chaine ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? Chaine(name) : Chaine();
}

Chaine UserName() {
  char name[UNLEN + 1] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? Chaine(name) : Chaine();
}

// What reading the lock file of a lock held elsewhere gave.
enum class HolderFile {
  kRead,        // the text is its first bytes
  kGone,        // nothing at the path any more, or a short read: the holder let go meanwhile
  kUnreadable,  // something at the path that no open gets: a folder, a FIFO, a device, a
                // symbolic link, a file nobody may read; it stays there, and so does the refusal
};

// The first bytes, up to kMaxLockFileRead, of a file that another handle may hold open for
// writing.
HolderFile ReadHolderFile(const Chaine& path, Chaine& text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? HolderFile::kGone
                                                                          : HolderFile::kUnreadable;
  }
  DWORD sizeHigh = 0;
  const DWORD sizeLow = GetFileSize(file, &sizeHigh);
  bool complete = sizeLow != INVALID_FILE_SIZE || GetLastError() == 0;
  const DWORD wanted = sizeHigh != 0 || sizeLow > kMaxLockFileRead ? kMaxLockFileRead : sizeLow;
  char buffer[kMaxLockFileRead];
  DWORD read = 0;
  if (complete && wanted > 0) {
    complete = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && ReadFile(file, buffer, wanted, &read, nullptr) &&
               read == wanted;
  }
  CloseHandle(file);
  if (!complete) return HolderFile::kGone;
  text = Chaine(buffer, read);
  return HolderFile::kRead;
}

// The holder's names in a lock file's text: lines cut at LF, runs of CR dropped at both ends of
// each, each cut at its first "=" into a key and a verbatim value (no "=": the whole line is
// the key); keys MACHINE and USER in any letter case, the later line winning. A name without a
// line keeps the value `infos` holds.
void ReadNames(const Chaine& text, VIxLock::LockInfos& infos) {
  unsigned int start = 0;
  while (start < text.Length()) {
    const int newline = text.Find('\n', start);
    unsigned int end = newline < 0 ? text.Length() : static_cast<unsigned int>(newline);
    const unsigned int next = end + 1;
    while (start < end && text[start] == '\r') ++start;
    while (end > start && text[end - 1] == '\r') --end;
    const Chaine line = text.Mid(start, end - start);
    const int equals = line.Find('=');
    const Chaine key = equals < 0 ? line : line.Left(static_cast<unsigned int>(equals));
    const Chaine value = equals < 0 ? Chaine() : line.Mid(static_cast<unsigned int>(equals) + 1);
    if (key.IsSameNoCase("MACHINE")) {
      infos.machine = value;
    } else if (key.IsSameNoCase("USER")) {
      infos.user = value;
    }
    start = next;
  }
}

}  // namespace

VIxLock::VIxLock(const Chaine& btrvPath) noexcept : m_hFile(INVALID_HANDLE_VALUE) { SetPath(btrvPath); }

VIxLock::~VIxLock() {
  CSingleLock guard(&m_Guard, TRUE);
  ReleaseFolder();
  if (IsLockedByMe()) {
    m_LockCount = 1;
    Unlock();
  }
}

void VIxLock::SetPath(const Chaine& btrvPath) noexcept {
  if (btrvPath.IsEmpty()) return;
  CSingleLock guard(&m_Guard, TRUE);
  m_BtrvPath = btrvPath;
  m_LockPath = VIxPath::LockFileOf(btrvPath);
}

const Chaine& VIxLock::BtrvPathName() const noexcept { return m_BtrvPath; }

bool VIxLock::Lock() noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (IsLockedByMe()) {
    ++m_LockCount;
    return true;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (TryTakeFile()) {
      WriteNames();
      m_LockCount = 1;
      return true;
    }
    if (attempt + 1 < kAttempts) Sleep(RetryPause());
  }
  return false;
}

bool VIxLock::TryTakeFile() noexcept {
  m_hFile = CreateFileA(m_LockPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) return false;
  m_HeldPath = m_LockPath;
  return true;
}

void VIxLock::WriteNames() noexcept {
  const Chaine text = Chaine::Format("MACHINE=%s\r\nUSER=%s\r\n", static_cast<const char*>(ComputerName()),
                                     static_cast<const char*>(UserName()));
  DWORD written = 0;
  SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
  WriteFile(m_hFile, text, text.Length(), &written, nullptr);
  SetEndOfFile(m_hFile);
}

void VIxLock::Unlock() noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (!IsLockedByMe() || m_LockCount == 0) return;
  if (--m_LockCount == 0) ReleaseFile();
}

// Close before delete: the delete is refused while any writer holds the file, this handle
// included, and so can never remove the file of a holder that took it after this one.
void VIxLock::ReleaseFile() noexcept {
  CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  DeleteFileA(m_HeldPath);
  m_HeldPath = Chaine();
}

bool VIxLock::LockFolder(DDicoHandler* handler) noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (m_FolderCount == 0) {
    if (handler == nullptr || !handler->SetExclusive(true)) return false;
    m_pFolderHandler = handler;
  }
  ++m_FolderCount;
  return true;
}

void VIxLock::UnlockFolder() noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (m_FolderCount == 0) return;
  if (--m_FolderCount == 0) {
    m_pFolderHandler->SetExclusive(false);
    m_pFolderHandler = nullptr;
  }
}

void VIxLock::ReleaseFolder() noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (m_pFolderHandler == nullptr) return;
  m_FolderCount = 1;
  UnlockFolder();
}

bool VIxLock::IsLockedByMe() const noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  return m_hFile != INVALID_HANDLE_VALUE;
}

bool VIxLock::IsLockedByAnyone() noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (IsLockedByMe()) return true;
  if (!Lock()) return true;
  Unlock();
  return false;
}

bool VIxLock::GetLockerId(LockInfos& infos) noexcept {
  CSingleLock guard(&m_Guard, TRUE);
  if (IsLockedByMe()) {
    infos = LockInfos();
    return true;
  }
  if (Lock()) {
    Unlock();
    infos = LockInfos();
    return false;
  }
  Chaine text;
  switch (ReadHolderFile(m_LockPath, text)) {
    case HolderFile::kRead: ReadNames(text, infos); return true;
    case HolderFile::kGone: infos = LockInfos(); return false;
    case HolderFile::kUnreadable: break;
  }
  // Held, as Lock finds it, by nobody the file can name.
  infos = LockInfos();
  return true;
}
