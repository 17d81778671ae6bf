#include "indexing/VIxIndexer.h"

#include <cassert>

#include "coordination/VIxIndexStamp.h"
#include "coordination/VIxLock.h"
#include "indexing/VIxFileAccess.h"
#include "indexing/VIxIndexCopy.h"
#include "indexing/VIxManager.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxHandlerLock.h"
#include "sources/VIxReadDico.h"

namespace {

// Above this many records, building a key needs the folder exclusively.
constexpr unsigned long kMaxRecordsWithoutFolder = 50000;

constexpr std::int8_t kNoKeyNumber = -1;

}  // namespace

VIxIndexer::VIxIndexer(VIxINotify* client, DRubricTable* table, const Chaine& path, const Chaine& ownerName)
    : m_pClient(client),
      m_pHandler(table != nullptr ? table->m_pHandler : nullptr),
      m_DataFile(table, path, ownerName) {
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

void VIxIndexer::ExpectOpenDictionary() const {
  assert((m_pHandler == nullptr || m_pHandler->IsOpen()) && "an indexer used after its dictionary closed");
}

// ---------------------------------------------------------------------------------------------
// Get

void VIxIndexer::Get(const VIxIndex& request) {
  ExpectOpenDictionary();
  const VIxIndex index = VIxIndexCopy(request);
  // The client is called last, with nothing of the library held and with values of its own:
  // the callback may destroy this indexer.
  VIxINotify* client = m_pClient;
  if (const VIxIndex* known = m_Known.ExistsStrongerThan(index)) {
    const VIxIndex answer = *known;
    client->OnDone(answer);
    return;
  }
  std::optional<VIxIndex> answer;
  const VIxError error = Ask(index, answer);
  if (error.Code() != VIxError::eNoError) {
    client->OnError(error);
  } else if (answer) {
    client->OnDone(*answer);
  }
}

VIxError VIxIndexer::CheckPath() const {
  return m_DataFile.CheckPath() ? VIxError(VIxError::eNoError, 0)
                                : VIxError(VIxError::eBtrvRead, m_DataFile.GetLastError());
}

// Nothing is locked or stamped for a path that cannot name a data file, nor for an index that
// cannot become one of its keys (a variable the table lacks or skips). The shared lock object
// goes again, once the access has given back what it took, unless the request started work.
VIxError VIxIndexer::Ask(const VIxIndex& index, std::optional<VIxIndex>& answer) {
  if (const VIxError path = CheckPath(); path.Code() != VIxError::eNoError) return path;
  if (!m_DataFile.CanCreate(index)) return VIxError(VIxError::eBtrvWrite, m_DataFile.GetLastError());
  VIxManager& manager = VIxManager::Default();
  VIxLock* lock = manager.Prepare(this);
  bool started = false;
  const VIxError error = AskThrough(*lock, index, answer, started);
  if (!started) manager.Cancel(this, lock);
  return error;
}

VIxError VIxIndexer::AskThrough(VIxLock& lock, const VIxIndex& index, std::optional<VIxIndex>& answer,
                                bool& started) {
  VIxFileAccess access(m_DataFile, m_Known, lock);
  if (const VIxError opened = access.Open(Handler()); opened.Code() != VIxError::eNoError) return opened;
  if (const VIxIndex* present = access.Keys().ExistsStrongerThan(index)) {
    access.Stamp().SetStamp(*present);
    answer = *present;
    return VIxError(VIxError::eNoError, 0);
  }
  // The worker opens the stamp file itself.
  access.CloseStamp();
  if (m_DataFile.GetRecordCount() > kMaxRecordsWithoutFolder) {
    if (const VIxError folder = access.TakeFolder(Handler()); folder.Code() != VIxError::eNoError) return folder;
  }
  // A folder taken here stays held, through the shared lock object, until the file's thread
  // is destroyed; the lock level of this call goes back as the access ends, the new task
  // holding one of its own.
  access.KeepFolder();
  VIxManager::Default().Start(this, index);
  started = true;
  return VIxError(VIxError::eNoError, 0);
}

void VIxIndexer::Cancel(const VIxIndex& index) { VIxManager::Default().Cancel(this, index); }

void VIxIndexer::Ignore() { VIxManager::Default().Ignore(this); }

// ---------------------------------------------------------------------------------------------
// Drop, DropAll (each through a lock object of its own, declared before the access so that it
// outlives it)

VIxError VIxIndexer::Drop(const VIxIndex& request) {
  ExpectOpenDictionary();
  const VIxIndex index = VIxIndexCopy(request);
  if (const VIxError path = CheckPath(); path.Code() != VIxError::eNoError) return path;
  VIxLock lock(PathName());
  VIxFileAccess access(m_DataFile, m_Known, lock);
  if (const VIxError opened = access.Open(Handler()); opened.Code() != VIxError::eNoError) return opened;
  if (const VIxIndex* own = access.Keys().ExistsSameAs(index)) {
    if (own->IsMandatory()) return VIxError(VIxError::eSystemIndex, 0);
    if (!m_DataFile.Drop(*own)) return VIxError(VIxError::eBtrvWrite, m_DataFile.GetLastError());
    access.Stamp().RemoveStamp(*own);
  } else {
    access.Stamp().RemoveStamp(index);
  }
  return VIxError(VIxError::eNoError, 0);
}

VIxError VIxIndexer::DropAll() {
  ExpectOpenDictionary();
  if (const VIxError path = CheckPath(); path.Code() != VIxError::eNoError) return path;
  VIxLock lock(PathName());
  VIxFileAccess access(m_DataFile, m_Known, lock);
  if (const VIxError opened = access.Open(Handler()); opened.Code() != VIxError::eNoError) return opened;
  const VIxIndexSet extra = m_Known.GetExtraIndexesIn(access.Keys());
  for (unsigned int i = 0; i < extra.Count(); ++i) {
    const VIxIndex& index = extra.FromPos(i);
    if (index.IsMandatory() || index.KeyNumber() < 0) return VIxError(VIxError::eSystemIndex, 0);
  }
  ForgetKeyNumbers(extra);
  if (!m_DataFile.Drop(extra)) return VIxError(VIxError::eBtrvWrite, m_DataFile.GetLastError());
  access.Stamp().RemoveAllStamps();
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
