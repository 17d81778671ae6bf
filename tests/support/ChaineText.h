#pragma once
// The one way tests turn a Chaine into a std::string: every byte of it, zero bytes included (a
// Chaine knows its length; read as a C string it would stop at its first zero byte).

#include <string>

#include "foundation/Chaine.h"

inline std::string Text(const Chaine& text) { return std::string(text, text.Length()); }
