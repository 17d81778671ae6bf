#pragma once
// Texts between the system's 8-bit code page (Windows-1252, the bytes of every Chaine of the
// library and the dictionary) and the outside: UTF-8 for JSON documents, the terminal's
// character set (the locale's LC_CTYPE, UTF-8 or another) for what is printed as text and for
// what arrives on the command line.
//
// Thread-safety: SetUpTerminal runs once, first; the conversions are then pure.

#include <string>
#include <string_view>

#include "foundation/Chaine.h"

// Takes the character set from the environment's locale (LC_CTYPE only: numbers keep the
// C locale's form).
void SetUpTerminal();

// Windows-1252 bytes as UTF-8; the five bytes the code page leaves undefined become the C1
// control of the same value, as the platform converts them.
std::string Utf8Of(std::string_view codePage);
inline std::string Utf8Of(const Chaine& text) { return Utf8Of(std::string_view(text, text.Length())); }

// Windows-1252 bytes in the terminal's character set; a character it lacks becomes the
// nearest it has ("?" at worst).
std::string TerminalOf(std::string_view codePage);
inline std::string TerminalOf(const Chaine& text) { return TerminalOf(std::string_view(text, text.Length())); }

// An argument in the terminal's character set as Windows-1252; a character the code page
// lacks becomes "?", which names nothing in a dictionary.
Chaine CodePageOf(std::string_view terminal);

// True when `descriptor` is a terminal that may get colours (NO_COLOR unset or empty).
bool IsTerminal(int descriptor);
bool ColoursWanted(int descriptor);
