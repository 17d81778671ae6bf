#include "platform/dictionary/DDicoHandler.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/VMutex.h"
#include "platform/dictionary/DDicoCloseListener.h"
#include "platform/dictionary/DicoLoader.h"
#include "platform/dictionary/DossierPath.h"
#include "platform/dictionary/FolderHold.h"
#include "platform/win32/AtomicFileWrite.h"
#include "platform/win32/RegularFile.h"
#include "platform/mfc/CSingleLock.h"

namespace {

void Report(Chaine* error, const std::string& message) {
  if (error != nullptr) *error = Chaine(message.data(), static_cast<unsigned int>(message.size()));
}

// Reads the dictionary file whole. Opening it never blocks, whatever the path names (the
// folder is held meanwhile).
bool ReadDictionaryFile(const std::string& path, std::string& text, std::string& error) {
  // The branches below rely on errno as this call left it, so nothing that could change it may
  // come in between.
  if (ReadRegularFile(path, kMaximumDictionaryFileSize, text)) return true;
  if (errno == EFBIG) {
    // The shift turns bytes into MiB: 3145728 >> 20 gives 3.
    error = "the dictionary file is larger than " + std::to_string(kMaximumDictionaryFileSize >> 20) + " MiB";
  } else if (errno == EISDIR || errno == ENXIO) {
    error = "the dictionary file is not a regular file";
  } else {
    error = std::string("cannot open the dictionary file: ") + std::strerror(errno);
  }
  return false;
}

// The close listeners of the process. Never destroyed: handlers of static storage may close
// while the process ends, after every other object of this module is gone.
struct CloseListeners {
  VMutex mutex;
  std::vector<DDicoCloseListener*> listeners GUARDED_BY(mutex);
};

CloseListeners& Listeners() {
  static auto* listeners = new CloseListeners;
  return *listeners;
}

}  // namespace

DDicoHandler::DDicoHandler() : m_Dico(this) {}

// Members are destroyed in reverse order of declaration, which would drop the folder hold before
// the contents of m_Dico; Close frees the contents first.
DDicoHandler::~DDicoHandler() { Close(); }

bool DDicoHandler::Open(const char* path, Chaine* error) {
  std::string message;
  try {
    if (IsOpen()) {
      Report(error, std::string("the handler is already open on ") + static_cast<const char*>(m_path));
      return false;
    }
    DossierPath where;
    if (!where.Resolve(path, kFileName, message)) {
      Report(error, message);
      return false;
    }
    // The folder is held before the file is read: while another process holds it
    // exclusively, the dictionary cannot be opened at all.
    auto hold = std::make_unique<FolderHold>();
    if (!hold->Acquire(where.Folder(), message)) {
      Report(error, where.FolderText() + ": " + message);
      return false;
    }
    // From here on a failed return destroys the local hold and contents, and the members keep
    // their closed state.
    std::string text;
    std::unique_ptr<DicoContents> contents;
    if (!ReadDictionaryFile(where.File(), text, message) || !LoadDictionaryText(text, this, contents, message)) {
      Report(error, where.File() + ": " + message);
      return false;
    }
    // Same order as in Close: taking the two locks in opposite orders on two threads could
    // deadlock.
    CSingleLock dictionary(&m_dictionaryLock, TRUE);
    CSingleLock items(&m_itemGuard, TRUE);
    m_Dico.m_pContents = std::move(contents);
    m_Dico.m_rubricCursor = 0;
    m_path = Chaine(where.FolderText().c_str());
    m_filePath = Chaine(where.File().c_str());
    // Set last, since IsOpen tests this member alone.
    m_pFolderHold = std::move(hold);
    return true;
  } catch (const std::bad_alloc&) {
    Report(error, "not enough memory to load the dictionary");
    return false;
  }
}

void DDicoHandler::Close() {
  if (IsOpen()) TellListenersOfClose();
  CSingleLock dictionary(&m_dictionaryLock, TRUE);
  CSingleLock items(&m_itemGuard, TRUE);
  m_Dico.m_pContents.reset();
  m_Dico.m_rubricCursor = 0;
  m_path = Chaine();
  m_filePath = Chaine();
  m_pFolderHold.reset();
}

bool DDicoHandler::IsOpen() const { return m_pFolderHold != nullptr; }

bool DDicoHandler::Save(Chaine* error) {
  // Held until the file is written, so other threads wait for Lock(1) during the disk work, while
  // FindItem goes on. A thread that already holds Lock(1) may call Save, as the lock is
  // re-entrant.
  CSingleLock dictionary(&m_dictionaryLock, TRUE);
  try {
    if (!IsOpen()) {
      Report(error, "the handler is not open");
      return false;
    }
    // The absolute path kept by Open is used, so a change of working directory in the meantime
    // does not redirect the write.
    const std::string file(m_filePath);
    std::string message;
    std::string text;
    if (!DictionaryTextOf(*m_Dico.m_pContents, text, message) || !WriteFileAtomically(file, text, message)) {
      Report(error, file + ": " + message);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    Report(error, "not enough memory to save the dictionary");
    return false;
  }
}

const Chaine& DDicoHandler::GetPath() const { return m_path; }

// Lock and UnLock take the dictionary lock for level 1 only, on the handler's behalf; their
// annotations cannot say either.
bool DDicoHandler::Lock(int level) const NO_THREAD_SAFETY_ANALYSIS {
  if (level != 1) return false;
  m_dictionaryLock.Lock();
  return true;
}

bool DDicoHandler::UnLock(int level) const NO_THREAD_SAFETY_ANALYSIS {
  if (level != 1) return false;
  assert(IsLockedByThisThread() && "UnLock(1) on a thread that does not hold Lock(1)");
  m_dictionaryLock.Unlock();
  return true;
}

bool DDicoHandler::IsLockedByThisThread() const { return m_dictionaryLock.IsHeldByCurrentThread(); }

// Level counts only; the analysis cannot follow a number of levels.
unsigned int DDicoHandler::UnLockAll() const NO_THREAD_SAFETY_ANALYSIS {
  unsigned int levels = 0;
  for (; IsLockedByThisThread(); ++levels) m_dictionaryLock.Unlock();
  return levels;
}

void DDicoHandler::ReLock(unsigned int levels) const NO_THREAD_SAFETY_ANALYSIS {
  for (; levels > 0; --levels) m_dictionaryLock.Lock();
}

void DDicoHandler::AddCloseListener(DDicoCloseListener* listener) {
  VMutex::Hold hold(Listeners().mutex);
  Listeners().listeners.push_back(listener);
}

void DDicoHandler::RemoveCloseListener(DDicoCloseListener* listener) {
  VMutex::Hold hold(Listeners().mutex);
  auto& listeners = Listeners().listeners;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// The listeners are called without the registry's mutex: one may wait for its threads for a
// while, and another handler may close meanwhile.
void DDicoHandler::TellListenersOfClose() {
  std::vector<DDicoCloseListener*> listeners;
  {
    VMutex::Hold hold(Listeners().mutex);
    listeners = Listeners().listeners;
  }
  for (DDicoCloseListener* listener : listeners) listener->OnDicoClosing(*this);
}

bool DDicoHandler::SetExclusive(bool exclusive) {
  // Read without a lock, which relies on Open and Close not running at the same time; taking
  // m_dictionaryLock here would make a worker wait for the thread that holds it.
  if (m_pFolderHold == nullptr) return false;
  return exclusive ? m_pFolderHold->TakeExclusive() : m_pFolderHold->GiveBackExclusive();
}

DDicoBase* DDicoHandler::FindItem(unsigned long identifier) const {
  // Guards the lookup only; the returned object is used after the guard is released and stays
  // valid until Close.
  CSingleLock items(&m_itemGuard, TRUE);
  if (m_Dico.m_pContents == nullptr) return nullptr;
  const auto& byIdentifier = m_Dico.m_pContents->byIdentifier;
  const auto found = byIdentifier.find(identifier);
  return found == byIdentifier.end() ? nullptr : found->second;
}
