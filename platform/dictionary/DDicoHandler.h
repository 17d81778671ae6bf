#pragma once
// DDicoHandler: opens the dictionary of one dossier folder and owns it (m_Dico).
//
// The dictionary file is kFileName in the dossier folder (format: docs/dictionary-file.md).
// Open loads the whole file or nothing: bad content leaves the handler closed with a message
// naming the file, the table and the item.
//
// Folder sharing between processes: an open handler holds its folder shared, with every other
// handler of its process on that folder; SetExclusive(true) gives this process the folder
// alone, and is refused while another process has the folder's dictionary open. While a
// process holds the folder exclusively, other processes cannot open its dictionary. A
// process that dies loses its holds. (Mechanism: FolderHold in platform/dictionary.)
//
// Thread-safety:
// - Lock(1)/UnLock(1) are a re-entrant critical section: nested on one thread, excluding
//   other threads. Walks of the dictionary, and writes of its writable members, go between
//   them. Debug builds assert that the walks that keep a cursor (DDico::EnumRubrics,
//   DRubricTable::GetFirstVariable and GetNextVariable) run on the thread that holds
//   Lock(1), and that UnLock(1) comes from that thread.
// - FindItem takes a critical section of its own for the lookup alone, so several threads
//   look identifiers up at once even while another thread holds Lock(1).
// - SetExclusive never blocks and never takes Lock(1): a worker thread may call it while the
//   application's thread holds Lock(1).
// - Open and Close are called while no other thread of the caller uses the handler or its
//   objects. A library that uses them on threads of its own (background builds) registers a
//   close listener (DDicoCloseListener): Close first calls every listener, which ends that
//   use (waiting for it) before the objects die. A close that must wait for such a thread
//   while the closing thread holds Lock(1) lends its levels (UnLockAll, ReLock).
// - For the thread-safety analysis the handler is a capability that Lock(1) takes and
//   UnLock(1) gives back.

#include <memory>

#include "foundation/Chaine.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/dictionary/DDico.h"
#include "platform/dictionary/DicoExport.h"

class DDicoBase;
class DDicoCloseListener;
class FolderHold;

class VORMAKDICO_API CAPABILITY("dictionary") DDicoHandler {
 public:
  // The dictionary file's name in a dossier folder.
  static constexpr const char* kFileName = "dictionary.json";

  DDicoHandler();
  DDicoHandler(const DDicoHandler&) = delete;
  DDicoHandler& operator=(const DDicoHandler&) = delete;
  // Closes the handler (giving back any folder exclusivity it still holds).
  ~DDicoHandler();

  // The dictionary; empty while the handler is closed.
  DDico m_Dico;

  // Opens the dictionary of a dossier folder; path names the folder or its kFileName, with
  // '\' or '/' separators. False (with the reason in *error when error is not null) when the
  // handler is already open, another process holds the folder exclusively, or the file is
  // missing, unreadable, bad or not a regular file (refused at once: a FIFO never keeps Open
  // waiting while it holds the folder).
  bool Open(const char* path, Chaine* error = nullptr);
  // Calls the close listeners (an open handler only), then releases the dictionary and the
  // folder; the dictionary's objects die.
  void Close();
  bool IsOpen() const;
  // Writes the dictionary back to its file atomically (a crash leaves the old file or the
  // new one; platform/win32/AtomicFileWrite.h), keeping the writable members' current
  // values. A failed write-back leaves the old file and gives false with the step and the
  // cause. Takes Lock(1).
  bool Save(Chaine* error = nullptr);

  // The dictionary's folder as Open was given it, with a final separator (the one the path
  // uses: '\' for a path written with '\' only, else '/'); empty while closed.
  const Chaine& GetPath() const;

  // level must be 1 (the dictionary lock); other levels do nothing and give false. The
  // thread-safety analysis reads every call as level 1.
  bool Lock(int level) const ACQUIRE();
  bool UnLock(int level) const RELEASE();

  // true: one more level of exclusive access to the folder for this handler; false when
  // another process has the folder's dictionary open (or the handler is closed). false: one
  // level less (false when the handler holds none); the process's last level makes the
  // folder shared again. Levels of all the handlers of a process on one folder add up.
  bool SetExclusive(bool exclusive);

  // The object of that identifier (a rubric, variable, key or segment), or null.
  DDicoBase* FindItem(unsigned long identifier) const;

  // For a thread that must wait for another thread's use of the dictionary while it may hold
  // Lock(1) itself: gives back every level the calling thread holds and says how many (0 when
  // it holds none); ReLock takes that many again. Walks of the calling thread that were under
  // way cannot rely on their cursors afterwards.
  unsigned int UnLockAll() const;
  void ReLock(unsigned int levels) const;

  // Every close of every handler of the process calls `listener` first (see Thread-safety),
  // until it is removed. REQUIRES: the listener outlives its registration; it is removed while
  // no handler closes on another thread.
  static void AddCloseListener(DDicoCloseListener* listener);
  static void RemoveCloseListener(DDicoCloseListener* listener);

 private:
  friend class DDico;
  friend class DRubricTable;

  // True when the calling thread holds Lock(1).
  bool IsLockedByThisThread() const;
  void TellListenersOfClose();

  mutable CCriticalSection m_dictionaryLock;
  mutable CCriticalSection m_itemGuard;
  Chaine m_path;
  Chaine m_filePath;  // the dictionary file, absolute, as Open found it
  std::unique_ptr<FolderHold> m_pFolderHold;
};
