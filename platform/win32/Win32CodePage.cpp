/*
 * Converts text between UTF-16 and either Windows-1252 or UTF-8. Both public functions take the
 * same path: they check the arguments, then the flags, turn a length of -1 into a real one,
 * convert the whole text into a temporary string and pass that to Deliver. Because the buffer is
 * looked at last, a size query and a real conversion give the same count, and a failed conversion
 * leaves the caller's buffer untouched. Failures return 0 with the last error set. No state is
 * kept between calls.
 */
#include "platform/win32/Win32CodePage.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/win32/Win32Errors.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves undefined stand for
// the control characters of the same value, as the platform converts them.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Base letter and combining mark of each character of Windows-1252 that has a decomposition.
struct Composition {
  char16_t base;
  char16_t mark;
  // The code page byte, which is not always the composed character's code point: S with caron is
  // U+0160 but byte 0x8A.
  unsigned char byte;
};
constexpr Composition kCompositions[] = {
    {0x0041, 0x0300, 0xC0}, {0x0041, 0x0301, 0xC1}, {0x0041, 0x0302, 0xC2}, {0x0041, 0x0303, 0xC3},
    {0x0041, 0x0308, 0xC4}, {0x0041, 0x030A, 0xC5}, {0x0043, 0x0327, 0xC7}, {0x0045, 0x0300, 0xC8},
    {0x0045, 0x0301, 0xC9}, {0x0045, 0x0302, 0xCA}, {0x0045, 0x0308, 0xCB}, {0x0049, 0x0300, 0xCC},
    {0x0049, 0x0301, 0xCD}, {0x0049, 0x0302, 0xCE}, {0x0049, 0x0308, 0xCF}, {0x004E, 0x0303, 0xD1},
    {0x004F, 0x0300, 0xD2}, {0x004F, 0x0301, 0xD3}, {0x004F, 0x0302, 0xD4}, {0x004F, 0x0303, 0xD5},
    {0x004F, 0x0308, 0xD6}, {0x0053, 0x030C, 0x8A}, {0x0055, 0x0300, 0xD9}, {0x0055, 0x0301, 0xDA},
    {0x0055, 0x0302, 0xDB}, {0x0055, 0x0308, 0xDC}, {0x0059, 0x0301, 0xDD}, {0x0059, 0x0308, 0x9F},
    {0x005A, 0x030C, 0x8E}, {0x0061, 0x0300, 0xE0}, {0x0061, 0x0301, 0xE1}, {0x0061, 0x0302, 0xE2},
    {0x0061, 0x0303, 0xE3}, {0x0061, 0x0308, 0xE4}, {0x0061, 0x030A, 0xE5}, {0x0063, 0x0327, 0xE7},
    {0x0065, 0x0300, 0xE8}, {0x0065, 0x0301, 0xE9}, {0x0065, 0x0302, 0xEA}, {0x0065, 0x0308, 0xEB},
    {0x0069, 0x0300, 0xEC}, {0x0069, 0x0301, 0xED}, {0x0069, 0x0302, 0xEE}, {0x0069, 0x0308, 0xEF},
    {0x006E, 0x0303, 0xF1}, {0x006F, 0x0300, 0xF2}, {0x006F, 0x0301, 0xF3}, {0x006F, 0x0302, 0xF4},
    {0x006F, 0x0303, 0xF5}, {0x006F, 0x0308, 0xF6}, {0x0073, 0x030C, 0x9A}, {0x0075, 0x0300, 0xF9},
    {0x0075, 0x0301, 0xFA}, {0x0075, 0x0302, 0xFB}, {0x0075, 0x0308, 0xFC}, {0x0079, 0x0301, 0xFD},
    {0x0079, 0x0308, 0xFF}, {0x007A, 0x030C, 0x9E}};

// CP_ACP behaves as 1252, since later code asks only whether the page is CP_UTF8.
bool IsSupportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == 1252 || codePage == CP_UTF8; }

// The byte of one UTF-16 unit, or -1 when the code page has no such character.
int ByteOf(char16_t unit) {
  // Units 0x80 to 0x9F do not pass straight through; the table decides. U+20AC is found at index 0
  // and gives 0x80, U+0081 at index 1 gives 0x81, but U+0080 is not in the table and gives -1.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == unit) return 0x80 + i;
  return -1;
}

int ComposedByte(char16_t base, char16_t mark) {
  for (const Composition& c : kCompositions)
    if (c.base == base && c.mark == mark) return c.byte;
  return -1;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Length in units of a text given with a length of -1: up to and with its terminating zero.
template <class Unit>
int TerminatedLength(const Unit* text) {
  // The text must have a terminating zero, or the scan runs past its end. "ab" gives 3, so the
  // zero is converted with the rest and the output is terminated too.
  int length = 0;
  while (text[length] != 0) ++length;
  return length + 1;
}

// Copies `converted` to the caller's buffer; 0 with ERROR_INSUFFICIENT_BUFFER when it does
// not fit. A buffer size of 0 asks for the size only.
template <class Unit>
int Deliver(const std::basic_string<Unit>& converted, Unit* out, int outSize) {
  // No terminator is added here: the output has one only if the input length covered it. A result
  // of 5 units fits a buffer of 5; with a buffer of 4 nothing is written.
  const int size = static_cast<int>(converted.size());
  if (outSize == 0) return size;
  if (size > outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), out);
  return size;
}

bool ValidArguments(UINT codePage, const void* text, int length, const void* out, int outSize) {
  // A null out is accepted when outSize is 0, as a size query needs no buffer.
  if (!IsSupportedCodePage(codePage) || text == nullptr || length < -1 || length == 0 || outSize < 0 ||
      (outSize > 0 && out == nullptr) || text == out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Windows-1252 bytes of UTF-16 units (see the header for composition and replacement).
std::string Windows1252Of(LPCWCH text, int length, DWORD flags, char replacement, bool& replaced) {
  std::string converted;
  converted.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    // The pair is tried before the single unit, because the base letter alone would convert and
    // leave its mark behind: U+0065 U+0301 gives the one byte 0xE9 with the flag, but "e" and a
    // replacement without it.
    if ((flags & WC_COMPOSITECHECK) != 0 && i + 1 < length) {
      int composed = ComposedByte(text[i], text[i + 1]);
      if (composed >= 0) {
        converted += static_cast<char>(composed);
        ++i;
        continue;
      }
    }
    int byte = ByteOf(text[i]);
    if (byte < 0) {
      // A surrogate pair is one character: one replacement for both units.
      if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) ++i;
      // The flag is only ever raised here, so the caller must start it at false.
      converted += replacement;
      replaced = true;
    } else {
      converted += static_cast<char>(byte);
    }
  }
  return converted;
}

// UTF-16 units of Windows-1252 bytes; false when MB_ERR_INVALID_CHARS refuses an undefined byte.
bool Utf16OfWindows1252(LPCSTR text, int length, DWORD flags, std::u16string& converted) {
  converted.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    // Plain char may be signed: without the cast 0x80 would be negative, and both the range test
    // and the table index would go wrong.
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const char16_t unit = byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : byte;
    // An undefined byte is known by mapping to itself: 0x81 gives U+0081 and is refused, while
    // 0x80 gives U+20AC and passes.
    if ((flags & MB_ERR_INVALID_CHARS) != 0 && unit == byte && byte >= 0x80 && byte < 0xA0) return false;
    converted += unit;
  }
  return true;
}

constexpr char16_t kReplacementCharacter = 0xFFFD;

// Writes one to four bytes, with six bits in each byte after the first: U+00E9 becomes C3 A9 and
// U+20AC becomes E2 82 AC. It checks nothing, so the caller must already have dealt with
// surrogates.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// UTF-8 of UTF-16 units; an unpaired surrogate becomes U+FFFD, or makes it fail (false) with
// WC_ERR_INVALID_CHARS.
bool Utf8Of(LPCWCH text, int length, DWORD flags, std::string& converted) {
  // Only a first estimate: one unit can need three bytes, and the string then grows.
  converted.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    char32_t codePoint = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      if ((flags & WC_ERR_INVALID_CHARS) != 0) return false;
      codePoint = kReplacementCharacter;
    }
    AppendUtf8(converted, codePoint);
  }
  return true;
}

// Decodes the UTF-8 sequence at text[at] and moves past it; false, without moving, on a
// malformed, overlong or surrogate sequence or one beyond U+10FFFF.
bool DecodeUtf8(LPCSTR text, int length, int& at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int extra = 0;
  // The smallest code point that needs a sequence of this length; anything below it is overlong.
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // length - at counts the lead byte too, so a text ending in E2 82 has 2 bytes left where 3 are
  // needed. The test keeps the loop below inside the text.
  if (length - at <= extra) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return false;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below its minimum of 0x80, and is refused here although its bits are well
  // formed.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  at += extra + 1;
  return true;
}

// UTF-16 units of UTF-8 bytes; each byte that starts no valid sequence becomes U+FFFD, or makes
// it fail (false) with MB_ERR_INVALID_CHARS.
bool Utf16OfUtf8(LPCSTR text, int length, DWORD flags, std::u16string& converted) {
  converted.reserve(static_cast<size_t>(length));
  for (int at = 0; at < length;) {
    char32_t codePoint = 0;
    if (!DecodeUtf8(text, length, at, codePoint)) {
      if ((flags & MB_ERR_INVALID_CHARS) != 0) return false;
      converted += kReplacementCharacter;
      // Steps over one byte only, so that decoding resumes at the next possible lead: E2 82 41
      // gives U+FFFD twice and then "A".
      ++at;
    } else if (codePoint >= 0x10000) {
      // For U+1F600 the remainder is 0xF600: its upper bits, 0x3D, give D83D and its lower ten,
      // 0x200, give DE00.
      converted += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      converted += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      converted += static_cast<char16_t>(codePoint);
    }
  }
  return true;
}

bool ValidFlags(UINT codePage, DWORD flags, DWORD utf8Flags, DWORD windows1252Flags) {
  // The allowed flags depend on the code page: WC_COMPOSITECHECK is accepted for Windows-1252 and
  // refused for UTF-8.
  if ((flags & ~(codePage == CP_UTF8 ? utf8Flags : windows1252Flags)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  return true;
}

int Refuse(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR out, int outSize,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!ValidArguments(codePage, text, length, out, outSize)) return 0;
  if (!ValidFlags(codePage, flags, WC_ERR_INVALID_CHARS,
                  WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_SEPCHARS | WC_NO_BEST_FIT_CHARS))
    return 0;
  // Must follow ValidArguments, which has ruled out a null text.
  if (length == -1) length = TerminatedLength(text);
  if (codePage == CP_UTF8) {
    // UTF-8 can express every code point, so a default character has no use there and asking for
    // one is an error.
    if (defaultChar != nullptr || usedDefault != nullptr) return Refuse(ERROR_INVALID_PARAMETER);
    std::string converted;
    if (!Utf8Of(text, length, flags, converted)) return Refuse(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(converted, out, outSize);
  }
  bool replaced = false;
  const std::string converted = Windows1252Of(text, length, flags, defaultChar != nullptr ? *defaultChar : '?',
                                              replaced);
  // Set before the delivery, so the caller learns of replacements from a size query too, or when
  // the buffer is too small.
  if (usedDefault != nullptr) *usedDefault = replaced ? TRUE : FALSE;
  return Deliver(converted, out, outSize);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outSize) {
  if (!ValidArguments(codePage, text, length, out, outSize)) return 0;
  if (!ValidFlags(codePage, flags, MB_ERR_INVALID_CHARS, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) return 0;
  if (length == -1) length = TerminatedLength(text);
  std::u16string converted;
  const bool valid = codePage == CP_UTF8 ? Utf16OfUtf8(text, length, flags, converted)
                                         : Utf16OfWindows1252(text, length, flags, converted);
  // Units converted before the bad byte are dropped with the temporary string.
  if (!valid) return Refuse(ERROR_NO_UNICODE_TRANSLATION);
  return Deliver(converted, out, outSize);
}
