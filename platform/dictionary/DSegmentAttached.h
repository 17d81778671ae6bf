#pragma once
// DSegmentAttached: a key segment defined by a variable rather than by a position: it covers
// GetSize() bytes from the start of one element of GetAttachedVariable().
//
// m_nElement, the element value, is the occurrence the segment designates, counted through
// the repeated group its variable belongs to: occurrence k of a variable of n elements is the
// element k modulo n, so the number that reduces the element value is the attached
// variable's GetCount(). That count is at least 1 in every dictionary this library loads;
// readers still test it before dividing. GetPosition() follows m_nElement: the offset of the
// variable plus the reduced element times its size.
//
// See DDicoBase for lifetime and thread-safety.

#include "platform/dictionary/DSegment.h"

class DVariable;

class VORMAKDICO_API DSegmentAttached : public DSegment {
 public:
  ~DSegmentAttached() override;

  // Element value (see above).
  unsigned short m_nElement;

  DVariable* GetAttachedVariable() const;
  unsigned long GetPosition() const override;

 private:
  friend class DicoAssembler;
  DSegmentAttached(unsigned long identifier, DKey* key, DVariable* variable, unsigned short element,
                   unsigned long size, WORD flags);

  DVariable* m_pVariable;
};
