#include "indexing/VIxManager.h"

#include <utility>
#include <vector>

#include "coordination/VIxLock.h"
#include "indexing/VIxFileThread.h"
#include "indexing/VIxFlagScope.h"
#include "indexing/VIxIndexCopy.h"
#include "indexing/VIxIndexer.h"
#include "model/VIxError.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/mfc/CSingleLock.h"

namespace {

// The calling thread's levels of the dictionary lock of some handlers, given back for the life
// of this object and taken again at its end: a build waited for meanwhile may need that lock
// to finish. Declared before the manager's guard is taken, so that the levels are taken again
// only once the guard is given back: this thread never waits for a dictionary lock while it
// holds the guard, which another thread that holds that lock may be waiting for.
class LentDictionaryLocks {
 public:
  LentDictionaryLocks() = default;
  LentDictionaryLocks(const LentDictionaryLocks&) = delete;
  LentDictionaryLocks& operator=(const LentDictionaryLocks&) = delete;
  ~LentDictionaryLocks() {
    for (auto lent = lent_.rbegin(); lent != lent_.rend(); ++lent) lent->first->ReLock(lent->second);
  }

  void Lend(DDicoHandler* handler) {
    if (handler == nullptr) return;
    const unsigned int levels = handler->UnLockAll();
    if (levels != 0) lent_.emplace_back(handler, levels);
  }

 private:
  std::vector<std::pair<DDicoHandler*, unsigned int>> lent_;
};

}  // namespace

struct VIxManager::EndAtUnload {
  explicit EndAtUnload(VIxManager& manager) : manager_(manager) {}
  ~EndAtUnload() { manager_.End(); }
  EndAtUnload(const EndAtUnload&) = delete;
  EndAtUnload& operator=(const EndAtUnload&) = delete;

  VIxManager& manager_;
};

VIxManager& VIxManager::Default() {
  static VIxManager* const manager = new VIxManager;
  static const EndAtUnload end(*manager);
  return *manager;
}

VIxManager::VIxManager() { DDicoHandler::AddCloseListener(&m_CloseWatch); }

VIxManager::~VIxManager() { End(); }

void VIxManager::End() {
  {
    LentDictionaryLocks lent;
    CSingleLock hold(&m_Guard, TRUE);
    m_bEnded = true;
    PTableau<VIxFileThread*> threads;
    for (unsigned int i = 0; i < m_Threads.Count(); ++i) {
      threads.Add(m_Threads.ValueAt(i));
      lent.Lend(m_Threads.ValueAt(i)->Handler());
    }
    EndWork(threads, nullptr);
    for (unsigned int i = 0; i < threads.Count(); ++i) {
      // A file thread whose delivery is on this thread's stack (the process ends from inside
      // one of its callbacks) stays as it is: its frames use it, and its worker waits for the
      // guard they hold.
      if (!threads[i]->IsDelivering()) delete threads[i];
    }
    m_Threads.RemoveAll();
    for (unsigned int i = 0; i < m_Locks.Count(); ++i) delete m_Locks.ValueAt(i);
    m_Locks.RemoveAll();
  }
  // The library may be unloaded next, and this listener's code with it.
  DDicoHandler::RemoveCloseListener(&m_CloseWatch);
}

void VIxManager::HandlerClosing(DDicoHandler& handler) {
  LentDictionaryLocks lent;
  lent.Lend(&handler);
  CSingleLock hold(&m_Guard, TRUE);
  PTableau<VIxFileThread*> closing;
  for (unsigned int i = 0; i < m_Threads.Count(); ++i) {
    VIxFileThread* thread = m_Threads.ValueAt(i);
    if (thread->Handler() == &handler) {
      closing.Add(thread);
    } else {
      // Its builds read another handler's tables; only the indexers of this one go.
      thread->RemoveIndexersOf(&handler);
    }
  }
  EndWork(closing, &handler);
  for (unsigned int i = m_Threads.Count(); i-- > 0;) {
    VIxFileThread* thread = m_Threads.ValueAt(i);
    bool ended = false;
    for (unsigned int j = 0; j < closing.Count() && !ended; ++j) ended = closing[j] == thread;
    if (!ended) continue;
    // The folder goes back through the handler while it is still open. A file thread whose
    // delivery is under way (the dictionary closes inside one of its callbacks), or whose
    // outcomes indexers of another handler still wait for, is left to the deliveries, which
    // remove it once it is empty.
    const int lock = m_Locks.Find(m_Threads.KeyAt(i));
    if (lock >= 0) m_Locks.ValueAt(unsigned(lock))->ReleaseFolder();
    if (!thread->IsDelivering() && !thread->HasIndexers()) RemoveThread(i);
  }
}

void VIxManager::EndWork(const PTableau<VIxFileThread*>& threads, const DDicoHandler* closing) {
  // Every file thread stops taking work, and every build whose outcome nobody will hear is asked
  // to stop, before the first wait: the running builds end side by side.
  for (unsigned int i = 0; i < threads.Count(); ++i) threads[i]->Withdraw(closing);
  for (unsigned int i = 0; i < threads.Count(); ++i) threads[i]->StopUnheardBuild();
  for (unsigned int i = 0; i < threads.Count(); ++i) threads[i]->FinishBuild();
}

VIxLock* VIxManager::Prepare(VIxIndexer* indexer) {
  CSingleLock hold(&m_Guard, TRUE);
  const Chaine& path = indexer->PathName();
  // The reference is to the map's own slot, so the object created below is stored at once and a
  // later Prepare on the path returns it again.
  VIxLock*& lock = m_Locks.ValueAt(m_Locks.FindOrInsert(path));
  if (lock == nullptr) lock = new VIxLock(path);
  return lock;
}

void VIxManager::Start(VIxIndexer* indexer, const VIxIndex& index) {
  bool queued = false;
  {
    CSingleLock hold(&m_Guard, TRUE);
    queued = AddFile(indexer->PathName(), indexer->Owner(), indexer, VIxIndexCopy(index));
  }
  // The callback may remove the file thread just made, whose destructor waits for a worker that
  // needs that file thread's guard: it comes with no guard of this call held.
  if (!queued) indexer->OnError(VIxError(VIxError::eIndexLocked, 0));
}

void VIxManager::Cancel(VIxIndexer* indexer, VIxLock* /*lock: found again by the path*/) {
  CSingleLock hold(&m_Guard, TRUE);
  const Chaine& path = indexer->PathName();
  // A file thread on this path still uses the lock object, so it must stay; RemoveThread destroys
  // it later.
  if (m_Threads.Find(path) >= 0) return;
  const int position = m_Locks.Find(path);
  if (position < 0) return;
  delete m_Locks.ValueAt(unsigned(position));
  m_Locks.RemoveAt(unsigned(position));
}

void VIxManager::Cancel(VIxIndexer* indexer, const VIxIndex& index) {
  CSingleLock hold(&m_Guard, TRUE);
  RemoveIndexer(indexer, VIxIndexCopy(index));
}

void VIxManager::Ignore(VIxIndexer* indexer) {
  CSingleLock hold(&m_Guard, TRUE);
  RemoveIndexer(indexer);
}

bool VIxManager::IsRunning() {
  CSingleLock hold(&m_Guard, TRUE);
  // File threads left without tasks are removed before counting, otherwise a loop waiting for
  // IsRunning to turn false would count them as work.
  RemoveEmptyThreads();
  return m_Threads.Count() != 0;
}

void VIxManager::Notify() {
  CSingleLock hold(&m_Guard, TRUE);
  RemoveEmptyThreads();
  NotifyFinishedThreads();
}

bool VIxManager::AddFile(const Chaine& path, const Chaine& ownerName, VIxIndexer* indexer, const VIxIndex& index) {
  int position = m_Threads.Find(path);
  if (position < 0) {
    // Once the manager has ended, a new file thread builds nothing.
    VIxFileThread* thread = new VIxFileThread(indexer->Rubric(), path, ownerName, Prepare(indexer), !m_bEnded);
    position = int(m_Threads.FindOrInsert(path));
    m_Threads.ValueAt(unsigned(position)) = thread;
  }
  return m_Threads.ValueAt(unsigned(position))->Add(indexer, index);
}

void VIxManager::RemoveIndexer(VIxIndexer* indexer) {
  for (unsigned int i = 0; i < m_Threads.Count(); ++i) m_Threads.ValueAt(i)->RemoveIndexer(indexer);
  RemoveEmptyThreads();
}

void VIxManager::RemoveIndexer(VIxIndexer* indexer, const VIxIndex& index) {
  for (unsigned int i = 0; i < m_Threads.Count(); ++i) m_Threads.ValueAt(i)->RemoveIndexer(indexer, index);
  RemoveEmptyThreads();
}

void VIxManager::RemoveEmptyThreads() {
  // Walks downwards because a removal shifts the later entries: with three threads, removing
  // position 1 moves the old 2 into its place, already visited, and 0 comes next.
  for (unsigned int i = m_Threads.Count(); i-- > 0;) {
    if (m_Threads.ValueAt(i)->IsEmpty()) RemoveThread(i);
  }
}

void VIxManager::NotifyFinishedThreads() {
  if (m_bInNotify) return;
  VIxFlagScope inNotify(m_bInNotify);
  // Callbacks may add and remove file threads, so the walk goes over the map as it was when
  // it began, and finds each file thread again, by path and address, before using it.
  const FSortedMap<Chaine, VIxFileThread*> threads = m_Threads;
  for (unsigned int i = threads.Count(); i-- > 0;) {
    const Chaine& path = threads.KeyAt(i);
    VIxFileThread* thread = threads.ValueAt(i);
    if (FindThread(path, thread) < 0) continue;
    thread->NotifyFinished();
    const int position = FindThread(path, thread);
    if (position >= 0 && thread->IsEmpty()) RemoveThread(unsigned(position));
  }
}

int VIxManager::FindThread(const Chaine& path, const VIxFileThread* thread) const {
  const int position = m_Threads.Find(path);
  return position >= 0 && m_Threads.ValueAt(unsigned(position)) == thread ? position : -1;
}

void VIxManager::RemoveThread(unsigned int position) {
  // Copied because the key leaves the map with its entry, while the path is still needed to find
  // the lock object.
  const Chaine path = m_Threads.KeyAt(position);
  delete m_Threads.ValueAt(position);
  m_Threads.RemoveAt(position);
  const int lock = m_Locks.Find(path);
  if (lock >= 0) {
    delete m_Locks.ValueAt(unsigned(lock));
    m_Locks.RemoveAt(unsigned(lock));
  }
}
