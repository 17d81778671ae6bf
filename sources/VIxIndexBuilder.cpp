/*
 * Builds the index for a request on one table by laying three runs of segments end to end: the
 * leading part of a stored template, the requested segments, then the rest of the template. The
 * Build overloads share one path: StartBuild, segments sized by Cap, then FinishBuild, with a
 * single counter carrying the position reached in the template. The setters replace the whole
 * template, and their list forms first turn names, identifiers or variables into segments through
 * Convert. Building only reads the template, so one template can serve many builds.
 */
#include "sources/VIxIndexBuilder.h"

#include <algorithm>

#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DRubricTable.h"
#include "sources/VIxReadDico.h"

namespace {

constexpr unsigned short kKeyBudget = 255;
// The largest unsigned short, so as a prefix count or segment limit it cuts off no template of
// fewer than 65535 segments.
constexpr unsigned short kAll = 65535;

}  // namespace

// The builder keeps the pointer without owning the table, and copies share it, so the table must
// outlive them all. Lookups by identifier also go through the table's handler, which must be set
// by then.
VIxIndexBuilder::VIxIndexBuilder(DRubricTable* table, unsigned short maximumSegmentLength) noexcept
    : m_pTable(table), m_MaximumSegmentLength(maximumSegmentLength), m_PrefixCount(kAll), m_SegmentLimit(kAll) {}

VIxIndexBuilder::VIxIndexBuilder(const VIxIndexBuilder& other) noexcept = default;
VIxIndexBuilder& VIxIndexBuilder::operator=(const VIxIndexBuilder& other) noexcept = default;
VIxIndexBuilder::~VIxIndexBuilder() = default;

// ---------------------------------------------------------------------------------------------
// Building

VIxIndex VIxIndexBuilder::StartBuild(unsigned int& next) const noexcept {
  VIxIndex index(true, true);
  // Counts template segments consumed, not segments in the index. The two differ when Add leaves
  // out a repeated element, and FinishBuild must resume from the template position.
  next = 0;
  while (next < m_PrefixCount && next < m_Template.Count()) index.Add(m_Template.FromPos(next++));
  return index;
}

// With a maximum of 100 and 200 bytes already in the index, 55 are left and the cap is 55; with 30
// bytes in the index the cap is 100. A maximum of 0 gives 0, which asks for the whole element.
unsigned short VIxIndexBuilder::Cap(const VIxIndex& index) const noexcept {
  const auto left = static_cast<unsigned short>(kKeyBudget - index.BufferSize());
  return std::min(m_MaximumSegmentLength, left);
}

void VIxIndexBuilder::FinishBuild(VIxIndex& index, unsigned int next) const noexcept {
  for (; next < m_Template.Count(); ++next) {
    // Both limits are tested before a segment is added, so the last one may carry the index past
    // the budget: at 250 bytes a 20-byte segment still goes in, and the next is refused. The
    // prefix and the requested segments are not subject to the segment limit, though they count
    // towards it.
    if (index.Count() >= m_SegmentLimit || index.BufferSize() >= kKeyBudget) return;
    index.Add(m_Template.FromPos(next));
  }
}

VIxIndex VIxIndexBuilder::Build(const Chaine& name) const noexcept {
  unsigned int next = 0;
  VIxIndex index = StartBuild(next);
  // The cap is computed before Add runs, so it reflects the prefix alone.
  index.Add(SegmentOf(name, 0, Cap(index)));
  FinishBuild(index, next);
  return index;
}

VIxIndex VIxIndexBuilder::Build(unsigned long identifier, unsigned short element) const noexcept {
  unsigned int next = 0;
  VIxIndex index = StartBuild(next);
  index.Add(VIxSegment::Build(&m_pTable->m_pHandler->m_Dico, identifier, element, Cap(index)));
  FinishBuild(index, next);
  return index;
}

VIxIndex VIxIndexBuilder::Build(DVariable* variable, unsigned short element) const noexcept {
  unsigned int next = 0;
  VIxIndex index = StartBuild(next);
  index.Add(VIxSegment::Build(variable, element, Cap(index)));
  FinishBuild(index, next);
  return index;
}

VIxIndex VIxIndexBuilder::Build(const PTableau<VIxSegment>& segments) const noexcept {
  unsigned int next = 0;
  VIxIndex index = StartBuild(next);
  for (const VIxSegment& segment : segments) {
    // The cap is taken again for each segment because the index grows in between. With a maximum
    // of 100 and an empty prefix, segments of 120, 90 and 80 bytes get 100, 90 and 65.
    const unsigned short byteCount = std::min(segment.BufferSize(), Cap(index));
    index.Add(VIxSegment(segment.Variable(), segment.VarIndex(), byteCount, segment.Descending(),
                         segment.CaseInsensitive()));
  }
  FinishBuild(index, next);
  return index;
}

// ---------------------------------------------------------------------------------------------
// Templates

void VIxIndexBuilder::SetTemplate(const VIxIndex& index, unsigned short prefixCount,
                                  unsigned short segmentLimit) noexcept {
  m_Template = index;
  m_PrefixCount = prefixCount;
  m_SegmentLimit = segmentLimit;
}

void VIxIndexBuilder::SetTemplate(const PUniqueNT<Chaine>& names, unsigned short segmentLimit) noexcept {
  // An empty index makes the prefix count 0, so StartBuild adds nothing and the whole list is left
  // to FinishBuild.
  SetPrefix(VIxIndex(), names, segmentLimit);
}

void VIxIndexBuilder::SetTemplate(const PUniqueNT<unsigned long>& identifiers,
                                  unsigned short segmentLimit) noexcept {
  SetPrefix(VIxIndex(), identifiers, segmentLimit);
}

void VIxIndexBuilder::SetTemplate(const PUniqueNT<DVariable*>& variables, unsigned short segmentLimit) noexcept {
  SetPrefix(VIxIndex(), variables, segmentLimit);
}

void VIxIndexBuilder::SetPrefix(const VIxIndex& index, const PUniqueNT<DVariable*>& variables,
                                unsigned short segmentLimit) noexcept {
  SetPrefix(index, Convert(variables), segmentLimit);
}

void VIxIndexBuilder::SetPrefix(const VIxIndex& index, const PUniqueNT<Chaine>& names,
                                unsigned short segmentLimit) noexcept {
  SetPrefix(index, Convert(names), segmentLimit);
}

void VIxIndexBuilder::SetPrefix(const VIxIndex& index, const PUniqueNT<unsigned long>& identifiers,
                                unsigned short segmentLimit) noexcept {
  SetPrefix(index, Convert(identifiers), segmentLimit);
}

void VIxIndexBuilder::SetPrefix(DKey* key, const PUniqueNT<DVariable*>& variables,
                                unsigned short segmentLimit) noexcept {
  SetPrefix(Convert(key), Convert(variables), segmentLimit);
}

void VIxIndexBuilder::SetPrefix(DKey* key, const PUniqueNT<Chaine>& names, unsigned short segmentLimit) noexcept {
  SetPrefix(Convert(key), Convert(names), segmentLimit);
}

void VIxIndexBuilder::SetPrefix(DKey* key, const PUniqueNT<unsigned long>& identifiers,
                                unsigned short segmentLimit) noexcept {
  SetPrefix(Convert(key), Convert(identifiers), segmentLimit);
}

void VIxIndexBuilder::SetPrefix(const VIxIndex& index, const PTableau<VIxSegment>& segments,
                                unsigned short segmentLimit) noexcept {
  m_Template = index;
  // The count comes from the index alone, before the list's segments join the template; counting
  // those too would put them ahead of the built segment.
  m_PrefixCount = static_cast<unsigned short>(index.Count());
  m_Template.Add(segments);
  m_SegmentLimit = segmentLimit;
}

// ---------------------------------------------------------------------------------------------
// Dictionary lookups

VIxIndex VIxIndexBuilder::Convert(DKey* key) const noexcept { return VIxReadDico(m_pTable).BuildIndex(key); }

PTableau<VIxSegment> VIxIndexBuilder::Convert(const PUniqueNT<unsigned long>& identifiers) const noexcept {
  PTableau<VIxSegment> segments;
  for (unsigned long identifier : identifiers) {
    // Only the maximum segment length applies here, since the bytes left are unknown until a
    // build; FinishBuild checks the budget then.
    segments.Add(VIxSegment::Build(&m_pTable->m_pHandler->m_Dico, identifier, 0, m_MaximumSegmentLength));
  }
  return segments;
}

PTableau<VIxSegment> VIxIndexBuilder::Convert(const PUniqueNT<Chaine>& names) const noexcept {
  PTableau<VIxSegment> segments;
  for (const Chaine& name : names) segments.Add(SegmentOf(name, 0, m_MaximumSegmentLength));
  return segments;
}

PTableau<VIxSegment> VIxIndexBuilder::Convert(const PUniqueNT<DVariable*>& variables) const noexcept {
  PTableau<VIxSegment> segments;
  for (DVariable* variable : variables) segments.Add(VIxSegment::Build(variable, 0, m_MaximumSegmentLength));
  return segments;
}

VIxSegment VIxIndexBuilder::SegmentOf(const Chaine& name, unsigned short element,
                                      unsigned short maximumLength) const noexcept {
  DVariable* variable = m_pTable->FindVariable(name);
  // The byte count of 0 stands for the whole element, as there is no variable to take a length
  // from.
  if (variable == nullptr) return VIxSegment(name, element, 0, false, false);
  return VIxSegment::Build(variable, element, maximumLength);
}
