#pragma once
// VIxManager: the one place of the process that knows which data files have background work.
// Per data-file path it keeps the file thread doing that work (VIxFileThread) and the lock
// object that every request on the file shares (VIxLock). Indexers go through it to get the
// shared lock, start work and withdraw; the application calls Notify regularly to receive the
// outcomes of finished work and IsRunning to learn whether any work is left.
//
//   VIxIndexer indexer(&client, table, "", "");
//   indexer.Get(index);                       // may answer at once, inside the call
//   while (VIxManager::Default().IsRunning()) {
//     VIxManager::Default().Notify();          // client.OnDone / OnError of finished work
//     ... the application's own work, then a pause ...
//   }
//
// The application uses Default() only. Paths are keys as VIxIndexer::PathName gives them,
// compared byte by byte, case included: two spellings of one file are two keys, and the
// second cannot take the lock file the first holds (code 3).
//
// Invariants (under the guard): a path has at most one file thread and one lock object;
// while it has a file thread it has a lock object, which the file thread uses. A lock object
// without a file thread lives only from Prepare to the end of the request that prepared it,
// which starts work or ends with Cancel(indexer, lock).
//
// Delivery. Notify removes the file threads left without tasks (which releases their lock
// files and folders), then delivers every finished task. Callbacks run inside it, under the
// guard, and may call the library again: a Notify from inside a callback delivers nothing;
// a Get, Cancel, Ignore or the destruction of an indexer leave the walk consistent: each file
// thread still in the map is delivered at most once, and the one removed after its delivery
// is that one. A callback that throws ends the delivery; the next Notify goes on. Each request
// gets one outcome: one made again inside a callback by an indexer already served is answered
// at the next Notify, and none joins a build that has failed (it gets a build of its own).
//
// Lifetime. The instance lives from the first Default() to the unloading of the library
// (every VIxIndexer calls Default() when it is built, so the manager outlives indexers of
// static storage too). Unloading with file threads left drops their pending tasks, lets each
// worker finish the task it is running, waits for it and releases the file's lock file and
// folder: no lock file stays held and no worker runs on.
//
// Thread-safety: every operation is for the application's thread and takes the guard, a
// re-entrant critical section, for its whole duration (Start gives it back before the lock
// error's callback); lock order: the manager's guard, then a file thread's, then a task's,
// then a lock object's. Worker threads never call the manager.

#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"
#include "model/VIxExport.h"
#include "platform/mfc/CCriticalSection.h"

class VIxFileThread;
class VIxIndex;
class VIxIndexer;
class VIxLock;

class VIX_EXPORT VIxManager {
 public:
  // The process-wide instance, built on the first call.
  static VIxManager& Default();

  VIxManager();
  VIxManager(const VIxManager&) = delete;
  VIxManager& operator=(const VIxManager&) = delete;
  // See Lifetime above.
  virtual ~VIxManager();

  // The shared lock object of the indexer's data file, created on first use.
  VIxLock* Prepare(VIxIndexer* indexer);
  // Hands a request to the file thread of the indexer's file, created when needed. The
  // indexer's OnError gets code 3 at once when the lock cannot be held once more, after Start
  // has given back every guard it took: the callback may call the manager again.
  void Start(VIxIndexer* indexer, const VIxIndex& index);
  // Ends a prepared request that started no work: destroys the file's lock object unless a
  // file thread uses it. `lock` is the object Prepare gave for the same indexer.
  void Cancel(VIxIndexer* indexer, VIxLock* lock);
  // Withdraws the indexer from the work that could serve `index` (tasks whose index is
  // stronger), or from all work; no callback follows for it.
  void Cancel(VIxIndexer* indexer, const VIxIndex& index);
  void Ignore(VIxIndexer* indexer);
  // Some file thread is left; one with finished tasks not yet delivered counts.
  bool IsRunning();
  // Delivers finished work (see Delivery above).
  void Notify();

 private:
  // False when the lock could not be held once more for a new task (see Start).
  bool AddFile(const Chaine& path, const Chaine& ownerName, VIxIndexer* indexer, const VIxIndex& index)
      REQUIRES(m_Guard);
  void RemoveIndexer(VIxIndexer* indexer) REQUIRES(m_Guard);
  void RemoveIndexer(VIxIndexer* indexer, const VIxIndex& index) REQUIRES(m_Guard);
  void RemoveEmptyThreads() REQUIRES(m_Guard);
  void NotifyFinishedThreads() REQUIRES(m_Guard);
  void RemoveThread(unsigned int position) REQUIRES(m_Guard);
  // The position of `thread` in the thread map when it is still there under `path`, else -1.
  int FindThread(const Chaine& path, const VIxFileThread* thread) const REQUIRES(m_Guard);

  CCriticalSection m_Guard;
  FSortedMap<Chaine, VIxFileThread*> m_Threads GUARDED_BY(m_Guard);
  FSortedMap<Chaine, VIxLock*> m_Locks GUARDED_BY(m_Guard);
  bool m_bInNotify GUARDED_BY(m_Guard) = false;
};
