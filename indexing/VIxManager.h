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
// Dictionaries. The manager hears every dictionary close of the process (DDicoCloseListener).
// Closing or destroying a handler while builds of its tables are under way ends their work:
// the queued builds never run, the running ones are stopped (the file as before them) and
// waited for (from any thread, inside a callback too, while the closing thread holds the
// handler's Lock(1) too), the indexers of the handler's tables hear nothing more, and the lock
// files and folder levels are given back. Indexers of another handler that share that work
// still get one outcome each: a running build they wait for is not stopped but waited for, and
// they get its outcome; a queued one can no longer run (code 2, status 0).
//
// Lifetime. Default()'s instance is never destroyed: indexers and handlers may call it at any
// point of the process's end, whatever the order in which they were made. Its work ends when
// the library is unloaded (at the end of the process for a library linked in; the end is set
// up by the first Default(), which every VIxIndexer calls when it is built): the file threads
// left stop taking work, the running builds are stopped (each file as before its build; one
// caught while it makes its key valid ends) and waited for, no outcome is delivered, and every
// lock file and folder level is given back. A process that ends from anywhere ends: inside a
// callback, the file thread being delivered is left to the frames below (its worker, once its
// build is over, waits for the guard they hold until the process is gone); while the ending
// thread holds a dictionary's Lock(1), it lends it to the builds it waits for. After the end
// the manager hears no dictionary close any more (the library may be unloaded next), and a
// request gets code 2, status 0 at the next Notify, as when no worker can be started
// (REQUIRES: its dictionary stays open until then). Another instance ends the same way when it
// is destroyed (REQUIRES: not from inside one of its own callbacks).
//
// Thread-safety: every operation is for the application's thread and takes the guard, a
// re-entrant critical section, for its whole duration (Start gives it back before the lock
// error's callback); a dictionary close, from whatever thread, takes it too. Lock order: the
// manager's guard, a file thread's, a task's, a lock object's. A worker takes a dictionary's
// Lock(1) holding none of them, and a thread that waits for a build lends the Lock(1) it
// holds. Worker threads never call the manager.

#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"
#include "foundation/PTableau.h"
#include "model/VIxExport.h"
#include "platform/dictionary/DDicoCloseListener.h"
#include "platform/mfc/CCriticalSection.h"

class DDicoHandler;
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
  // Waits for the file threads' work in tests (indexing/VIxManagerTestHook.h, not installed).
  friend class VIxManagerTestHook;

  // Hears the dictionary closes of the process for the manager.
  class CloseWatch : public DDicoCloseListener {
   public:
    explicit CloseWatch(VIxManager& manager) : m_Manager(manager) {}
    void OnDicoClosing(DDicoHandler& handler) override { m_Manager.HandlerClosing(handler); }

   private:
    VIxManager& m_Manager;
  };
  // Ends Default()'s work when the library is unloaded.
  struct EndAtUnload;

  // See Lifetime above.
  void End();
  // See Dictionaries above.
  void HandlerClosing(DDicoHandler& handler);
  // The file threads stop taking work (for the handler `closing`, or for everybody when null),
  // the running builds whose outcome nobody waits for any more are stopped, then every running
  // build is waited for.
  void EndWork(const PTableau<VIxFileThread*>& threads, const DDicoHandler* closing) REQUIRES(m_Guard);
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
  bool m_bEnded GUARDED_BY(m_Guard) = false;
  CloseWatch m_CloseWatch{*this};
};
