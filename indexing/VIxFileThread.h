#pragma once
// VIxFileThread: the background work on one data file. It owns one worker thread and a queue
// of tasks; each task is one index to create in the file for the indexers that asked for it.
// The manager (VIxManager) creates the file thread with the first request on the file, hands
// it every request, asks it on the application's thread to deliver what is finished, and
// destroys it once it holds no task.
//
// The worker runs the tasks one at a time, in queue order (Task::Run): it reads the file's
// keys, numbers the new index, makes room by dropping the custom indexes used longest ago
// when the file cannot take the new index's segments, creates the key and stamps it. It
// stores the outcome in the task and calls nobody: results wait until NotifyFinished delivers
// them on the application's thread. While no task is pending it sleeps on the wake event,
// without polling; a wake signal given while it is busy stays set until it next waits, so no
// request is missed.
//
// Tasks. Add attaches a request to the first task whose index is stronger than the request
// and that has not failed, whatever its state (queued, running, or done and waiting for
// delivery), so one build serves every request it covers and they all share its outcome.
// Otherwise (a failed build is never joined: the request gets a build of its own) the request
// takes one more hold on the file's shared lock (VIxLock) and becomes a new task at the end of
// the queue. A task is destroyed once it has no indexer left, is not the worker's current
// task and is not being delivered: a task whose indexers all go before it runs never runs; a
// running one runs to its end and is then discarded.
//
// Outcomes. Each indexer of a task hears its outcome once per request: a request made again
// while the task's outcome is pending adds nothing; one made again by an indexer that the
// delivery under way has served already is answered at the next delivery.
//
// Invariants (under the file thread's guard): the current task is null or a task of the
// queue; the stop state goes 0 (running), 1 (stop asked), 2 (stop seen by the worker), never
// back. Per task (under the task's guard): done turns true once, together with the result;
// the indexer set holds each indexer once, with where it stands in the delivery.
//
// Ending. Withdraw takes the indexers of a closing dictionary's tables (every indexer at the
// manager's end) out of every task and retires the file thread: no build starts any more; a
// queued task that other indexers still wait for fails (code 2, status 0), as does the task
// of a later request; the tasks left without indexers are destroyed. StopUnheardBuild then
// asks the build under way to stop when nobody is left to hear its outcome (VIxBuildStop), and
// FinishBuild waits for it, if any; neither needs the file thread's guard while it waits, so
// both may be called from inside a delivery. A request cancelled while its build runs never
// stops the build: only unloading and a dictionary's close do. The destructor asks the worker to stop, wakes it and
// waits on the ended event until it has left its loop (a worker that had not started yet included), holding no guard
// of the file thread or of a task meanwhile, so the worker can always finish; then it gives back one hold of the
// folder and of the lock. A file thread made without a worker, or whose worker could not be started, never builds:
// every task gets code 2, status 0 when it is queued, and the destructor does not wait.
//
// Lock order: the manager's guard, then the file thread's, then a task's, then the shared
// lock's own; the build stop's guard (VIxBuildStop) is taken alone. The worker takes the file thread's guard only to
// pick a task or read the stop state, a task's guard only to copy its index, write its key number or store its
// result; it builds keys holding none, so the application's thread never waits for a build.
//
// Lifetime: the worker reads the dictionary objects of the table (and its handler) while it
// builds. REQUIRES: they stay alive while a build may run, that is until Withdraw and
// FinishBuild have returned (the manager calls them when the table's dictionary closes).
//
// Thread-safety: every public operation is for the application's thread (through the
// manager); the worker runs Work and Task::Run. The data-file object is used by the worker
// only and destroyed after it has ended.

#include "foundation/Chaine.h"
#include "foundation/FSortedMap.h"
#include "foundation/PTableau.h"
#include "indexing/VIxBuildStop.h"
#include "model/VIxError.h"
#include "model/VIxIndex.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CEvent.h"

class DDicoHandler;
class DRubricTable;
class VIxBtrvFile;
class VIxIndexer;
class VIxIndexSet;
class VIxLock;

class VIxFileThread {
 public:
  // One index to create in the file, and the indexers waiting for it.
  class Task {
   public:
    // Attaches `indexer`; the task's index is VIxIndexCopy(index), sharing no storage with it.
    // `stop` is the file thread's, which outlives the task.
    Task(VIxBtrvFile* file, VIxLock* lock, VIxBuildStop* stop, VIxIndexer* indexer, const VIxIndex& index);
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task();

    // A request of `indexer` (see Outcomes in the class comment).
    void AddIndexer(VIxIndexer* indexer);
    void RemoveIndexer(VIxIndexer* indexer);
    // The indexers whose table belongs to `closing` go, every indexer when it is null: they
    // hear nothing of this task.
    void RemoveIndexersOf(const DDicoHandler* closing);
    bool IsEmpty();
    bool IsDone();
    bool IsNotifying();
    // The task's index is stronger than `index`: the task could serve that request.
    bool Covers(const VIxIndex& index);
    // Covers `index` and has not failed: a request for `index` may join it.
    bool CanTake(const VIxIndex& index);
    // Done; the result becomes a copy of *error, or success when `error` is null.
    void SetResult(const VIxError* error);

    // Application's thread: when done, gives the outcome once to each indexer of the set
    // (OnError with the stored error, else OnDone with the index and the key number the run
    // gave it), indexers that join or go during the delivery included, then empties the set.
    // Callbacks may re-enter the library; one that throws ends the delivery, and the indexers
    // not yet served get the outcome at the next one.
    void Notify();
    // Worker thread: builds the index (see the class comment) and stores the outcome.
    void Run();

   private:
    // Where an indexer stands in the delivery of the outcome.
    enum eDelivery {
      eOwed,      // waits for the outcome
      eServed,    // served by the delivery under way
      eOwedNext,  // served by the delivery under way, and asked again since: owed at the next
    };
    // Restores the delivery state however a delivery ends (see Notify).
    class Delivery;
    // The delivery's mark, and its end: the indexers served leave the set, those owed the next
    // delivery become owed, the mark goes.
    void BeginDelivery() REQUIRES(m_Guard);
    void EndDelivery() REQUIRES(m_Guard);

    // The steps of Run; a failing step returns the error to store, the others code 0.
    VIxIndex CopyOfIndex();
    void SetKeyNumber(short keyNumber);
    VIxError Build(VIxIndex& wanted, const VIxIndexSet& dictionary);
    VIxError MakeRoom(const VIxIndexSet& file, unsigned int segments);
    void StampCreated(const VIxIndex& wanted, const VIxIndexSet& dictionary);

    CCriticalSection m_Guard;
    VIxBtrvFile* const m_pFile;
    VIxIndex m_Index GUARDED_BY(m_Guard);
    // An indexer waiting: where it stands in the delivery, and the dictionary handler of its
    // table when it asked (read then, so that a close never reads an indexer's table).
    struct Waiting {
      eDelivery delivery = eOwed;
      const DDicoHandler* handler = nullptr;
    };
    // The indexers waiting, in ascending address order. An indexer that goes takes its mark
    // with it, so a new indexer at the same address is served.
    FSortedMap<VIxIndexer*, Waiting> m_Indexers GUARDED_BY(m_Guard);
    bool m_bDone GUARDED_BY(m_Guard) = false;
    VIxError* m_pResult GUARDED_BY(m_Guard) = nullptr;
    VIxLock* const m_pLock;
    VIxBuildStop* const m_pStop;
    bool m_bNotifying GUARDED_BY(m_Guard) = false;
  };

  // Starts the worker at once, unless `withWorker` is false (see Ending). `lock` is the file's
  // shared lock, owned by the manager; it outlives the file thread.
  VIxFileThread(DRubricTable* table, const Chaine& path, const Chaine& ownerName, VIxLock* lock,
                bool withWorker = true);
  VIxFileThread(const VIxFileThread&) = delete;
  VIxFileThread& operator=(const VIxFileThread&) = delete;
  // Stops the worker and waits for it; gives back one hold of the folder and of the lock;
  // destroys the tasks left. REQUIRES: no delivery of this file thread is under way.
  virtual ~VIxFileThread();

  // Attaches the request to a task (see the class comment) and wakes the worker. False when
  // the lock cannot be held once more: nothing is queued, and the caller answers the indexer
  // (code 3), holding no guard of this file thread then.
  bool Add(VIxIndexer* indexer, const VIxIndex& index);
  // Detaches the indexer from every task, or from those that could serve `index`, or every
  // indexer of the handler's tables (all of them when it is null), and destroys the tasks left
  // empty. No callback.
  void RemoveIndexer(VIxIndexer* indexer);
  void RemoveIndexer(VIxIndexer* indexer, const VIxIndex& index);
  void RemoveIndexersOf(const DDicoHandler* handler);
  // Delivers the outcome of every done task (Task::Notify), then destroys the empty tasks.
  void NotifyFinished();
  // The queue holds no task, whatever the worker is doing.
  bool IsEmpty();
  // NotifyFinished is under way: a callback of this file thread's delivery is on the calling
  // thread's stack (the manager asks it under its guard, which the delivering thread holds).
  bool IsDelivering();
  // The handler of the table whose builds this file thread runs; null once withdrawn.
  DDicoHandler* Handler();

  // Retires the file thread (see Ending) when the handler `closing` closes, or at the
  // manager's end (null): its indexers hear nothing more, those of other handlers get the
  // outcome of the running build or code 2, status 0; no build starts any more; the tasks
  // left without indexers are destroyed (not the running one, nor one under delivery).
  void Withdraw(const DDicoHandler* closing);
  // Some task has an indexer waiting for its outcome.
  bool HasIndexers();
  // Asks the running build to stop when nobody waits for its outcome any more (Withdraw took
  // its indexers away): its key creation never starts, or fails in the engine soon after with
  // BTRV_STATUS_BUILD_STOPPED, leaving the file as it was (one caught while it makes the key
  // valid ends as it would have). A build that indexers of another handler still wait for runs
  // on. Returns without waiting for the build. REQUIRES: Withdraw was called.
  void StopUnheardBuild();
  // Returns once no build of this file thread runs. REQUIRES: Withdraw was called; the
  // calling thread holds no dictionary lock of the table's handler (the build may need it).
  // This is the only wait for a running build; StopUnheardBuild comes first.
  void FinishBuild();

  // Test hooks (VIxManagerTestHook): return once the worker runs the first task not done (or
  // none is left), or once every task is done (its outcome stored, waiting for delivery, the
  // worker past its build). They hold no guard while they wait. REQUIRES: the calling thread
  // holds no dictionary lock of the table's handler and nothing keeps the builds waiting for
  // ever.
  void WaitUntilStarted();
  void WaitUntilDone();

 private:
  Task* NextTask();
  void RemoveEmptyTasks() REQUIRES(m_Guard);
  // Sets or resets m_Started and m_AllDone by the queue as it now stands.
  void NoteProgress() REQUIRES(m_Guard);
  void AskStop();
  bool MustStop();
  unsigned int Work();
  static unsigned int ThreadProc(void* param);

  // The outcome of a task that is never built (no worker, retired, stopped before its key
  // creation began): the index could not be created.
  static const VIxError kNotBuilt;

  CCriticalSection m_Guard;
  VIxBtrvFile* const m_pDataFile;
  VIxBuildStop m_BuildStop;
  PTableau<Task*> m_Queue GUARDED_BY(m_Guard);
  Task* m_pCurrent GUARDED_BY(m_Guard) = nullptr;
  VIxLock* const m_pLock;
  int m_StopState GUARDED_BY(m_Guard) = 0;
  DDicoHandler* m_pHandler GUARDED_BY(m_Guard);
  bool m_bRetired GUARDED_BY(m_Guard) = false;
  bool m_bDelivering GUARDED_BY(m_Guard) = false;
  CEvent m_Wake{FALSE, FALSE};
  CEvent m_Ended{FALSE, TRUE};
  // Signalled while the worker runs no build: reset when it picks a task (under the guard),
  // set once the run is over (without it).
  CEvent m_BuildEnded{TRUE, TRUE};
  // Signalled while the worker runs the first task not done (or none is left), and while every
  // task is done: set or reset under the guard whenever the queue, the current task or a
  // task's state changes (NoteProgress).
  CEvent m_Started{TRUE, TRUE};
  CEvent m_AllDone{TRUE, TRUE};
  bool m_bWorkerStarted = false;
};
