#pragma once
// VIxIndexBuilder: turns a request in dictionary terms (a variable, by name, identifier or
// object, or a list of segments) into an index of one table, placed inside a template.
//
// The template is an index whose first `prefix count` segments go before the built segment
// and whose other segments follow it, as long as the built index has fewer segments than the
// segment limit and its byte counts add up to less than 255. A built segment on a text
// variable is case-insensitive and limited to the cap: the maximum segment length (0: none)
// or what is left of 255 bytes after the prefix (compared as 16-bit values), whichever is
// smaller; a cap of 0 covers the whole element. A segment on an element the index already has
// is left out wherever it comes from. Every built index has key number -1, is not mandatory,
// allows duplicates and is modifiable, whatever the template's flags.
//
// A name, identifier or key that the dictionary does not resolve keeps its segment: under the
// given name, under VIxUnresolvedName::OfIdentifier for an identifier, under the unresolved
// position of a key segment (VIxReadDico). The built index then names a variable the table
// does not have, so creating it fails visibly instead of a shorter index serving the request.
//
// Invariants: the prefix count and the segment limit are 65535 (all, none) until a template
// is set. Thread-safety: one thread at a time per builder; builders on several threads may
// look identifiers up at once (FindItem has a guard of its own).
//
// No operation lets an exception out of the library: running out of memory ends the process.

#include "foundation/Chaine.h"
#include "foundation/PTableau.h"
#include "foundation/PUniqueNT.h"
#include "model/VIxExport.h"
#include "model/VIxIndex.h"
#include "model/VIxSegment.h"

class DKey;
class DRubricTable;
class DVariable;

class VIX_EXPORT VIxIndexBuilder {
 public:
  // An empty template, prefix count 65535, segment limit 65535. The table is not owned, and
  // copies share it. REQUIRES: the table's handler stays open while the builder is used; once
  // it closes, the builder may only be destroyed.
  VIxIndexBuilder(DRubricTable* table, unsigned short maximumSegmentLength) noexcept;
  VIxIndexBuilder(const VIxIndexBuilder& other) noexcept;
  VIxIndexBuilder& operator=(const VIxIndexBuilder& other) noexcept;
  virtual ~VIxIndexBuilder();

  // The variable of that DDF name (FindVariable), element 0.
  VIxIndex Build(const Chaine& name) const noexcept;
  // The variable of that dictionary identifier (the handler's FindItem).
  VIxIndex Build(unsigned long identifier, unsigned short element) const noexcept;
  VIxIndex Build(DVariable* variable, unsigned short element) const noexcept;
  // Each segment in order, its byte count capped as a built segment's, its name, element,
  // direction and case sensitivity kept.
  VIxIndex Build(const PTableau<VIxSegment>& segments) const noexcept;

  void SetTemplate(const VIxIndex& index, unsigned short prefixCount, unsigned short segmentLimit) noexcept;
  // A template of the list's segments alone, all following the built segment.
  void SetTemplate(const PUniqueNT<Chaine>& names, unsigned short segmentLimit) noexcept;
  void SetTemplate(const PUniqueNT<unsigned long>& identifiers, unsigned short segmentLimit) noexcept;
  void SetTemplate(const PUniqueNT<DVariable*>& variables, unsigned short segmentLimit) noexcept;
  // A template of `index` (all of it before the built segment) followed by the segments of the
  // list's variables, element 0.
  void SetPrefix(const VIxIndex& index, const PUniqueNT<DVariable*>& variables,
                 unsigned short segmentLimit) noexcept;
  void SetPrefix(const VIxIndex& index, const PUniqueNT<Chaine>& names, unsigned short segmentLimit) noexcept;
  void SetPrefix(const VIxIndex& index, const PUniqueNT<unsigned long>& identifiers,
                 unsigned short segmentLimit) noexcept;
  // The same with the index of a dictionary key (VIxReadDico::BuildIndex).
  void SetPrefix(DKey* key, const PUniqueNT<DVariable*>& variables, unsigned short segmentLimit) noexcept;
  void SetPrefix(DKey* key, const PUniqueNT<Chaine>& names, unsigned short segmentLimit) noexcept;
  void SetPrefix(DKey* key, const PUniqueNT<unsigned long>& identifiers, unsigned short segmentLimit) noexcept;

 private:
  VIxIndex Convert(DKey* key) const noexcept;
  // The segments of the list's entries, element 0, in list order.
  PTableau<VIxSegment> Convert(const PUniqueNT<unsigned long>& identifiers) const noexcept;
  PTableau<VIxSegment> Convert(const PUniqueNT<Chaine>& names) const noexcept;
  PTableau<VIxSegment> Convert(const PUniqueNT<DVariable*>& variables) const noexcept;
  // The segment of the variable of that name, or one under the name itself.
  VIxSegment SegmentOf(const Chaine& name, unsigned short element, unsigned short maximumLength) const noexcept;
  void SetPrefix(const VIxIndex& index, const PTableau<VIxSegment>& segments, unsigned short segmentLimit) noexcept;

  // The template's leading segments; `next` becomes the first template segment left.
  VIxIndex StartBuild(unsigned int& next) const noexcept;
  // The largest byte count a segment appended to `index` may take (0: the whole element).
  unsigned short Cap(const VIxIndex& index) const noexcept;
  // Appends the template's segments from `next` on, within the limit and the budget.
  void FinishBuild(VIxIndex& index, unsigned int next) const noexcept;

  DRubricTable* m_pTable;
  unsigned short m_MaximumSegmentLength;
  VIxIndex m_Template;
  unsigned short m_PrefixCount;
  unsigned short m_SegmentLimit;
};
