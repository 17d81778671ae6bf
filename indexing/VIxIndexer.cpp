#include "indexing/VIxIndexer.h"

#include "coordination/VIxIndexStamp.h"
#include "coordination/VIxLock.h"
#include "indexing/VIxIndexCopy.h"
#include "indexing/VIxManager.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxHandlerLock.h"
#include "sources/VIxReadDico.h"

namespace {

// Above this many records, building a key needs the folder exclusively.
constexpr unsigned long kMaxRecordsWithoutFolder = 50000;

constexpr std::int8_t kNoKeyNumber = -1;

}  // namespace

struct VIxIndexer::Answer {
  enum eKind { eStarted, eDone, eFailed };

  static Answer Started() { return Answer{eStarted, VIxIndex(), VIxError(VIxError::eNoError, 0)}; }
  static Answer Done(const VIxIndex& index) { return Answer{eDone, index, VIxError(VIxError::eNoError, 0)}; }
  static Answer Failed(VIxError::eCode code, int btrvErr = 0) {
    return Answer{eFailed, VIxIndex(), VIxError(code, btrvErr)};
  }

  eKind kind;
  VIxIndex index;
  VIxError error;
};

VIxIndexer::VIxIndexer(VIxINotify* client, DRubricTable* table, const Chaine& path, const Chaine& ownerName)
    : m_pClient(client), m_DataFile(table, path, ownerName) {
  // The manager's end is set up before this indexer is complete, so the work of an indexer of
  // static storage ends after the indexer (the manager itself is never destroyed).
  VIxManager::Default();
  VIxReadDico(table).Read(m_Known);
}

VIxIndexer::VIxIndexer(const VIxIndexer& other) = default;
VIxIndexer& VIxIndexer::operator=(const VIxIndexer& other) = default;

VIxIndexer::~VIxIndexer() { VIxManager::Default().Ignore(this); }

void VIxIndexer::OnError(const VIxError& error) { m_pClient->OnError(error); }
void VIxIndexer::OnDone(const VIxIndex& index) { m_pClient->OnDone(index); }

DDicoHandler* VIxIndexer::Handler() const { return m_DataFile.Rubric()->m_pHandler; }

// ---------------------------------------------------------------------------------------------
// Get

void VIxIndexer::Get(const VIxIndex& request) {
  const VIxIndex index = VIxIndexCopy(request);
  // The client is called last, with nothing of the library held and with values of its own:
  // the callback may destroy this indexer.
  VIxINotify* client = m_pClient;
  if (const VIxIndex* known = m_Known.ExistsStrongerThan(index)) {
    const VIxIndex answer = *known;
    client->OnDone(answer);
    return;
  }
  const Answer answer = Ask(index);
  if (answer.kind == Answer::eDone) client->OnDone(answer.index);
  if (answer.kind == Answer::eFailed) client->OnError(answer.error);
}

// Every step that takes something gives it back on the ways out that follow it: the folder
// when this call took it, the lock level, and the lock object itself when no file thread uses
// it. The stamp file is written back and closed before the lock is given back.
VIxIndexer::Answer VIxIndexer::Ask(const VIxIndex& index) {
  // Nothing is locked or stamped for a path that cannot name a data file, nor for an index
  // that cannot become one of its keys (a variable the table lacks or skips).
  if (!m_DataFile.CheckPath()) return Answer::Failed(VIxError::eBtrvRead, m_DataFile.GetLastError());
  if (!m_DataFile.CanCreate(index)) return Answer::Failed(VIxError::eBtrvWrite, m_DataFile.GetLastError());
  VIxManager& manager = VIxManager::Default();
  VIxLock* lock = manager.Prepare(this);
  if (!lock->Lock()) {
    manager.Cancel(this, lock);
    return Answer::Failed(VIxError::eIndexLocked);
  }
  if (!lock->IsLockedByMe()) {
    lock->Unlock();
    manager.Cancel(this, lock);
    return Answer::Failed(VIxError::eIndexLocked);
  }
  VIxIndexStamp stamp(PathName());
  bool folder = false;
  auto release = [&](const Answer& answer) {
    stamp.Close();
    if (folder) lock->UnlockFolder();
    lock->Unlock();
    manager.Cancel(this, lock);
    return answer;
  };
  if (!stamp.IsOpen() && !stamp.Open()) return release(Answer::Failed(VIxError::eAlreadyIndexing));
  if (!stamp.IsValid()) {
    if (!lock->LockFolder(Handler())) return release(Answer::Failed(VIxError::eAlreadyIndexing));
    folder = true;
  }
  if (!stamp.MakeValid(lock, Handler())) return release(Answer::Failed(VIxError::eClockMismatch));
  VIxIndexSet file;
  if (!m_DataFile.Read(file)) return release(Answer::Failed(VIxError::eBtrvRead, m_DataFile.GetLastError()));
  file.SetMandatoryFrom(m_Known);
  if (const VIxIndex* present = file.ExistsStrongerThan(index)) {
    stamp.SetStamp(*present);
    return release(Answer::Done(*present));
  }
  // The worker opens the stamp file itself.
  stamp.Close();
  if (m_DataFile.GetRecordCount() > kMaxRecordsWithoutFolder && !folder) {
    if (!lock->LockFolder(Handler())) return release(Answer::Failed(VIxError::eExclusiveAccess));
  }
  // A folder taken here stays held, through the shared lock object, until the file's thread
  // is destroyed.
  manager.Start(this, index);
  lock->Unlock();
  return Answer::Started();
}

void VIxIndexer::Cancel(const VIxIndex& index) { VIxManager::Default().Cancel(this, index); }

void VIxIndexer::Ignore() { VIxManager::Default().Ignore(this); }

// ---------------------------------------------------------------------------------------------
// Drop, DropAll

VIxError VIxIndexer::OpenForDrop(VIxLock& lock, VIxIndexStamp& stamp, VIxIndexSet& file) {
  if (!m_DataFile.CheckPath()) return VIxError(VIxError::eBtrvRead, m_DataFile.GetLastError());
  if (!lock.Lock() || !lock.IsLockedByMe()) return VIxError(VIxError::eIndexLocked, 0);
  if (!stamp.IsOpen() && !stamp.Open()) return VIxError(VIxError::eAlreadyIndexing, 0);
  if (!stamp.IsValid() && !lock.LockFolder(Handler())) return VIxError(VIxError::eAlreadyIndexing, 0);
  if (!stamp.MakeValid(&lock, Handler())) return VIxError(VIxError::eClockMismatch, 0);
  if (!m_DataFile.Read(file)) return VIxError(VIxError::eBtrvRead, m_DataFile.GetLastError());
  file.SetMandatoryFrom(m_Known);
  return VIxError(VIxError::eNoError, 0);
}

// The lock object is declared first so that it is destroyed last: the stamp file is written
// back while the lock is still held, and the lock's destructor gives back the lock file and
// the folder (taken when the stamp file had to be made valid) whatever their depth, on every
// way out.
VIxError VIxIndexer::Drop(const VIxIndex& request) {
  const VIxIndex index = VIxIndexCopy(request);
  VIxLock lock(PathName());
  VIxIndexStamp stamp(PathName());
  VIxIndexSet file;
  const VIxError opened = OpenForDrop(lock, stamp, file);
  if (opened.Code() != VIxError::eNoError) return opened;
  if (const VIxIndex* own = file.ExistsSameAs(index)) {
    if (own->IsMandatory()) return VIxError(VIxError::eSystemIndex, 0);
    if (!m_DataFile.Drop(*own)) return VIxError(VIxError::eBtrvWrite, m_DataFile.GetLastError());
    stamp.RemoveStamp(*own);
  } else {
    stamp.RemoveStamp(index);
  }
  return VIxError(VIxError::eNoError, 0);
}

VIxError VIxIndexer::DropAll() {
  VIxLock lock(PathName());
  VIxIndexStamp stamp(PathName());
  VIxIndexSet file;
  const VIxError opened = OpenForDrop(lock, stamp, file);
  if (opened.Code() != VIxError::eNoError) return opened;
  const VIxIndexSet extra = m_Known.GetExtraIndexesIn(file);
  for (unsigned int i = 0; i < extra.Count(); ++i) {
    const VIxIndex& index = extra.FromPos(i);
    if (index.IsMandatory() || index.KeyNumber() < 0) return VIxError(VIxError::eSystemIndex, 0);
  }
  ForgetKeyNumbers(extra);
  if (!m_DataFile.Drop(extra)) return VIxError(VIxError::eBtrvWrite, m_DataFile.GetLastError());
  stamp.RemoveAllStamps();
  return VIxError(VIxError::eNoError, 0);
}

void VIxIndexer::ForgetKeyNumbers(const VIxIndexSet& dropped) {
  DRubricTable* table = m_DataFile.Rubric();
  VIxHandlerLock hold(Handler());
  for (DVariable* variable = table->GetFirstVariable(); variable != nullptr; variable = table->GetNextVariable()) {
    if (variable->m_nKeyNumber == kNoKeyNumber) continue;
    for (unsigned int i = 0; i < dropped.Count(); ++i) {
      if (dropped.FromPos(i).KeyNumber() == variable->m_nKeyNumber) variable->m_nKeyNumber = kNoKeyNumber;
    }
  }
}
