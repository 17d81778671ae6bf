#include "model/VIxSegment.h"

#include <cstdint>
#include <cstring>

#include "foundation/CaseFolding.h"
#include "model/VIxSegmentText.h"
#include "platform/dictionary/DDico.h"
#include "platform/dictionary/DDicoHandler.h"
#include "platform/dictionary/DVariable.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxUnresolvedName.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the number between a pair of brackets or braces. Every space is ignored wherever it
// stands (as if removed first); then leading white space is skipped, one optional sign taken,
// and decimal digits read up to the first other character. No digits give 0. A value above
// 4294967295 gives 4294967295, whatever the sign; a minus sign negates modulo 2^32. These are
// the rules of a 32-bit strtoul, kept on every platform whatever the width of unsigned long.
std::uint32_t ReadNumber(const char* p, const char* end) {
  const auto skipSpaces = [&] {
    while (p != end && *p == ' ') ++p;
  };
  skipSpaces();
  while (p != end && IsWhiteSpace(*p)) {
    ++p;
    skipSpaces();
  }
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
    skipSpaces();
  }
  constexpr std::uint64_t kMax = 0xFFFFFFFFu;
  std::uint64_t value = 0;
  bool overflow = false;
  while (p != end && *p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    if (value > kMax) {
      overflow = true;
      value = kMax;
    }
    ++p;
    skipSpaces();
  }
  if (overflow) return static_cast<std::uint32_t>(kMax);
  const auto magnitude = static_cast<std::uint32_t>(value);
  return negative ? 0u - magnitude : magnitude;
}

// When [first, last) ends with `close` and holds an `open`: reads the number between the first
// `open` and the first `close` after it, cuts the text before that `open` and returns the
// number. Otherwise leaves the text as it is and returns 0.
std::uint32_t TakeTrailingNumber(const char* first, const char*& last, char open, char close) {
  if (first == last || last[-1] != close) return 0;
  const auto* opening = static_cast<const char*>(std::memchr(first, open, last - first));
  if (opening == nullptr) return 0;
  const auto* closing = static_cast<const char*>(std::memchr(opening + 1, close, last - (opening + 1)));
  const std::uint32_t number = ReadNumber(opening + 1, closing);
  last = opening;
  return number;
}

}  // namespace

void AppendSegmentText(VIxTextBuffer& out, const VIxSegment& segment) {
  if (segment.Descending()) out.Append('-');
  out.Append(segment.Variable(), segment.Variable().Length());
  if (segment.VarIndex() != 0) {
    out.Append('[');
    out.AppendDecimal(segment.VarIndex());
    out.Append(']');
  }
  if (segment.BufferSize() != 0) {
    out.Append('{');
    out.AppendDecimal(segment.BufferSize());
    out.Append('}');
  }
  if (segment.CaseInsensitive()) out.Append('*');
}

VIxSegment DecodeSegmentText(const char* first, const char* last) {
  const bool descending = first != last && *first == '-';
  const bool caseInsensitive = first != last && last[-1] == '*';
  if (caseInsensitive) --last;
  if (descending && first != last) ++first;
  // Braces first, then brackets: "[n]" stands before "{n}" in the text.
  const std::uint32_t bufferSize = TakeTrailingNumber(first, last, '{', '}');
  const std::uint32_t varIndex = TakeTrailingNumber(first, last, '[', ']');
  return VIxSegment(Chaine(first, static_cast<unsigned int>(last - first)), static_cast<unsigned short>(varIndex),
                    static_cast<unsigned short>(bufferSize), descending, caseInsensitive);
}

VIxSegment::VIxSegment() noexcept : m_VarIndex(0), m_Descending(false), m_CaseInsensitive(false), m_BufferSize(0) {}

VIxSegment::VIxSegment(const Chaine& variable, unsigned short varIndex, unsigned short bufferSize, bool descending,
                       bool caseInsensitive) noexcept
    : m_Variable(variable),
      m_VarIndex(varIndex),
      m_Descending(descending),
      m_CaseInsensitive(caseInsensitive),
      m_BufferSize(bufferSize) {}

VIxSegment::VIxSegment(const VIxSegment& other) noexcept = default;
VIxSegment& VIxSegment::operator=(const VIxSegment& other) noexcept = default;
VIxSegment::~VIxSegment() = default;

VIxSegment VIxSegment::Build(DVariable* variable, unsigned short element, unsigned short maximumLength) noexcept {
  if (variable == nullptr) return VIxSegment();
  if (!VIxBtrvFile::IsStringType(variable->GetType())) {
    return VIxSegment(variable->GetDDFName(), element, 0, false, false);
  }
  const bool limited = maximumLength != 0 && variable->GetSize() > maximumLength;
  return VIxSegment(variable->GetDDFName(), element, limited ? maximumLength : 0, false, true);
}

VIxSegment VIxSegment::Build(DDico* dico, unsigned long identifier, unsigned short element,
                             unsigned short maximumLength) noexcept {
  auto* variable = dynamic_cast<DVariable*>(dico->m_pHandler->FindItem(identifier));
  if (variable == nullptr) return VIxSegment(VIxUnresolvedName::OfIdentifier(identifier), element, 0, false, false);
  return Build(variable, element, maximumLength);
}

bool VIxSegment::IsSameAs(const VIxSegment& other) const noexcept {
  return m_Descending == other.m_Descending && m_CaseInsensitive == other.m_CaseInsensitive &&
         m_BufferSize == other.m_BufferSize && m_VarIndex == other.m_VarIndex &&
         EqualsNoCase(m_Variable, m_Variable.Length(), other.m_Variable, other.m_Variable.Length());
}

bool VIxSegment::IsStrongerThan(const VIxSegment& other) const noexcept {
  if (m_Descending != other.m_Descending) return false;
  if (m_CaseInsensitive && !other.m_CaseInsensitive) return false;
  if (m_BufferSize != 0 && m_BufferSize < other.m_BufferSize) return false;
  if (m_VarIndex != other.m_VarIndex) return false;
  return EqualsNoCase(m_Variable, m_Variable.Length(), other.m_Variable, other.m_Variable.Length());
}

Chaine VIxSegment::Encode() const noexcept {
  VIxTextBuffer out;
  AppendSegmentText(out, *this);
  return out.ToChaine();
}

bool VIxSegment::Decode(const Chaine& text) noexcept {
  const char* first = text;
  *this = DecodeSegmentText(first, first + text.Length());
  return true;
}
