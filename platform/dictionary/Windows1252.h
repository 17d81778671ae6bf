#pragma once
// Conversion between the system's 8-bit code page (Windows-1252) and UTF-8, the character set
// of the dictionary file. Every byte value maps to one code point: the five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, as the platform's own conversion does, so any 8-bit text survives a round trip.
// Both go through UTF-16 by the platform's conversion (Win32CodePage.h).
//
// Thread-safety: pure functions.

#include <string>
#include <string_view>

// The UTF-8 form of Windows-1252 bytes.
std::string Windows1252ToUtf8(std::string_view text);

// The Windows-1252 form of valid UTF-8 text; false when a character has no Windows-1252
// byte (or the text is not valid UTF-8).
bool Utf8ToWindows1252(std::string_view text, std::string& converted);
