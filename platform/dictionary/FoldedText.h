#pragma once
// The folded form of a text (every byte through the shared case-folding table): the key under
// which names are found without regard to case.

#include <string>
#include <string_view>

#include "foundation/CaseFolding.h"

inline std::string FoldedText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  return folded;
}
