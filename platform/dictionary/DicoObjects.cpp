// The dictionary objects: plain accessors over what DicoAssembler gave them.
#include <cassert>

#include "platform/dictionary/DDicoBase.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubric.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/dictionary/DSegmentAttached.h"
#include "platform/dictionary/DVariable.h"
#include "platform/dictionary/FoldedText.h"

DDicoBase::DDicoBase(unsigned long identifier, const Chaine& ddfName)
    : m_identifier(identifier), m_ddfName(ddfName) {}
DDicoBase::~DDicoBase() = default;
unsigned long DDicoBase::GetIdentifier() const { return m_identifier; }
const Chaine& DDicoBase::GetDDFName() const { return m_ddfName; }
// Any mode but eDicoBrowseChildren gives null here; DRubricTable overrides this to browse its
// variables.
DDicoBase* DDicoBase::GetFirstChild(eDicoBrowse mode) {
  return mode == eDicoBrowseChildren ? m_pFirstChild : nullptr;
}
DDicoBase* DDicoBase::GetNextItem() { return m_pNextItem; }

DRubric::DRubric(unsigned long identifier, const Chaine& name) : DDicoBase(identifier, name) {}
DRubric::~DRubric() = default;

// The variables, the keys and the key node are not set here: AssembleTable adds them afterwards,
// and until then GetKeys would fail its assertion.
DRubricTable::DRubricTable(unsigned long identifier, const Chaine& name, DDicoHandler* handler,
                           const Chaine& fileName, DWORD flags, unsigned long recordLength)
    : DRubric(identifier, name),
      m_pHandler(handler),
      m_dwFlags(flags),
      m_fileName(static_cast<const char*>(fileName)),
      m_recordLength(recordLength) {}
DRubricTable::~DRubricTable() = default;
CString DRubricTable::GetFileName() const { return m_fileName; }
unsigned long DRubricTable::GetRecordLength() const { return m_recordLength; }

// The name is folded just as it was when AssembleTable filled the map, so case does not matter. A
// null or unknown name gives null.
DVariable* DRubricTable::FindVariable(const char* ddfName) const {
  if (ddfName == nullptr) return nullptr;
  const auto found = m_variablesByFoldedName.find(FoldedText(ddfName));
  return found == m_variablesByFoldedName.end() ? nullptr : found->second;
}

// The cursor belongs to the table and not to the caller, which is why the lock is needed: a second
// loop on the same table, even nested in the same thread, would move the first one's position.
DVariable* DRubricTable::GetFirstVariable() {
  // A table assembled without a handler (the loader's fuzz target) has no lock to hold.
  assert((m_pHandler == nullptr || m_pHandler->IsLockedByThisThread()) &&
         "GetFirstVariable outside Lock(1) of the handler");
  m_variableCursor = 0;
  return m_variables.empty() ? nullptr : m_variables.front();
}

DVariable* DRubricTable::GetNextVariable() {
  assert((m_pHandler == nullptr || m_pHandler->IsLockedByThisThread()) &&
         "GetNextVariable outside Lock(1) of the handler");
  // With three variables the cursor goes 0, 1, 2; the next call sets it to 3 and returns null, and
  // so does each call after that until GetFirstVariable restarts it. Adding 1 on the left, where
  // size() - 1 would wrap on an empty table, keeps that case correct.
  if (m_variableCursor + 1 >= m_variables.size()) {
    m_variableCursor = m_variables.size();
    return nullptr;
  }
  return m_variables[++m_variableCursor];
}

// The way to the keys: browse this node with eDicoBrowseChildren, then follow GetNextItem. The
// table's own GetFirstChild does not lead to them.
DDicoBase* DRubricTable::GetKeys() const {
  assert(m_pKeyNode != nullptr);
  return m_pKeyNode;
}

// A linear search; CheckKeys refused repeated numbers, so at most one key matches. Null when the
// table has no such key.
DKey* DRubricTable::GetKey(int number) const {
  for (DKey* key : m_keys) {
    if (key->GetKeyNumber() == number) return key;
  }
  return nullptr;
}

// Unlike the base class, a table answers only eDicoBrowseVariables and gives null for
// eDicoBrowseChildren. The variable returned heads the sibling chain, so GetNextItem visits them
// all, skipped ones included, without touching the cursor of GetFirstVariable.
DDicoBase* DRubricTable::GetFirstChild(eDicoBrowse mode) {
  if (mode != eDicoBrowseVariables || m_variables.empty()) return nullptr;
  return m_variables.front();
}

DVariable::DVariable(unsigned long identifier, const Chaine& ddfName, DRubricTable* table, unsigned long offset,
                     unsigned long size, unsigned short count, char type, bool skipped, std::int8_t keyNumber)
    : DDicoBase(identifier, ddfName),
      m_nKeyNumber(keyNumber),
      m_pTable(table),
      m_offset(offset),
      m_size(size),
      m_count(count),
      m_type(type),
      m_skipped(skipped) {}
DVariable::~DVariable() = default;
unsigned long DVariable::GetOffset() const { return m_offset; }
unsigned long DVariable::GetSize() const { return m_size; }
unsigned short DVariable::GetCount() const { return m_count; }
char DVariable::GetType() const { return m_type; }
bool DVariable::IsSkipped() const { return m_skipped; }
DRubricTable* DVariable::GetTable() const { return m_pTable; }

// Keys have no name, so the base gets an empty one. The segments are linked under m_pFirstChild
// later, by AssembleKey.
DKey::DKey(unsigned long identifier, DRubricTable* table, int number, WORD flags)
    : DDicoBase(identifier, Chaine()), m_wFlags(flags), m_pTable(table), m_number(number) {}
DKey::~DKey() = default;
int DKey::GetKeyNumber() const { return m_number; }
DRubricTable* DKey::GetTable() const { return m_pTable; }

DSegment::DSegment(unsigned long identifier, DKey* key, unsigned long position, unsigned long size, WORD flags)
    : DDicoBase(identifier, Chaine()), m_wFlags(flags), m_pKey(key), m_position(position), m_size(size) {}
DSegment::~DSegment() = default;
unsigned long DSegment::GetPosition() const { return m_position; }
unsigned long DSegment::GetSize() const { return m_size; }
DKey* DSegment::GetKey() const { return m_pKey; }

// The base position is a mere 0, since GetPosition below works the position out from the variable;
// code that reads m_position directly must first rule out an attached segment.
DSegmentAttached::DSegmentAttached(unsigned long identifier, DKey* key, DVariable* variable, unsigned short element,
                                   unsigned long size, WORD flags)
    : DSegment(identifier, key, 0, size, flags), m_nElement(element), m_pVariable(variable) {}
DSegmentAttached::~DSegmentAttached() = default;
DVariable* DSegmentAttached::GetAttachedVariable() const { return m_pVariable; }

// Worked out on each call from the variable. With offset 10, 3 elements of 4 bytes and m_nElement
// 7, 7 % 3 = 1 gives 10 + 1 * 4 = 14. m_nElement itself keeps the unreduced 7, which is what
// Describe saves.
unsigned long DSegmentAttached::GetPosition() const {
  assert(m_pVariable != nullptr && m_pVariable->GetCount() > 0 && "a loaded variable's count is at least 1");
  const unsigned long element = m_nElement % m_pVariable->GetCount();
  return m_pVariable->GetOffset() + element * m_pVariable->GetSize();
}
