#pragma once
// Internal to the library: collects the bytes of a text form and hands them over as one
// Chaine. Short texts (the usual index text) stay in an inline buffer, so building a text costs
// the one allocation of the resulting Chaine.
//
// Thread-safety: a local helper, one thread.

#include <cstddef>
#include <string>

#include "foundation/Chaine.h"

class VIxTextBuffer {
 public:
  VIxTextBuffer() = default;
  VIxTextBuffer(const VIxTextBuffer&) = delete;
  VIxTextBuffer& operator=(const VIxTextBuffer&) = delete;

  void Append(const char* bytes, std::size_t count);
  void Append(char byte) { Append(&byte, 1); }
  // The decimal digits of `value`, no sign, no leading zeros.
  void AppendDecimal(unsigned int value);
  // Everything appended so far, embedded zero bytes included.
  Chaine ToChaine() const;

 private:
  static constexpr std::size_t kInlineSize = 256;
  char m_Inline[kInlineSize];
  std::size_t m_Size = 0;
  std::string m_Spill;  // holds the whole text once it no longer fits inline
};
