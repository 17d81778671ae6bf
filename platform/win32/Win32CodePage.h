#pragma once
// Conversion between UTF-16 and the system's 8-bit code page, Windows-1252 (CP_ACP or 1252 here;
// the texts, the case folding and the shared files all use it), and between UTF-16 and UTF-8
// (CP_UTF8: files and terminals written in UTF-8).
//
// To Windows-1252, WideCharToMultiByte gives one byte per character. With WC_COMPOSITECHECK a
// letter followed by a combining mark becomes the code page's composed character where it has
// one (e + U+0301 gives 0xE9); a character the code page lacks becomes `defaultChar` ('?' when
// null) and sets `*usedDefault`. There is no best fit: a missing character is always replaced.
// From it, MultiByteToWideChar gives one UTF-16 unit per byte; the five bytes Windows-1252
// leaves undefined give the control character of the same value, or fail with
// MB_ERR_INVALID_CHARS.
//
// CP_UTF8 takes no flag but WC_ERR_INVALID_CHARS (WideCharToMultiByte, whose defaultChar and
// usedDefault must then be null) or MB_ERR_INVALID_CHARS (MultiByteToWideChar). Without them an
// unpaired surrogate, or a byte that starts no valid UTF-8 sequence (malformed, overlong, an
// encoded surrogate, beyond U+10FFFF), becomes U+FFFD; with them the call fails with
// ERROR_NO_UNICODE_TRANSLATION. A character beyond U+FFFF is a surrogate pair in UTF-16.
//
// Both: a length of -1 converts up to and with the terminating zero; an output size of 0
// returns the size needed. They return the units written, or 0 with the last error set:
// ERROR_INVALID_PARAMETER (other code page, null text, zero length, overlapping buffers),
// ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER (nothing is promised about the buffer then),
// ERROR_NO_UNICODE_TRANSLATION.
//
// Thread-safety: pure functions, callable from any thread.

#include "platform/win32/Win32Types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD WC_COMPOSITECHECK = 0x200;
inline constexpr DWORD WC_DEFAULTCHAR = 0x40;
inline constexpr DWORD WC_SEPCHARS = 0x20;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD MB_PRECOMPOSED = 0x1;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR out, int outSize,
                        LPCSTR defaultChar, LPBOOL usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outSize);
