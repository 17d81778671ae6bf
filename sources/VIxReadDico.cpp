/*
 * Translates a table's dictionary keys into indexes by walking keys, then segments, and matching
 * each segment to a variable. Read and BuildIndex collect the variables once under the handler
 * lock and pass the list down to the two Convert methods, so segments do not repeat that walk. The
 * outer lock must span both the collection and the conversion, since the list holds plain pointers
 * into the dictionary; the locks taken further in merely nest.
 */
#include "sources/VIxReadDico.h"

#include "platform/dictionary/DKey.h"
#include "platform/dictionary/DRubricTable.h"
#include "platform/dictionary/DSegment.h"
#include "platform/dictionary/DSegmentAttached.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxHandlerLock.h"
#include "sources/VIxUnresolvedName.h"
#include "sources/VIxVariableSpan.h"

VIxReadDico::VIxReadDico(DRubricTable* table) noexcept : m_pTable(table) {}
VIxReadDico::VIxReadDico(const VIxReadDico& other) noexcept = default;
VIxReadDico& VIxReadDico::operator=(const VIxReadDico& other) noexcept = default;
VIxReadDico::~VIxReadDico() = default;

bool VIxReadDico::Read(VIxIndexSet& set) const noexcept {
  set.Reset();
  VIxHandlerLock lock(m_pTable->m_pHandler);
  const PTableau<DVariable*> variables = GetVariables();
  for (DDicoBase* item = m_pTable->GetKeys()->GetFirstChild(eDicoBrowseChildren); item != nullptr;
       item = item->GetNextItem()) {
    DKey* key = dynamic_cast<DKey*>(item);
    // A child of another type ends the walk; it is not stepped over. The other walks here follow
    // the same rule.
    if (key == nullptr) break;
    set.Add(Convert(key, variables));
  }
  return true;
}

VIxIndex VIxReadDico::BuildIndex(int number) const noexcept { return BuildIndex(m_pTable->GetKey(number)); }

VIxIndex VIxReadDico::BuildIndex(DKey* key) const noexcept {
  if (key == nullptr) return VIxIndex();
  VIxHandlerLock lock(m_pTable->m_pHandler);
  return Convert(key, GetVariables());
}

PTableau<DVariable*> VIxReadDico::GetVariables() const noexcept {
  VIxHandlerLock lock(m_pTable->m_pHandler);
  PTableau<DVariable*> variables;
  for (DDicoBase* item = m_pTable->GetFirstChild(eDicoBrowseVariables); item != nullptr;
       item = item->GetNextItem()) {
    DVariable* variable = dynamic_cast<DVariable*>(item);
    if (variable == nullptr) break;
    // Skipped variables stay out of this list so that Convert tries them as a last resort.
    if (!variable->IsSkipped()) variables.Add(variable);
  }
  return variables;
}

VIxIndex VIxReadDico::Convert(DKey* key, const PTableau<DVariable*>& variables) const noexcept {
  VIxHandlerLock lock(m_pTable->m_pHandler);
  VIxIndex index(static_cast<short>(key->GetKeyNumber()), true, (key->m_wFlags & DKey::kDuplicates) != 0,
                 (key->m_wFlags & DKey::kModifiable) != 0);
  for (DDicoBase* item = key->GetFirstChild(eDicoBrowseChildren); item != nullptr; item = item->GetNextItem()) {
    DSegment* segment = dynamic_cast<DSegment*>(item);
    if (segment == nullptr) break;
    index.Add(Convert(segment, variables));
  }
  return index;
}

VIxSegment VIxReadDico::Convert(DSegment* segment, const PTableau<DVariable*>& variables) const noexcept {
  const bool descending = (segment->m_wFlags & DSegment::kDescending) != 0;
  const bool caseInsensitive = (segment->m_wFlags & DSegment::kCaseInsensitive) != 0;
  const DVariable* variable = nullptr;
  unsigned short element = 0;
  if (const auto* attached = dynamic_cast<const DSegmentAttached*>(segment)) {
    variable = attached->GetAttachedVariable();
    const unsigned short count = variable->GetCount();
    // The count is tested first because a modulo by 0 is undefined. With 12 elements, an element
    // value of 14 designates element 2.
    element = count == 0 ? 0 : static_cast<unsigned short>(attached->m_nElement % count);
  } else {
    const unsigned long position = segment->GetPosition();
    unsigned long offset = 0;
    for (const DVariable* candidate : variables) {
      // Holds writes element and offset when it succeeds, so failed candidates leave them at 0. A
      // variable at offset 10 with 3 elements of 4 bytes covers bytes 10 to 21, and position 18
      // falls in element 2.
      if (VIxVariableSpan::Holds(*candidate, position, element, offset)) {
        variable = candidate;
        break;
      }
    }
    // Where a skipped variable overlaps an ordinary one, the ordinary one has already won; this
    // search runs when the list gave no match.
    if (variable == nullptr) variable = VIxVariableSpan::SkippedHolding(m_pTable, position, element, offset);
    if (variable == nullptr) {
      return VIxSegment(VIxUnresolvedName::AtPosition(position, segment->GetSize()), 0, 0, descending,
                        caseInsensitive);
    }
  }
  // A segment of 10 bytes on an element of 30 keeps its count of 10, while one of 30 becomes 0 and
  // so means the whole element.
  const unsigned short byteCount = segment->GetSize() == variable->GetSize()
                                       ? 0
                                       : static_cast<unsigned short>(segment->GetSize());
  return VIxSegment(variable->GetDDFName(), element, byteCount, descending, caseInsensitive);
}
