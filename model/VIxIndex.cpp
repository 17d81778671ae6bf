/*
 * Compares, extends and converts index descriptions, leaving the rules for a single segment to
 * VIxSegment and the segment text helpers. IsSameAs and IsStrongerThan both let an equal key
 * number decide first, then look at the flags, then at the segments by position. Encode and Decode
 * share one layout, segments before the marker and flag letters after it. Add consults Exists to
 * refuse repeats, whereas Decode fills its list directly and so keeps them.
 */
#include "model/VIxIndex.h"

#include <cstring>
#include <utility>

#include "foundation/CaseFolding.h"
#include "model/VIxSegmentText.h"
#include "model/VIxTextBuffer.h"

namespace {

constexpr char kFlagsMarker[] = "%%";
// The array's size counts the terminating zero, so 3 - 1 gives the 2 bytes of the marker.
constexpr std::size_t kFlagsMarkerLength = sizeof kFlagsMarker - 1;

// The first "%%" in [first, last), or null.
const char* FindFlagsMarker(const char* first, const char* last) {
  // The bound keeps p[1] inside the range, so a single '%' at the end is no marker. In "a%%%D" the
  // marker starts at offset 1 and the flag text is "%D".
  for (const char* p = first; last - p >= static_cast<std::ptrdiff_t>(kFlagsMarkerLength); ++p) {
    if (p[0] == '%' && p[1] == '%') return p;
  }
  return nullptr;
}

bool Contains(const char* first, const char* last, char byte) {
  return std::memchr(first, byte, last - first) != nullptr;
}

}  // namespace

VIxIndex::VIxIndex() noexcept : VIxIndex(-1, false, true, true) {}

VIxIndex::VIxIndex(bool canHaveDuplicates, bool canModify) noexcept
    : VIxIndex(-1, false, canHaveDuplicates, canModify) {}

VIxIndex::VIxIndex(short keyNumber, bool mandatory, bool canHaveDuplicates, bool canModify) noexcept
    : m_KeyNumber(keyNumber),
      m_Mandatory(mandatory),
      m_CanHaveDuplicates(canHaveDuplicates),
      m_CanModify(canModify) {}

VIxIndex::VIxIndex(const VIxIndex& other) noexcept = default;
VIxIndex& VIxIndex::operator=(const VIxIndex& other) noexcept = default;
VIxIndex::~VIxIndex() = default;

void VIxIndex::SetKeyNumber(short keyNumber) noexcept {
  if (keyNumber >= 0) m_KeyNumber = keyNumber;
}

void VIxIndex::Add(const VIxSegment& segment) noexcept {
  if (!Exists(segment.Variable(), segment.VarIndex())) m_Segments.Add(segment);
}

void VIxIndex::Add(const PTableau<VIxSegment>& segments) noexcept {
  // Goes through the single-segment Add, so repeats within the given list are dropped too.
  for (const VIxSegment& segment : segments) Add(segment);
}

bool VIxIndex::Exists(const Chaine& variable, unsigned int varIndex) const noexcept {
  for (const VIxSegment& segment : m_Segments) {
    if (segment.VarIndex() == varIndex &&
        EqualsNoCase(segment.Variable(), segment.Variable().Length(), variable, variable.Length()))
      return true;
  }
  return false;
}

unsigned short VIxIndex::BufferSize() const noexcept {
  unsigned short total = 0;
  // The addition is done in int and cut back to 16 bits: 65530 + 10 gives 4.
  for (const VIxSegment& segment : m_Segments) total = static_cast<unsigned short>(total + segment.BufferSize());
  return total;
}

bool VIxIndex::IsSameAs(const VIxIndex& other) const noexcept {
  // An equal key number settles it even when flags or segments differ. Different numbers do not
  // make the indexes different: keys 3 and 5 with equal flags and segments are the same.
  if (m_KeyNumber != -1 && other.m_KeyNumber != -1 && m_KeyNumber == other.m_KeyNumber) return true;
  if (m_CanHaveDuplicates != other.m_CanHaveDuplicates || m_CanModify != other.m_CanModify) return false;
  if (m_Segments.Count() != other.m_Segments.Count()) return false;
  for (unsigned int i = 0; i < m_Segments.Count(); ++i) {
    if (!m_Segments[i].IsSameAs(other.m_Segments[i])) return false;
  }
  return true;
}

bool VIxIndex::IsStrongerThan(const VIxIndex& other) const noexcept {
  if (m_KeyNumber != -1 && other.m_KeyNumber != -1 && m_KeyNumber == other.m_KeyNumber) return true;
  // The flag tests work one way only: a unique index passes for a request that allows duplicates,
  // but not the reverse.
  if (m_CanHaveDuplicates && !other.m_CanHaveDuplicates) return false;
  if (m_CanModify && !other.m_CanModify) return false;
  // This index may have more segments than the request; the extra ones at the end are not looked
  // at. Segments A,B can thus serve a request for A, while A alone cannot serve A,B.
  if (m_Segments.Count() < other.m_Segments.Count()) return false;
  for (unsigned int i = 0; i < other.m_Segments.Count(); ++i) {
    if (!m_Segments[i].IsStrongerThan(other.m_Segments[i])) return false;
  }
  return true;
}

PTableau<VIxSegment> VIxIndex::GetSegmentsNotIn(const VIxIndex& other) const noexcept {
  return GetSegmentsNotIn(other.m_Segments);
}

PTableau<VIxSegment> VIxIndex::GetSegmentsNotIn(const PTableau<VIxSegment>& segments) const noexcept {
  PTableau<VIxSegment> missing;
  for (const VIxSegment& mine : m_Segments) {
    bool found = false;
    for (const VIxSegment& theirs : segments) {
      // Position plays no part here, and the test is the segment's full IsSameAs, not the variable
      // and element match of Exists.
      if (theirs.IsSameAs(mine)) {
        found = true;
        break;
      }
    }
    if (!found) missing.Add(mine);
  }
  return missing;
}

Chaine VIxIndex::Encode() const noexcept {
  VIxTextBuffer out;
  for (unsigned int i = 0; i < m_Segments.Count(); ++i) {
    if (i != 0) out.Append(',');
    AppendSegmentText(out, m_Segments[i]);
  }
  // With both flags false no marker is written, so reading the text back gives the same flags only
  // in an index whose flags are already false.
  if (m_CanHaveDuplicates || m_CanModify) {
    out.Append(kFlagsMarker, kFlagsMarkerLength);
    if (m_CanHaveDuplicates) out.Append('D');
    if (m_CanModify) out.Append('M');
  }
  return out.ToChaine();
}

bool VIxIndex::Decode(const Chaine& text) noexcept {
  const char* first = text;
  const char* last = first + text.Length();
  if (const char* marker = FindFlagsMarker(first, last)) {
    // The letters count in any order and other bytes are ignored, so "%%MD" equals "%%DM"; a bare
    // "%%" clears both flags.
    m_CanHaveDuplicates = Contains(marker + kFlagsMarkerLength, last, 'D');
    m_CanModify = Contains(marker + kFlagsMarkerLength, last, 'M');
    last = marker;
  }
  PTableau<VIxSegment> segments;
  // An empty segment part gives no segments at all, not one empty segment. Otherwise the pieces
  // number one more than the commas: "a," gives two and "a,,b" three.
  if (first != last) {
    // Every piece between commas is a segment, empty pieces and repeats included.
    for (const char* piece = first;;) {
      const auto* comma = static_cast<const char*>(std::memchr(piece, ',', last - piece));
      const char* pieceEnd = comma != nullptr ? comma : last;
      segments.Add(DecodeSegmentText(piece, pieceEnd));
      if (comma == nullptr) break;
      piece = comma + 1;
    }
  }
  m_Segments = std::move(segments);
  m_KeyNumber = -1;
  return true;
}
