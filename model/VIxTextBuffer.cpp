/*
 * Bytes fill the inline array until an append would pass its size; that append moves them to the
 * string, whose being non-empty then marks the switch.
 */
#include "model/VIxTextBuffer.h"

#include <cstring>

void VIxTextBuffer::Append(const char* bytes, std::size_t count) {
  if (count == 0) return;
  if (m_Spill.empty() && m_Size + count <= kInlineSize) {
    std::memcpy(m_Inline + m_Size, bytes, count);
  } else {
    if (m_Spill.empty()) m_Spill.assign(m_Inline, m_Size);
    m_Spill.append(bytes, count);
  }
  m_Size += count;
}

void VIxTextBuffer::AppendDecimal(unsigned int value) {
  // Ten digits fit 4294967295; they are filled from the end, lowest first.
  char digits[10];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Append(digits + sizeof digits - count, count);
}

Chaine VIxTextBuffer::ToChaine() const {
  const char* bytes = m_Spill.empty() ? m_Inline : m_Spill.data();
  return Chaine(bytes, static_cast<unsigned int>(m_Size));
}
