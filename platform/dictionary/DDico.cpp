/*
 * Walks and searches the rubrics held in m_pContents, which the handler fills in Open and empties
 * in Close; both methods give null while it is unset.
 */
#include "platform/dictionary/DDico.h"

#include <cassert>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DicoContents.h"
#include "platform/dictionary/FoldedText.h"

DDico::DDico(DDicoHandler* handler) : m_pHandler(handler) {}
DDico::~DDico() = default;

DRubric* DDico::EnumRubrics(int first) {
  assert(m_pHandler->IsLockedByThisThread() && "EnumRubrics outside Lock(1) of the handler");
  // With two rubrics, the calls 1, 0, 0 give the first, the second and null; the cursor then stays
  // at 2, so further calls with 0 give null until a non-zero one resets it.
  if (first != 0) m_rubricCursor = 0;
  if (m_pContents == nullptr || m_rubricCursor >= m_pContents->rubrics.size()) return nullptr;
  return m_pContents->rubrics[m_rubricCursor++];
}

DRubric* DDico::FindRubric(const char* name) const {
  if (name == nullptr || m_pContents == nullptr) return nullptr;
  const auto found = m_pContents->rubricsByFoldedName.find(FoldedText(name));
  return found == m_pContents->rubricsByFoldedName.end() ? nullptr : found->second;
}
