#pragma once
// DicoContents: what a DDico owns: every object of the dictionary, its rubrics in file order,
// and the indexes by identifier and by folded rubric name. Built whole by DicoAssembler and
// never changed afterwards, so a failed load never leaves a partial dictionary.
//
// Thread-safety: read-only once built, so any number of threads read it at once; the handler
// replaces or drops it only in Open and Close, while no other thread uses the dictionary.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dictionary/DDicoBase.h"
#include "platform/dictionary/DRubric.h"

class DicoContents {
 public:
  std::vector<std::unique_ptr<DDicoBase>> objects;
  std::vector<DRubric*> rubrics;
  std::unordered_map<unsigned long, DDicoBase*> byIdentifier;
  std::unordered_map<std::string, DRubric*> rubricsByFoldedName;
};
