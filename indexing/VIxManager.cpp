#include "indexing/VIxManager.h"

#include "coordination/VIxLock.h"
#include "indexing/VIxFileThread.h"
#include "indexing/VIxIndexCopy.h"
#include "indexing/VIxIndexer.h"
#include "model/VIxError.h"
#include "platform/mfc/CSingleLock.h"

namespace {

// Sets a flag for its life and clears it however the scope ends, a callback that throws
// included.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

VIxManager& VIxManager::Default() {
  static VIxManager manager;
  return manager;
}

VIxManager::VIxManager() = default;

VIxManager::~VIxManager() {
  CSingleLock hold(&m_Guard, TRUE);
  // Every worker is told first, so that they all finish their current task side by side.
  for (unsigned int i = 0; i < m_Threads.Count(); ++i) m_Threads.ValueAt(i)->DropPendingTasks();
  for (unsigned int i = 0; i < m_Threads.Count(); ++i) delete m_Threads.ValueAt(i);
  m_Threads.RemoveAll();
  for (unsigned int i = 0; i < m_Locks.Count(); ++i) delete m_Locks.ValueAt(i);
  m_Locks.RemoveAll();
}

VIxLock* VIxManager::Prepare(VIxIndexer* indexer) {
  CSingleLock hold(&m_Guard, TRUE);
  const Chaine& path = indexer->PathName();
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
    VIxFileThread* thread = new VIxFileThread(indexer->Rubric(), path, ownerName, Prepare(indexer));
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
  for (unsigned int i = m_Threads.Count(); i-- > 0;) {
    if (m_Threads.ValueAt(i)->IsEmpty()) RemoveThread(i);
  }
}

void VIxManager::NotifyFinishedThreads() {
  if (m_bInNotify) return;
  FlagScope inNotify(m_bInNotify);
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
  const Chaine path = m_Threads.KeyAt(position);
  delete m_Threads.ValueAt(position);
  m_Threads.RemoveAt(position);
  const int lock = m_Locks.Find(path);
  if (lock >= 0) {
    delete m_Locks.ValueAt(unsigned(lock));
    m_Locks.RemoveAt(unsigned(lock));
  }
}
