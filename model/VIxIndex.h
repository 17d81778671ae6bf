#pragma once
// One key of a Btrieve data file: an ordered list of segments (most significant first), the
// key number the key has or will have in the file (-1: none), and three flags: mandatory (a
// system index, never dropped), duplicates allowed, modifiable.
//
// Text form (Encode): the segments' texts joined by ","; then, when duplicates are allowed or
// the key is modifiable, "%%" followed by "D" (duplicates) and "M" (modifiable). The key number
// and the mandatory flag are not written. Decode accepts any text: the segment list stands
// before the first "%%"; without "%%" the two flags keep their values. Decode sets the key
// number back to -1 and keeps the mandatory flag.
//
// Invariants: a key number, once 0 or above, is never set back to -1 except by Decode or
// assignment; the mandatory flag is only cleared by assignment; Add never appends a second
// segment on the same element of the same variable (Decode may).
//
// Thread-safety: a value used by one thread at a time. Copies share the segment storage until
// one changes, and that bookkeeping is not atomic: copy an index before handing it to another
// thread, and do not use the two copies at the same time.
//
// No operation lets an exception out of the library: running out of memory ends the process,
// as it does for Chaine.

#include "foundation/Chaine.h"
#include "foundation/PTableau.h"
#include "model/VIxExport.h"
#include "model/VIxIEncodable.h"
#include "model/VIxSegment.h"

class VIX_EXPORT VIxIndex : public VIxIEncodable {
 public:
  // No segments, key number -1, not mandatory, duplicates allowed, modifiable.
  VIxIndex() noexcept;
  // No segments, key number -1, not mandatory.
  VIxIndex(bool canHaveDuplicates, bool canModify) noexcept;
  // No segments.
  VIxIndex(short keyNumber, bool mandatory, bool canHaveDuplicates, bool canModify) noexcept;
  VIxIndex(const VIxIndex& other) noexcept;
  VIxIndex& operator=(const VIxIndex& other) noexcept;
  virtual ~VIxIndex();

  short KeyNumber() const { return m_KeyNumber; }
  // Stores `keyNumber` when it is 0 or above; a negative number leaves the index unchanged.
  void SetKeyNumber(short keyNumber) noexcept;
  bool IsMandatory() const { return m_Mandatory; }
  void SetMandatory() { m_Mandatory = true; }
  bool CanHaveDuplicates() const { return m_CanHaveDuplicates; }
  bool CanModify() const { return m_CanModify; }

  unsigned int Count() const { return m_Segments.Count(); }
  // The segment at `pos`; `pos` must be below Count().
  const VIxSegment& FromPos(unsigned int pos) const { return m_Segments[pos]; }

  // Appends a copy of `segment` unless a segment on the same variable (without regard to case)
  // and element is already there; then the first one stays.
  void Add(const VIxSegment& segment) noexcept;
  // Add of each element in order.
  void Add(const PTableau<VIxSegment>& segments) noexcept;
  // Some segment names `variable` (without regard to case) on element `varIndex`.
  bool Exists(const Chaine& variable, unsigned int varIndex) const noexcept;
  // The sum of the segments' byte counts, wrapping at 65536.
  unsigned short BufferSize() const noexcept;

  // True when both have the same key number (neither -1); otherwise when both flags are equal
  // and the segments are the same position by position.
  bool IsSameAs(const VIxIndex& other) const noexcept;
  // This index can serve wherever `other` is asked for: the same key number (neither -1), or
  // flags no weaker (unique is stronger than duplicates, not modifiable stronger than
  // modifiable) and each of `other`'s segments dominated by this index's segment at the same
  // position.
  bool IsStrongerThan(const VIxIndex& other) const noexcept;
  bool operator==(const VIxIndex& other) const noexcept { return IsSameAs(other); }

  // Copies of this index's segments, in order, that no segment of `other` is the same as.
  PTableau<VIxSegment> GetSegmentsNotIn(const VIxIndex& other) const noexcept;
  PTableau<VIxSegment> GetSegmentsNotIn(const PTableau<VIxSegment>& segments) const noexcept;

  Chaine Encode() const noexcept override;
  // Replaces the segments by those of `text`; always true.
  bool Decode(const Chaine& text) noexcept override;

 private:
  PTableau<VIxSegment> m_Segments;
  short m_KeyNumber;
  bool m_Mandatory;
  bool m_CanHaveDuplicates;
  bool m_CanModify;
};
