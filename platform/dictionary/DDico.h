#pragma once
// DDico: the dictionary of a dossier, owned by its DDicoHandler (its m_Dico member). It owns
// every dictionary object; they live until the handler closes. Empty while the handler is
// not open.
//
// Thread-safety: EnumRubrics keeps a cursor in the dictionary: one walk at a time, between
// Lock(1) and UnLock(1) of m_pHandler, on the thread that holds it (asserted in debug builds).

#include <memory>

#include "platform/dictionary/DicoExport.h"

class DDicoHandler;
class DicoContents;
class DRubric;

class VORMAKDICO_API DDico {
 public:
  DDico(const DDico&) = delete;
  DDico& operator=(const DDico&) = delete;
  ~DDico();

  // The handler that owns the dictionary.
  DDicoHandler* m_pHandler;

  // With 1 (any non-zero value): the first rubric; with 0: the rubric after the one returned
  // last (the first when none was); null after the last, and for an empty dictionary.
  // Rubrics come in the file's order; tables are the DRubricTable among them.
  DRubric* EnumRubrics(int first);
  // The rubric of that name, compared without regard to case; null when none.
  DRubric* FindRubric(const char* name) const;

 private:
  friend class DDicoHandler;
  explicit DDico(DDicoHandler* handler);

  std::unique_ptr<DicoContents> m_pContents;
  std::size_t m_rubricCursor = 0;  // position of the rubric EnumRubrics(0) returns next
};
