#include "indexing/VIxFileThread.h"

#include "coordination/VIxLock.h"
#include "indexing/VIxFlagScope.h"
#include "indexing/VIxIndexer.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/mfc/CSingleLock.h"
#include "platform/mfc/CWinThread.h"
#include "sources/VIxBtrvFile.h"

const VIxError VIxFileThread::kNotBuilt(VIxError::eBtrvWrite, 0);

VIxFileThread::VIxFileThread(DRubricTable* table, const Chaine& path, const Chaine& ownerName, VIxLock* lock,
                             bool withWorker)
    : m_pDataFile(new VIxBtrvFile(table, path, ownerName)),
      m_BuildStop(m_pDataFile->PathName()),
      m_pLock(lock),
      m_pHandler(table != nullptr ? table->m_pHandler : nullptr) {
  // The thread object deletes itself when the thread ends; its end is seen through m_Ended.
  m_bWorkerStarted = withWorker && AfxBeginThread(&VIxFileThread::ThreadProc, this) != nullptr;
}

VIxFileThread::~VIxFileThread() {
  AskStop();
  m_Wake.SetEvent();
  // No guard is held here: the worker takes the file thread's guard and the tasks' until its
  // last step.
  if (m_bWorkerStarted) m_Ended.Lock(INFINITE);
  m_pLock->UnlockFolder();
  m_pLock->Unlock();
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) delete m_Queue[i];
  delete m_pDataFile;
}

unsigned int VIxFileThread::ThreadProc(void* param) { return static_cast<VIxFileThread*>(param)->Work(); }

unsigned int VIxFileThread::Work() {
  m_Ended.ResetEvent();
  if (!MustStop()) {
    for (;;) {
      if (Task* task = NextTask()) {
        // Every task pending when a stop is asked still runs: the stop is seen only once the
        // queue holds no task to run.
        task->Run();
        m_BuildEnded.SetEvent();
        continue;
      }
      m_Wake.Lock(INFINITE);
      if (MustStop()) break;
    }
  }
  // The last touch of this object: the destructor may free it as soon as the wait returns.
  m_Ended.SetEvent();
  return 0;
}

VIxFileThread::Task* VIxFileThread::NextTask() {
  CSingleLock hold(&m_Guard, TRUE);
  m_pCurrent = nullptr;
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) {
    if (!m_Queue[i]->IsDone()) {
      m_pCurrent = m_Queue[i];
      m_BuildEnded.ResetEvent();
      break;
    }
  }
  NoteProgress();
  return m_pCurrent;
}

// The worker runs the tasks in queue order, so the first task not done is the one it runs or
// the next one it picks.
void VIxFileThread::NoteProgress() {
  Task* first = nullptr;
  for (unsigned int i = 0; i < m_Queue.Count() && first == nullptr; ++i) {
    if (!m_Queue[i]->IsDone()) first = m_Queue[i];
  }
  if (first == nullptr || first == m_pCurrent) {
    m_Started.SetEvent();
  } else {
    m_Started.ResetEvent();
  }
  if (first == nullptr && m_pCurrent == nullptr) {
    m_AllDone.SetEvent();
  } else {
    m_AllDone.ResetEvent();
  }
}

void VIxFileThread::WaitUntilStarted() { m_Started.Lock(INFINITE); }

void VIxFileThread::WaitUntilDone() { m_AllDone.Lock(INFINITE); }

void VIxFileThread::AskStop() {
  CSingleLock hold(&m_Guard, TRUE);
  if (m_StopState == 0) m_StopState = 1;
}

bool VIxFileThread::MustStop() {
  CSingleLock hold(&m_Guard, TRUE);
  if (m_StopState == 1) m_StopState = 2;
  return m_StopState == 2;
}

bool VIxFileThread::Add(VIxIndexer* indexer, const VIxIndex& index) {
  CSingleLock hold(&m_Guard, TRUE);
  Task* joined = nullptr;
  for (unsigned int i = 0; i < m_Queue.Count() && joined == nullptr; ++i) {
    if (m_Queue[i]->CanTake(index)) joined = m_Queue[i];
  }
  if (joined != nullptr) {
    joined->AddIndexer(indexer);
  } else {
    if (!m_pLock->Lock()) return false;
    Task* task = new Task(m_pDataFile, m_pLock, &m_BuildStop, indexer, index);
    m_Queue.Add(task);
    if (!m_bWorkerStarted || m_bRetired) task->SetResult(&kNotBuilt);
    NoteProgress();
  }
  m_Wake.SetEvent();
  return true;
}

void VIxFileThread::RemoveIndexer(VIxIndexer* indexer) {
  CSingleLock hold(&m_Guard, TRUE);
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) m_Queue[i]->RemoveIndexer(indexer);
  RemoveEmptyTasks();
}

void VIxFileThread::RemoveIndexer(VIxIndexer* indexer, const VIxIndex& index) {
  CSingleLock hold(&m_Guard, TRUE);
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) {
    if (m_Queue[i]->Covers(index)) m_Queue[i]->RemoveIndexer(indexer);
  }
  RemoveEmptyTasks();
}

void VIxFileThread::NotifyFinished() {
  CSingleLock hold(&m_Guard, TRUE);
  VIxFlagScope delivering(m_bDelivering);
  // Callbacks may add tasks and destroy empty ones, so the walk goes over the tasks queued when
  // it began and skips those gone meanwhile. A task added during the walk cannot be done yet
  // (the worker needs this guard to pick it) unless the worker never started; the next
  // delivery serves it.
  const PTableau<Task*> tasks = m_Queue;
  for (unsigned int i = 0; i < tasks.Count(); ++i) {
    Task* task = tasks[i];
    bool queued = false;
    for (unsigned int j = 0; j < m_Queue.Count() && !queued; ++j) queued = m_Queue[j] == task;
    if (queued) task->Notify();
  }
  RemoveEmptyTasks();
}

bool VIxFileThread::IsEmpty() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_Queue.Count() == 0;
}

void VIxFileThread::RemoveEmptyTasks() {
  for (unsigned int i = m_Queue.Count(); i-- > 0;) {
    Task* task = m_Queue[i];
    if (task != m_pCurrent && task->IsEmpty() && !task->IsNotifying()) {
      m_Queue.RemoveAt(i);
      delete task;
    }
  }
  NoteProgress();
}

bool VIxFileThread::IsDelivering() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_bDelivering;
}

DDicoHandler* VIxFileThread::Handler() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_pHandler;
}

void VIxFileThread::RemoveIndexersOf(const DDicoHandler* handler) {
  CSingleLock hold(&m_Guard, TRUE);
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) m_Queue[i]->RemoveIndexersOf(handler);
  RemoveEmptyTasks();
}

void VIxFileThread::Withdraw(const DDicoHandler* closing) {
  CSingleLock hold(&m_Guard, TRUE);
  m_bRetired = true;
  m_pHandler = nullptr;
  RemoveIndexersOf(closing);
  // The tasks left cannot be built any more; those who still wait for one hear so.
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) {
    if (m_Queue[i] != m_pCurrent && !m_Queue[i]->IsDone()) m_Queue[i]->SetResult(&kNotBuilt);
  }
  NoteProgress();
}

bool VIxFileThread::HasIndexers() {
  CSingleLock hold(&m_Guard, TRUE);
  for (unsigned int i = 0; i < m_Queue.Count(); ++i) {
    if (!m_Queue[i]->IsEmpty()) return true;
  }
  return false;
}

void VIxFileThread::StopUnheardBuild() {
  {
    CSingleLock hold(&m_Guard, TRUE);
    if (m_pCurrent != nullptr && !m_pCurrent->IsEmpty()) return;
  }
  m_BuildStop.Stop();
}

// No guard: the worker signals the end of its build before it takes the file thread's guard
// again, so a delivery under way on this thread (which holds that guard) does not keep it.
void VIxFileThread::FinishBuild() { m_BuildEnded.Lock(INFINITE); }
