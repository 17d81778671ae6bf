#pragma once
// Utf8Of: a text of the system's 8-bit code page (a Chaine, Windows-1252 bytes) as UTF-8, for
// whatever shows text in UTF-8: a terminal, a log, a widget. Messages (VIxError::Msg), names
// read from the dictionary and the holders named by a lock file are all such texts.
//
// Every byte converts, so the result is never shorter than the text: a byte below 0x80 stays
// as it is (zero bytes inside the text included), the others become the character Windows-1252
// gives them (0xE9 is U+00E9 "é", 0x80 U+20AC "€"), and the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) the control character of the same value.
//
// Thread-safety: a pure function, callable from any thread.

#include <string>

#include "foundation/Chaine.h"

std::string Utf8Of(const Chaine& text);
