#pragma once
// One component of an index key: a dictionary variable, the element of a repeated variable it
// covers, how many leading bytes take part (0: the whole variable), and whether it sorts
// descending and without regard to case.
//
// Text form (Encode): "-" when descending, the name as stored, "[n]" when the element is not
// 0, "{n}" when the byte count is not 0, "*" when case-insensitive. Decode accepts any text
// and always succeeds; a name survives Encode then Decode when it holds no "{" nor "[", does
// not begin with "-" and does not end with "*".
//
// Names compare without regard to case through the shared case folding (same length, equal
// folded bytes), never trimmed.
//
// Invariants: the element and the byte count are 16-bit; a segment changes only by
// assignment or Decode. Thread-safety: a plain value; copies share the name's text through an
// atomic reference count and may live on different threads.
//
// No operation lets an exception out of the library: running out of memory ends the process,
// as it does for Chaine.

#include "foundation/Chaine.h"
#include "model/VIxExport.h"
#include "model/VIxIEncodable.h"

class DDico;
class DVariable;

class VIX_EXPORT VIxSegment : public VIxIEncodable {
 public:
  // Empty name, element 0, whole variable, ascending, case-sensitive.
  VIxSegment() noexcept;
  VIxSegment(const Chaine& variable, unsigned short varIndex, unsigned short bufferSize, bool descending,
             bool caseInsensitive) noexcept;
  VIxSegment(const VIxSegment& other) noexcept;
  VIxSegment& operator=(const VIxSegment& other) noexcept;
  virtual ~VIxSegment();

  // The segment of a dictionary variable's element, ascending: on a text type
  // (VIxBtrvFile::IsStringType) case-insensitive and limited to `maximumLength` bytes when that
  // is not 0 and the element is larger; otherwise case-sensitive, on the whole element. A null
  // variable gives the default segment, whose empty name no variable has.
  static VIxSegment Build(DVariable* variable, unsigned short element, unsigned short maximumLength) noexcept;
  // The same for the variable of that identifier in the dictionary (its handler's FindItem).
  // An identifier that names no variable gives a case-sensitive segment on the whole element
  // under the name VIxUnresolvedName::OfIdentifier(identifier), which no variable has.
  static VIxSegment Build(DDico* dico, unsigned long identifier, unsigned short element,
                          unsigned short maximumLength) noexcept;

  const Chaine& Variable() const { return m_Variable; }
  unsigned short VarIndex() const { return m_VarIndex; }
  bool Descending() const { return m_Descending; }
  bool CaseInsensitive() const { return m_CaseInsensitive; }
  unsigned short BufferSize() const { return m_BufferSize; }

  // Same direction, case sensitivity, byte count, element and name.
  bool IsSameAs(const VIxSegment& other) const noexcept;
  // This segment can stand where `other` is asked for: same direction, element and name; not
  // case-insensitive when `other` is case-sensitive; a byte count of 0 (whole variable) or
  // not smaller than `other`'s, and anything when `other`'s is 0.
  bool IsStrongerThan(const VIxSegment& other) const noexcept;
  bool operator==(const VIxSegment& other) const noexcept { return IsSameAs(other); }

  Chaine Encode() const noexcept override;
  // Replaces all five fields by what `text` describes; always true.
  bool Decode(const Chaine& text) noexcept override;

 private:
  Chaine m_Variable;
  unsigned short m_VarIndex;
  bool m_Descending : 1;
  bool m_CaseInsensitive : 1;
  unsigned short m_BufferSize;
};
