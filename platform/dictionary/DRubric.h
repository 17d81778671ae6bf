#pragma once
// DRubric: one rubric of a dictionary. Rubrics that describe a data file are DRubricTable;
// the others (groups, notes, screens of the application) are plain DRubric, listed by
// DDico::EnumRubrics like the tables. See DDicoBase for lifetime and thread-safety.

#include "platform/dictionary/DDicoBase.h"

class VORMAKDICO_API DRubric : public DDicoBase {
 public:
  ~DRubric() override;

 protected:
  DRubric(unsigned long identifier, const Chaine& name);

 private:
  friend class DicoAssembler;
};
