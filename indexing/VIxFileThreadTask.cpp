// VIxFileThread::Task: the indexers of one request, the delivery of its outcome on the
// application's thread, and the build of its index on the worker.
#include "coordination/VIxIndexStamp.h"
#include "coordination/VIxLock.h"
#include "indexing/VIxFileThread.h"
#include "indexing/VIxIndexCopy.h"
#include "indexing/VIxIndexer.h"
#include "indexing/VIxKeyNumbering.h"
#include "model/VIxIndexSet.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/mfc/CSingleLock.h"
#include "platform/win32/Win32System.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxReadDico.h"

namespace {

// The application's thread opens a file's stamp file for a moment inside VIxIndexer::Get;
// the worker tries again for up to about a second before it counts the file as unavailable.
constexpr int kStampOpenAttempts = 50;
constexpr DWORD kStampOpenPause = 20;

bool OpenStamp(VIxIndexStamp& stamp) {
  for (int attempt = 0;; ++attempt) {
    if (stamp.IsOpen() || stamp.Open()) return true;
    if (attempt + 1 == kStampOpenAttempts) return false;
    Sleep(kStampOpenPause);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Indexers and state (every operation under the task's guard)

VIxFileThread::Task::Task(VIxBtrvFile* file, VIxLock* lock, VIxBuildStop* stop, VIxIndexer* indexer,
                          const VIxIndex& index)
    : m_pFile(file), m_Index(VIxIndexCopy(index)), m_pLock(lock), m_pStop(stop) {
  AddIndexer(indexer);
}

VIxFileThread::Task::~Task() { delete m_pResult; }

void VIxFileThread::Task::AddIndexer(VIxIndexer* indexer) {
  CSingleLock hold(&m_Guard, TRUE);
  const int position = m_Indexers.Find(indexer);
  if (position < 0) {
    DRubricTable* table = indexer->Rubric();
    m_Indexers[indexer] = Waiting{eOwed, table != nullptr ? table->m_pHandler : nullptr};
  } else if (m_Indexers.ValueAt(unsigned(position)).delivery == eServed) {
    // It has this delivery's outcome for its earlier request; this one is answered at the next,
    // so that a client asking again at every outcome still lets Notify return.
    m_Indexers.ValueAt(unsigned(position)).delivery = eOwedNext;
  }
}

void VIxFileThread::Task::RemoveIndexer(VIxIndexer* indexer) {
  CSingleLock hold(&m_Guard, TRUE);
  m_Indexers.Remove(indexer);
}

void VIxFileThread::Task::RemoveIndexersOf(const DDicoHandler* closing) {
  CSingleLock hold(&m_Guard, TRUE);
  for (unsigned int i = m_Indexers.Count(); i-- > 0;) {
    if (closing == nullptr || m_Indexers.ValueAt(i).handler == closing) m_Indexers.RemoveAt(i);
  }
}

bool VIxFileThread::Task::IsEmpty() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_Indexers.Count() == 0;
}

bool VIxFileThread::Task::IsDone() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_bDone;
}

bool VIxFileThread::Task::IsNotifying() {
  CSingleLock hold(&m_Guard, TRUE);
  return m_bNotifying;
}

bool VIxFileThread::Task::Covers(const VIxIndex& index) {
  CSingleLock hold(&m_Guard, TRUE);
  return m_Index.IsStrongerThan(index);
}

bool VIxFileThread::Task::CanTake(const VIxIndex& index) {
  CSingleLock hold(&m_Guard, TRUE);
  return !(m_bDone && m_pResult != nullptr) && m_Index.IsStrongerThan(index);
}

void VIxFileThread::Task::SetResult(const VIxError* error) {
  CSingleLock hold(&m_Guard, TRUE);
  delete m_pResult;
  m_pResult = error == nullptr ? nullptr : new VIxError(*error);
  m_bDone = true;
}

VIxIndex VIxFileThread::Task::CopyOfIndex() {
  CSingleLock hold(&m_Guard, TRUE);
  return VIxIndexCopy(m_Index);
}

void VIxFileThread::Task::SetKeyNumber(short keyNumber) {
  CSingleLock hold(&m_Guard, TRUE);
  m_Index.SetKeyNumber(keyNumber);
}

// ---------------------------------------------------------------------------------------------
// Delivery (application's thread)

// Marks the task as under delivery for its life; at its end, however the delivery ends, the
// indexers served leave the set, those that asked again once served are owed the next
// delivery, and the mark goes. After a whole delivery the set holds only these; after a
// callback that threw, the indexers not yet served stay for the next delivery too. It is made
// with the task's guard held (its constructor requires it) and declared after the guard's
// hold, so it ends before the guard goes; the work is in the task's own members, which the
// thread-safety analysis checks.
class VIxFileThread::Task::Delivery {
 public:
  explicit Delivery(Task& task) REQUIRES(task.m_Guard) : task_(task) { task_.BeginDelivery(); }
  ~Delivery() { task_.EndDelivery(); }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  Task& task_;
};

void VIxFileThread::Task::BeginDelivery() { m_bNotifying = true; }

void VIxFileThread::Task::EndDelivery() {
  for (unsigned int i = m_Indexers.Count(); i-- > 0;) {
    eDelivery& state = m_Indexers.ValueAt(i).delivery;
    if (state == eServed) {
      m_Indexers.RemoveAt(i);
    } else if (state == eOwedNext) {
      state = eOwed;
    }
  }
  m_bNotifying = false;
}

void VIxFileThread::Task::Notify() {
  CSingleLock hold(&m_Guard, TRUE);
  if (!m_bDone) return;
  Delivery delivery(*this);
  // After each callback the walk starts again from the first indexer: the callback may have
  // added indexers (a request that joins this task) or removed some (Cancel, Ignore, an
  // indexer destroyed), anywhere in the set.
  for (unsigned int i = 0; i < m_Indexers.Count();) {
    if (m_Indexers.ValueAt(i).delivery != eOwed) {
      ++i;
      continue;
    }
    m_Indexers.ValueAt(i).delivery = eServed;
    VIxIndexer* indexer = m_Indexers.KeyAt(i);
    if (m_pResult != nullptr) {
      indexer->OnError(*m_pResult);
    } else {
      indexer->OnDone(m_Index);
    }
    i = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// The build (worker thread; no guard held but for the moments noted)

void VIxFileThread::Task::Run() {
  VIxIndex wanted = CopyOfIndex();
  VIxIndexSet dictionary;
  VIxReadDico(m_pFile->Rubric()).Read(dictionary);
  if (const VIxError error = Build(wanted, dictionary); error.Code() != VIxError::eNoError) {
    SetResult(&error);
    return;
  }
  // The stamp goes before the result: once the result is stored the outcome may be delivered,
  // and an application that reacts to it with a new request on the same file must not find
  // this task still holding the stamp file (code 8).
  StampCreated(wanted, dictionary);
  SetResult(nullptr);
}

// Gives `wanted` its key number in the file and creates it there, unless the file holds it
// already.
VIxError VIxFileThread::Task::Build(VIxIndex& wanted, const VIxIndexSet& dictionary) {
  VIxIndexSet file;
  if (!m_pFile->Read(file)) return VIxError(VIxError::eBtrvRead, m_pFile->GetLastError());
  file.SetMandatoryFrom(dictionary);

  VIxIndexSet request;
  request.Add(wanted);
  request.SetMandatoryFrom(dictionary);
  request.AffectKeyNumbersFrom(VIxKeyNumbering(file, dictionary));
  const short keyNumber = request.FromPos(0).KeyNumber();
  if (keyNumber >= 0) {
    wanted.SetKeyNumber(keyNumber);
    SetKeyNumber(keyNumber);
  }

  if (file.ExistsSameAs(wanted) != nullptr) return VIxError(VIxError::eNoError, 0);
  // A stopped build drops no index to make room for a key it will not create.
  if (m_pStop->IsAsked()) return kNotBuilt;
  const unsigned int segments = wanted.Count();
  if (file.SegmentsCount() + segments > m_pFile->GetMaxSegmentCount()) {
    if (const VIxError room = MakeRoom(file, segments); room.Code() != VIxError::eNoError) return room;
  }
  VIxIndexSet created;
  created.Add(wanted);
  const VIxBuildStop::Creation creation(*m_pStop);
  if (!creation.Allowed()) return kNotBuilt;
  if (!m_pFile->Store(created)) return VIxError(VIxError::eBtrvWrite, m_pFile->GetLastError());
  return VIxError(VIxError::eNoError, 0);
}

// Drops the custom indexes used longest ago (at least a day ago) until `segments` more fit in
// the file. When even all of them would not make enough room, drops nothing: code 7.
VIxError VIxFileThread::Task::MakeRoom(const VIxIndexSet& file, unsigned int segments) {
  const unsigned int room = m_pFile->GetMaxSegmentCount();
  VIxIndexStamp stamp(m_pFile->PathName());
  if (!OpenStamp(stamp) || !stamp.MakeValid(m_pLock, m_pFile->Rubric()->m_pHandler)) {
    return VIxError(VIxError::eClockMismatch, 0);
  }
  VIxIndexSet kept = file;
  PTableau<VIxIndex> evicted;
  VIxIndex oldest;
  while (kept.SegmentsCount() + segments > room && stamp.GetOldestIndex(oldest, kept)) {
    evicted.Add(oldest);
    kept.Drop(oldest);
  }
  if (kept.SegmentsCount() + segments > room) return VIxError(VIxError::eTooManyIndexes, 0);
  for (unsigned int i = 0; i < evicted.Count(); ++i) {
    if (!m_pFile->Drop(evicted[i])) return VIxError(VIxError::eBtrvWrite, m_pFile->GetLastError());
    stamp.RemoveStamp(evicted[i]);
  }
  return VIxError(VIxError::eNoError, 0);
}

// Stamps the index as the file holds it, read back after the build, so that its line names the
// file's index: the one the stamp file matches later, for eviction among others.
void VIxFileThread::Task::StampCreated(const VIxIndex& wanted, const VIxIndexSet& dictionary) {
  VIxIndexSet file;
  const VIxIndex* held = nullptr;
  if (m_pFile->Read(file)) {
    file.SetMandatoryFrom(dictionary);
    held = file.ExistsSameAs(wanted);
  }
  VIxIndexStamp stamp(m_pFile->PathName());
  if (OpenStamp(stamp) && stamp.IsValid()) stamp.SetStamp(held != nullptr ? *held : wanted);
}
